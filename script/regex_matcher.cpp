// Searches a GBK-encoded subject with a PCRE2 pattern and reports matches as GBK byte offsets.
// search() first compiles the pattern as UTF-8 with ECMAScript-like options. It then decodes the
// subject from GBK to UTF-16 and on to UTF-8, and runs the matcher under per-start-position limits
// plus a whole-search step and time budget fed by automatic callouts. Last, it maps every UTF-8
// offset back to a GBK byte offset. The compiled Expression and the Matches are held through
// shared pointers that copies share, and the accessors and replace_matches read them against the
// stored subject_.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "script/regex_matcher.h"

#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/platform.h"
#include "text/text_encoding.h"
#include "text/text_helpers.h"
#include "text/text_search.h"

namespace vokalin {

// Bounds that turn a pathological pattern or page into a failed search. The
// matcher's own limits hold per start position; steps and time are counted
// over the whole search, every start position and every match included.
constexpr std::uint32_t MATCH_LIMIT = 2'000'000;
constexpr std::uint32_t DEPTH_LIMIT = 100'000;
// pcre2_set_heap_limit counts in kibibytes, so this is 64 MiB.
constexpr std::uint32_t HEAP_LIMIT_KIB = 64 * 1024;
constexpr std::uint64_t SEARCH_STEP_LIMIT = 100'000'000;
constexpr auto SEARCH_TIME_LIMIT = std::chrono::seconds(2);

// Marks a group that took no part in a match; the largest size_t can never be a real offset.
constexpr std::size_t UNSET = static_cast<std::size_t>(-1);

struct RegexMatcher::Expression {
    pcre2_code* code = nullptr;
    std::size_t groups = 0;
    ~Expression() { pcre2_code_free(code); }
};

struct RegexMatcher::Matches {
    std::size_t groups = 0;
    // Per match, (groups + 1) pairs of byte offsets in the GBK subject.
    std::vector<std::size_t> offsets;
    // Each match takes (groups + 1) * 2 entries: with groups = 2, a match is 6 entries, so 12
    // entries give 2 matches.
    std::size_t count() const { return offsets.size() / ((groups + 1) * 2); }
};

namespace {

// Frees the held pointer with Free when the scope ends; copying is deleted so each pointer is
// freed once.
template <typename T, void (*Free)(T*)>
struct Owned {
    T* ptr;
    explicit Owned(T* p) : ptr(p) {}
    ~Owned() { Free(ptr); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

using CompileContext = Owned<pcre2_compile_context, pcre2_compile_context_free>;
using MatchContext = Owned<pcre2_match_context, pcre2_match_context_free>;
using MatchData = Owned<pcre2_match_data, pcre2_match_data_free>;

// Every item of the pattern reports here as the matcher reaches it (the
// pattern is compiled with automatic callouts).
struct Budget {
    std::uint64_t steps_left = SEARCH_STEP_LIMIT;
    std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() + SEARCH_TIME_LIMIT;
};

// A negative return from a callout ends pcre2_match with that code. Once steps_left is zero, every
// later callout fails at once, so later start positions of the same search fail too.
int count_step(pcre2_callout_block*, void* data) {
    auto& budget = *static_cast<Budget*>(data);
    if (budget.steps_left == 0) return PCRE2_ERROR_MATCHLIMIT;
    --budget.steps_left;
    // The clock is read on one step in 4096.
    if ((budget.steps_left & 0xFFF) == 0 && std::chrono::steady_clock::now() > budget.deadline) {
        budget.steps_left = 0;
        return PCRE2_ERROR_MATCHLIMIT;
    }
    return 0;
}

std::shared_ptr<RegexMatcher::Expression> compile(const std::string& utf8_pattern,
                                                  bool case_sensitive, bool multiline) {
    // Returns null when the context cannot be created or the pattern does not compile; the error
    // code and offset are dropped.
    CompileContext context(pcre2_compile_context_create(nullptr));
    if (!context.ptr) return {};
    // "." stops at CR and LF, "^" and "$" see both as line ends.
    pcre2_set_newline(context.ptr, PCRE2_NEWLINE_ANYCRLF);
    pcre2_set_compile_extra_options(context.ptr, PCRE2_EXTRA_ALT_BSUX);
    // ECMAScript meanings: \uXXXX and \xXX, "[^]" matches anything, "$" without
    // multiline only at the very end.
    std::uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                            PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C | PCRE2_AUTO_CALLOUT;
    if (!case_sensitive) options |= PCRE2_CASELESS;
    if (multiline) options |= PCRE2_MULTILINE;
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8_pattern.data()), utf8_pattern.size(),
                      options, &error, &error_offset, context.ptr);
    if (!code) return {};
    auto expression = std::make_shared<RegexMatcher::Expression>();
    expression->code = code;
    std::uint32_t groups = 0;
    // The count excludes group 0; groups stays 0 if the query fails.
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    expression->groups = groups;
    return expression;
}

// UTF-8 byte count of one UTF-16 unit: 'A' takes 1, U+00E9 takes 2, U+4E2D takes 3.
std::size_t utf8_length_of(char16_t unit) {
    if (unit < 0x80) return 1;
    if (unit < 0x800) return 2;
    return 3;
}

// Maps the sorted UTF-8 offsets in wanted to byte offsets in the GBK text whose
// decoded units are given: one unit per ASCII byte, per character of two bytes,
// and per invalid byte (U+FFFD).
std::vector<std::size_t> gbk_offsets(std::string_view gbk_text, const std::u16string& units,
                                     const std::vector<std::size_t>& wanted) {
    // Offsets that the walk never reaches map to the end of the GBK text.
    std::vector<std::size_t> result(wanted.size(), gbk_text.size());
    std::size_t utf8_pos = 0;
    std::size_t gbk_pos = 0;
    std::size_t next = 0;
    // The extra pass with k == units.size() maps offsets equal to the full UTF-8 length.
    for (std::size_t k = 0; k <= units.size() && next < wanted.size(); ++k) {
        // wanted is sorted, so one forward pass suffices. Example: "A" followed by a two-byte GBK
        // character gives units 'A', U+4E2D, and UTF-8 offsets 0, 1, 4 map to GBK 0, 1, 3.
        while (next < wanted.size() && wanted[next] <= utf8_pos) {
            result[next++] = std::min(gbk_pos, gbk_text.size());
        }
        if (k == units.size()) break;
        const char16_t unit = units[k];
        // An ASCII byte, or an invalid byte decoded as U+FFFD, takes one GBK byte; any other unit
        // takes two.
        const bool single =
            gbk_pos < gbk_text.size() &&
            (static_cast<unsigned char>(gbk_text[gbk_pos]) < 0x80 || unit == 0xFFFD);
        gbk_pos += single ? 1 : 2;
        utf8_pos += utf8_length_of(unit);
    }
    return result;
}

// Counts the continuation bytes (10xxxxxx) after pos, stopping at the end of the text.
std::size_t utf8_char_length(std::string_view text, std::size_t pos) {
    std::size_t length = 1;
    while (pos + length < text.size() &&
           (static_cast<unsigned char>(text[pos + length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

// Runs the search over the UTF-8 subject; offsets in UTF-8, UNSET for groups
// that did not take part. False when a limit was reached.
bool run_search(const RegexMatcher::Expression& expression, std::string_view subject, bool global,
                std::vector<std::size_t>& offsets) {
    MatchContext context(pcre2_match_context_create(nullptr));
    MatchData data(pcre2_match_data_create_from_pattern(expression.code, nullptr));
    if (!context.ptr || !data.ptr) return false;
    pcre2_set_match_limit(context.ptr, MATCH_LIMIT);
    pcre2_set_depth_limit(context.ptr, DEPTH_LIMIT);
    pcre2_set_heap_limit(context.ptr, HEAP_LIMIT_KIB);
    // One budget per search, so steps and time add up over every start position.
    Budget budget;
    pcre2_set_callout(context.ptr, count_step, &budget);
    const std::size_t pairs = expression.groups + 1;
    std::size_t start = 0;
    // Using <= lets an empty match be found at the very end.
    while (start <= subject.size()) {
        const int rc =
            pcre2_match(expression.code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                        subject.size(), start, PCRE2_NO_UTF_CHECK, data.ptr, context.ptr);
        if (rc == PCRE2_ERROR_NOMATCH) break;
        // A limit, a callout abort or any other error fails the whole search; the caller discards
        // the offsets already pushed.
        if (rc < 0) return false;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.ptr);
        const std::uint32_t available = pcre2_get_ovector_count(data.ptr);
        for (std::size_t g = 0; g < pairs; ++g) {
            // A pair whose start lies after its end is recorded as unset, like a group that did
            // not take part.
            const bool set = g < available && ovector[2 * g] != PCRE2_UNSET &&
                             ovector[2 * g] <= ovector[2 * g + 1];
            offsets.push_back(set ? ovector[2 * g] : UNSET);
            offsets.push_back(set ? ovector[2 * g + 1] : UNSET);
        }
        if (!global) break;
        const std::size_t end = std::max<std::size_t>(ovector[1], start);
        // A non-empty match resumes at its end. An empty one moves on by one whole character: "x*"
        // on "ab" matches 0..0, then searches from 1; before a Chinese character, the step is 3
        // bytes.
        if (end > ovector[0] && end > start) {
            start = end;
        } else {
            // An empty match: go on one character further.
            if (end >= subject.size()) break;
            start = end + utf8_char_length(subject, end);
        }
    }
    return true;
}

}  // namespace

RegexMatcher::RegexMatcher() = default;

// Expression and Matches are shared with other, not copied; subject and pattern are copied.
RegexMatcher::RegexMatcher(const RegexMatcher& other)
    : regexp_(other.regexp_),
      matches_(other.matches_),
      subject_(other.subject_),
      pattern_(other.pattern_) {}

RegexMatcher::~RegexMatcher() {
    destroy();
}

// Drops the results and subject but keeps pattern_, so pattern_text() still answers.
void RegexMatcher::destroy() {
    regexp_.reset();
    matches_.reset();
    subject_.clear();
}

std::unique_ptr<RegexMatcher> RegexMatcher::copy() const {
    return std::make_unique<RegexMatcher>(*this);
}

bool RegexMatcher::search(std::string_view pattern, std::string_view subject, bool case_sensitive,
                          bool multiline, bool global, bool use_quote_placeholder) {
    // Clearing first means any failure below leaves match_count() at zero.
    regexp_.reset();
    matches_.reset();
    pattern_ = use_quote_placeholder ? replace_all(pattern, quote_placeholder(), "\"")
                                     : std::string(pattern);
    // Texts end at their first zero byte.
    subject_ = std::string(subject.substr(0, subject.find('\0')));

    auto expression = compile(to_utf8(pattern_), case_sensitive, multiline);
    if (!expression) return false;
    // Set before matching, so a search that hits a limit keeps the expression but has no matches.
    regexp_ = expression;

    const std::u16string units = platform::multibyte_to_wide(subject_, platform::CODE_PAGE_GBK);
    const std::string utf8_subject = platform::wide_to_multibyte(units, platform::CODE_PAGE_UTF8);
    std::vector<std::size_t> offsets;
    if (!run_search(*expression, utf8_subject, global, offsets)) return false;

    // Distinct sorted offsets let gbk_offsets map them all in one pass.
    std::vector<std::size_t> wanted;
    wanted.reserve(offsets.size());
    for (const std::size_t offset : offsets) {
        if (offset != UNSET) wanted.push_back(offset);
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    const std::vector<std::size_t> mapped = gbk_offsets(subject_, units, wanted);

    auto matches = std::make_shared<Matches>();
    matches->groups = expression->groups;
    matches->offsets.reserve(offsets.size());
    for (const std::size_t offset : offsets) {
        if (offset == UNSET) {
            matches->offsets.push_back(UNSET);
            continue;
        }
        // Every offset that is not UNSET is in wanted, so lower_bound finds its exact index.
        const auto at = std::lower_bound(wanted.begin(), wanted.end(), offset) - wanted.begin();
        matches->offsets.push_back(mapped[static_cast<std::size_t>(at)]);
    }
    matches_ = matches;
    return true;
}

void RegexMatcher::no_operation() {}

std::string RegexMatcher::pattern_text() const {
    return pattern_;
}

long RegexMatcher::match_count() const {
    return matches_ ? static_cast<long>(matches_->count()) : 0;
}

long RegexMatcher::submatch_count() const {
    return matches_ && matches_->count() > 0 ? static_cast<long>(matches_->groups) : 0;
}

// index is zero-based and group 0 is the whole match. With groups = 1, match 2 group 1 starts at
// entry (2 * 2 + 1) * 2 = 10.
bool RegexMatcher::span_of(long index, long group, std::size_t& start, std::size_t& end) const {
    if (!matches_ || index < 0 || group < 0) return false;
    const auto i = static_cast<std::size_t>(index);
    const auto g = static_cast<std::size_t>(group);
    if (i >= matches_->count() || g > matches_->groups) return false;
    const std::size_t at = (i * (matches_->groups + 1) + g) * 2;
    start = matches_->offsets[at];
    end = matches_->offsets[at + 1];
    // False for an unset group, so callers get no text for it.
    return start != UNSET && start <= end && end <= subject_.size();
}

// index is one-based: 1 reads the first match.
std::string RegexMatcher::match_text(long index, long* offset) const {
    return piece(index - 1, 0, offset);
}

std::string RegexMatcher::submatch_text(long index, long group, long* offset) const {
    // A group below 1 becomes -1, which span_of rejects, so group 0 is not served here.
    return piece(index - 1, group < 1 ? -1 : group, offset);
}

std::string RegexMatcher::piece(long index, long group, long* offset) const {
    std::size_t start = 0;
    std::size_t end = 0;
    const bool found = span_of(index, group, start, end);
    if (offset) *offset = found ? static_cast<long>(start) : -1;
    return found ? subject_.substr(start, end - start) : std::string();
}

// Builds the subject with each match replaced, expanding $$, $&, $`, $' and $n or $nn. A match
// starting before the end of the previous one is skipped. With no search results it returns an
// empty string; with zero matches it returns the subject.
std::string RegexMatcher::replace_matches(std::string_view replacement) const {
    if (!matches_) return {};
    const long groups = static_cast<long>(matches_->groups);
    std::string out;
    std::size_t done = 0;
    for (long i = 0; i < match_count(); ++i) {
        std::size_t start = 0;
        std::size_t end = 0;
        if (!span_of(i, 0, start, end) || start < done) continue;
        out.append(subject_, done, start - done);
        // "$" and digits are never the second byte of a GBK character.
        for (std::size_t k = 0; k < replacement.size(); ++k) {
            const char c = replacement[k];
            const char n = k + 1 < replacement.size() ? replacement[k + 1] : '\0';
            // A '$' as the last character stays literal.
            if (c != '$' || n == '\0') {
                out.push_back(c);
                continue;
            }
            if (n == '$') {
                out.push_back('$');
                ++k;
            } else if (n == '&') {
                out.append(subject_, start, end - start);
                ++k;
            } else if (n == '`') {
                out.append(subject_, 0, start);
                ++k;
            } else if (n == '\'') {
                out.append(subject_, end);
                ++k;
            } else if (n >= '0' && n <= '9') {
                // Two digits are used only when they name an existing group. With groups = 12,
                // "$12" is group 12; with groups = 3, it is group 1 followed by "2". "$0" stays
                // literal, since the loop continues without skipping the digit.
                long number = n - '0';
                std::size_t used = 1;
                const char d = k + 2 < replacement.size() ? replacement[k + 2] : '\0';
                if (d >= '0' && d <= '9' && number * 10 + (d - '0') >= 1 &&
                    number * 10 + (d - '0') <= groups) {
                    number = number * 10 + (d - '0');
                    used = 2;
                }
                if (number < 1 || number > groups) {
                    out.push_back(c);
                    continue;
                }
                std::size_t group_start = 0;
                std::size_t group_end = 0;
                // An unset group contributes nothing.
                if (span_of(i, number, group_start, group_end)) {
                    out.append(subject_, group_start, group_end - group_start);
                }
                k += used;
            } else {
                out.push_back(c);
            }
        }
        done = end;
    }
    out.append(subject_, done);
    return out;
}

// True only when the non-global search succeeds and finds at least one match.
bool regex_test(std::string_view pattern, std::string_view text, bool case_sensitive,
                bool multiline) {
    RegexMatcher matcher;
    return matcher.search(pattern, text, case_sensitive, multiline, false) &&
           matcher.match_count() > 0;
}

}  // namespace vokalin
