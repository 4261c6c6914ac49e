// The reading front end: any text, in any language of the voices, gives pieces
// whose Mandarin syllables are pinyin with tone digits (or characters the
// lexicon does not know) and whose English pieces are non-empty.

#include <cstdlib>
#include <memory>

#include "fuzz/fuzz_input.h"
#include "reading/data_folder.h"
#include "reading/front_end.h"
#include "reading/syllable.h"
#include "reading/utf.h"

using namespace vokalin;
using namespace vokalin::reading;

namespace {

const FrontEnd& front_end() {
    // Loaded once, on the first input; a load failure ends the whole run, since no input can be
    // read without the data.
    static const std::unique_ptr<FrontEnd> loaded = [] {
        std::string error;
        auto f = FrontEnd::load(reading_data_folder(""), error);
        if (!f) {
            std::fprintf(stderr, "reading_fuzz: %s\n", error.c_str());
            std::abort();
        }
        return f;
    }();
    return *loaded;
}

bool is_syllable_or_character(std::string_view word) {
    // Only words longer than two bytes lose a final "r": "hua4r" becomes "hua4", while "er" is
    // kept whole.
    if (!word.empty() && word.back() == 'r' && word.size() > 2) word.remove_suffix(1);  // erhua
    if (is_pinyin_syllable(word)) return true;
    const std::u32string chars = utf8_to_u32(word);
    // Anything that is not a syllable passes only as a single Han character.
    return chars.size() == 1 && is_han(chars[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u32string text =
        utf8_to_u32(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const Language language : {Language::mandarin, Language::cantonese}) {
        for (const Piece& piece : front_end().read(text, language)) {
            FUZZ_CHECK(!piece.text.empty());
            // English pieces may come only from a Mandarin reading.
            FUZZ_CHECK(piece.language != Language::english || language == Language::mandarin);
            // Only Mandarin pieces are checked word by word.
            if (piece.language != Language::mandarin) continue;
            std::size_t start = 0;
            // The "<=" lets the word after the last blank be checked; for "ni3 hao3" the words are
            // "ni3" (0 to 3) and "hao3" (4 to 8), then start is 9 and the loop ends; a trailing
            // blank or two blanks together give an empty word, which fails.
            while (start <= piece.text.size()) {
                std::size_t end = piece.text.find(' ', start);
                if (end == std::string::npos) end = piece.text.size();
                FUZZ_CHECK(is_syllable_or_character(
                    std::string_view(piece.text).substr(start, end - start)));
                start = end + 1;
            }
        }
    }
    return 0;
}
