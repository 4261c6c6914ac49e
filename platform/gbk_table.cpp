/*
 * Converts between GBK bytes and UTF-16 through two lookup tables, built once on first use by
 * having iconv convert every two-byte GBK pair. The constructor first tries one bulk conversion
 * and falls back to one iconv call per pair. If iconv cannot be opened, the tables stay all zero
 * and every non-ASCII character becomes a replacement. decode_gbk and encode_gbk only read the
 * tables, pass ASCII straight through, and give U+FFFD or "?" for anything unmapped.
 */
#include "platform/gbk_table.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <memory>
#include <vector>

namespace vokalin::platform::detail {
namespace {

constexpr char16_t REPLACEMENT = 0xFFFD;

struct GbkTable {
    // to_unicode[(lead - 0x81) * 192 + (trail - 0x40)], 0 when unmapped
    std::array<char16_t, 126 * 192> to_unicode{};
    // from_unicode[code unit], 0 when GBK has no such character
    std::array<std::uint16_t, 65536> from_unicode{};

    GbkTable() {
        iconv_t cd = iconv_open("UTF-16LE", "GBK");
        if (cd == reinterpret_cast<iconv_t>(-1)) return;
        if (!fill_at_once(cd)) fill_pair_by_pair(cd);
        iconv_close(cd);
    }

  private:
    // Lead bytes 0x81-0xFE give 126 rows of 192 slots for trails 0x40-0xFF: lead 0x82 with trail
    // 0x41 lands at 192 + 1 = 193.
    static std::size_t slot(unsigned lead, unsigned trail) {
        return (lead - 0x81) * 192 + (trail - 0x40);
    }

    void set(std::size_t index, char16_t unit, unsigned lead, unsigned trail) {
        to_unicode[index] = unit;
        // When several pairs give the same unit, the first in loop order is the one encoding uses.
        if (from_unicode[unit] == 0) {
            from_unicode[unit] = static_cast<std::uint16_t>((lead << 8) | trail);
        }
    }

    // Every pair in one call, resumed after each pair that GBK has no
    // character for. False, with nothing filled, when some pair does not give
    // exactly one UTF-16 unit: the places of the units would then be unknown.
    bool fill_at_once(iconv_t cd) {
        std::vector<char> pairs;
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F) continue;
                pairs.push_back(static_cast<char>(lead));
                pairs.push_back(static_cast<char>(trail));
            }
        }
        // A pair that maps to one UTF-16 unit writes exactly two bytes, so byte offset k belongs
        // to the same pair in both buffers.
        std::vector<unsigned char> units(pairs.size(), 0);  // two bytes for each pair
        char* in_ptr = pairs.data();
        size_t in_left = pairs.size();
        std::size_t done = 0;  // bytes of pairs read, and of units written
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        while (in_left > 0) {
            char* out_ptr = reinterpret_cast<char*>(units.data() + done);
            size_t out_left = units.size() - done;
            const size_t in_before = in_left;
            const size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
            const size_t read = in_before - in_left;
            // Bytes read must equal bytes written and form whole pairs; a pair that gave two units
            // or none would shift every later slot.
            if (read % 2 != 0 || units.size() - done - out_left != read) return false;
            done += read;
            if (rc != static_cast<size_t>(-1)) break;
            // Any other error abandons the bulk run, and the constructor then converts pair by
            // pair.
            if (errno != EILSEQ && errno != EINVAL) return false;
            // no character for this pair: its unit stays 0
            in_ptr += 2;
            in_left -= 2;
            done += 2;
            // Resetting the state keeps a skipped pair from affecting the next one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        if (done != pairs.size()) return false;
        for (std::size_t k = 0; k < pairs.size(); k += 2) {
            const auto unit = static_cast<char16_t>(units[k] | (units[k + 1] << 8));
            const auto lead = static_cast<unsigned char>(pairs[k]);
            const auto trail = static_cast<unsigned char>(pairs[k + 1]);
            if (unit != 0) set(slot(lead, trail), unit, lead, trail);
        }
        return true;
    }

    void fill_pair_by_pair(iconv_t cd) {
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F) continue;
                char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                unsigned char out[4] = {};
                char* in_ptr = in;
                char* out_ptr = reinterpret_cast<char*>(out);
                size_t in_left = 2, out_left = 4;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                // Only a conversion that used exactly two of the four output bytes, one UTF-16
                // unit, is recorded; failures and two-unit results are skipped.
                if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1) ||
                    out_left != 2) {
                    continue;
                }
                set(slot(lead, trail), static_cast<char16_t>(out[0] | (out[1] << 8)), lead, trail);
            }
        }
    }
};

const GbkTable& table() {
    // The function-local static builds the tables once, on the first call from either direction,
    // and the language makes that first construction thread-safe.
    static const auto instance = std::make_unique<GbkTable>();
    return *instance;
}

}  // namespace

std::u16string decode_gbk(std::string_view bytes) {
    const GbkTable& t = table();
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // A lead needs a following byte, so a lead at the very end becomes U+FFFD.
        if (lead >= 0x81 && lead <= 0xFE && i + 1 < bytes.size()) {
            const auto trail = static_cast<unsigned char>(bytes[i + 1]);
            if (trail >= 0x40 && trail <= 0xFE) {
                const char16_t unit = t.to_unicode[(lead - 0x81) * 192 + (trail - 0x40)];
                if (unit != 0) {
                    out.push_back(unit);
                    i += 2;
                    continue;
                }
            }
        }
        // Only one byte is consumed, so the byte after a bad lead is read again on its own: a lead
        // before "A" whose pair has no entry gives U+FFFD, then "A".
        out.push_back(REPLACEMENT);
        ++i;
    }
    return out;
}

std::string encode_gbk(std::u16string_view units) {
    const GbkTable& t = table();
    std::string out;
    out.reserve(units.size() * 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit < 0x80) {
            out.push_back(static_cast<char>(unit));
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            ++i;  // a character outside the basic plane: GBK holds none of them
            out.push_back('?');
            continue;
        }
        // from_unicode covers every 16-bit value, so any unit, a lone surrogate included, can be
        // looked up; a zero entry gives "?".
        const std::uint16_t code = t.from_unicode[unit];
        if (code == 0) {
            out.push_back('?');
        } else {
            // The stored code holds the lead in its high byte and the trail in its low one,
            // written in that order.
            out.push_back(static_cast<char>(code >> 8));
            out.push_back(static_cast<char>(code & 0xFF));
        }
    }
    return out;
}

}  // namespace vokalin::platform::detail
