/*
 * Turns user text into the Pieces a voice speaks, each tagged with a language and an optional
 * pause. English text passes through whole. Cantonese text is only normalized and cut at
 * punctuation. Mandarin text has its reading marks removed, is normalized into units and
 * simplified in parallel. Runs of Chinese characters are then read as phrases, and Latin tokens
 * are classified as pinyin, spelled letters or English. PieceBuilder merges consecutive words of
 * one language into a single piece and attaches each punctuation pause to the piece it closes.
 */
#include "reading/front_end.h"

#include <fstream>
#include <sstream>

#include "reading/latin_words.h"
#include "reading/mandarin_reader.h"
#include "reading/normalizer.h"
#include "reading/reading_marks.h"
#include "reading/utf.h"

namespace vokalin::reading {
namespace {

// The pause a punctuation mark makes, or 0 when it makes none.
char pause_of(char32_t c) {
    // Line breaks count as full stops, so each line of input ends its piece.
    switch (c) {
        case U'，':
        case U',':
        case U'、':
        case U'﹐':
        case U'﹑':
            return ',';
        case U'；':
        case U';':
            return ';';
        case U'：':
        case U':':
            return ':';
        case U'。':
        case U'.':
        case U'．':
        case U'…':
        case U'‥':
        case U'\n':
        case U'\r':
        case U'｡':
            return '.';
        case U'？':
        case U'?':
            return '?';
        case U'！':
        case U'!':
            return '!';
        default:
            return 0;
    }
}

bool is_ascii_letter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
bool is_ascii_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// Gathers the pieces of one text.
class PieceBuilder {
  public:
    explicit PieceBuilder(std::vector<Piece>& pieces) : pieces_(pieces) {}

    // Appends words to the piece of that language, starting one when needed.
    void add(Language language, std::string_view words, bool spelled = false) {
        // A change of language or of spelled status closes the open piece. A spelled word always
        // closes it, so each spelled token stands as a piece of its own.
        if (open_ && (current_.language != language || current_.spelled != spelled || spelled))
            finish(0);
        if (!open_) {
            current_ = Piece{language, {}, spelled, 0};
            open_ = true;
        }
        // Cantonese text is appended without separators because its words are raw characters.
        // Other languages are joined with single spaces.
        if (!current_.text.empty() && language != Language::cantonese) current_.text.push_back(' ');
        current_.text.append(words);
    }
    // Ends the piece with a pause; a pause with no piece before it goes to
    // the last piece when that one ran on without one.
    void finish(char ending) {
        // Empty pieces are never emitted. Example: for "好，。" the comma ends the piece "hao3" with
        // ','. The full stop then finds no open piece, and because the last piece already has a
        // pause, the full stop is dropped.
        if (open_ && !current_.text.empty()) {
            current_.ending = ending;
            pieces_.push_back(std::move(current_));
        } else if (ending != 0 && !pieces_.empty() && pieces_.back().ending == 0) {
            pieces_.back().ending = ending;
        }
        open_ = false;
        current_ = Piece{};
    }

  private:
    std::vector<Piece>& pieces_;
    Piece current_;
    bool open_ = false;
};

std::string read_file(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // ok is false when the file could not be opened or reading stopped on an error. Reaching end
    // of file counts as success.
    ok = static_cast<bool>(in) || in.eof();
    return content.str();
}

// The text of a Latin word starting at units[i], and where it ends: letters
// and digits, with "'" or "-" between letters.
std::string latin_token(const std::vector<Unit>& units, std::size_t& i) {
    std::string token;
    while (i < units.size()) {
        const char32_t c = units[i].ch;
        // An apostrophe, a hyphen or a right single quote joins only when something is already in
        // the token and a letter follows. So "rock'n" and "3-D" stay whole, while a trailing "-"
        // ends the token.
        const bool joiner = (c == U'\'' || c == U'-' || c == U'’') && !token.empty() &&
                            i + 1 < units.size() && is_ascii_letter(units[i + 1].ch);
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && !joiner) break;
        // The right single quote is stored as an ASCII apostrophe. Every other accepted character
        // is ASCII, so the narrowing cast keeps it intact.
        token.push_back(c == U'’' ? '\'' : static_cast<char>(c));
        ++i;
    }
    return token;
}

}  // namespace

std::string_view language_code(Language language) {
    switch (language) {
        case Language::mandarin:
            return "cmn";
        case Language::cantonese:
            return "yue";
        case Language::english:
            return "en";
    }
    // Reached only for a value outside the enumerators.
    return "cmn";
}

std::unique_ptr<FrontEnd> FrontEnd::load(const std::string& folder, std::string& error) {
    std::unique_ptr<FrontEnd> front_end(new FrontEnd);
    // The files are loaded in order: lexicon, context rules, word readings, then the simplifier.
    // The first failure returns nullptr, and error says which part failed.
    front_end->lexicon_ = Lexicon::open(folder + "/" + LEXICON_FILE, error);
    if (!front_end->lexicon_) return nullptr;
    const auto parse = [&](const char* file, auto& into) {
        const std::string path = folder + "/" + file;
        bool read_ok = false;
        const std::string text = read_file(path, read_ok);
        // An empty file is treated like an unreadable one. A parser error is prefixed with the
        // file's path.
        if (!read_ok || text.empty()) {
            error = "cannot read the reading data " + path;
            return false;
        }
        if (!into.parse(text, error)) {
            error = path + ": " + error;
            return false;
        }
        return true;
    };
    if (!parse(CONTEXT_RULES_FILE, front_end->rules_) ||
        !parse(WORD_READINGS_FILE, front_end->corrections_)) {
        return nullptr;
    }
    front_end->simplifier_ = Simplifier::open(error);
    if (!front_end->simplifier_) return nullptr;
    return front_end;
}

std::vector<Piece> FrontEnd::read(std::u32string_view text, Language language) const {
    std::vector<Piece> pieces;
    // English text becomes a single piece unless it holds only whitespace, in which case no piece
    // is made.
    if (language == Language::english) {
        const std::string words = u32_to_utf8(text);
        if (words.find_first_not_of(" \t\r\n") != std::string::npos)
            pieces.push_back({Language::english, words, false, 0});
        return pieces;
    }
    const MarkedText marked = take_reading_marks(text);
    const std::vector<Unit> units = normalize(marked.text);
    PieceBuilder builder(pieces);

    // Only normalized units are used here. Text between pauses becomes one piece unless it is
    // blank, and each pause closes the piece even when no words came before it.
    if (language == Language::cantonese) {
        std::string words;
        for (const Unit& unit : units) {
            if (const char pause = pause_of(unit.ch)) {
                if (words.find_first_not_of(" \t") != std::string::npos)
                    builder.add(language, words);
                words.clear();
                builder.finish(pause);
            } else {
                append_utf8(words, unit.ch);
            }
        }
        if (words.find_first_not_of(" \t") != std::string::npos) builder.add(language, words);
        builder.finish(0);
        return pieces;
    }

    std::u32string written;
    written.reserve(units.size());
    for (const Unit& unit : units) written.push_back(unit.ch);
    // simplified is indexed by unit position below, so this relies on simplify returning one
    // character per unit.
    const std::u32string simplified = simplifier_->simplify(written);

    std::vector<HanChar> phrase;
    std::vector<std::string> syllables;
    // Reads the gathered run of Chinese characters as one phrase and appends its syllables to the
    // Mandarin piece. A non-Chinese unit or the end of the text triggers it.
    const auto end_phrase = [&] {
        if (phrase.empty()) return;
        syllables.clear();
        read_mandarin_phrase(phrase, *lexicon_, corrections_, rules_, syllables);
        for (const std::string& syllable : syllables) builder.add(Language::mandarin, syllable);
        phrase.clear();
    };
    for (std::size_t i = 0; i < units.size();) {
        const Unit& unit = units[i];
        if (is_han(unit.ch)) {
            HanChar c{unit.ch, simplified[i], {}, unit.keep_tone};
            // A reading mark applies only to a character that came from the user's text and whose
            // source position carries a mark. Characters that normalize generated get none.
            if (!unit.generated && unit.source < marked.readings.size())
                c.forced = marked.readings[unit.source];
            phrase.push_back(std::move(c));
            ++i;
            continue;
        }
        end_phrase();
        if (is_ascii_letter(unit.ch) || is_ascii_digit(unit.ch)) {
            // latin_token moves i past the whole token, so this branch continues without the usual
            // ++i.
            const std::string token = latin_token(units, i);
            const LatinWord word = classify_latin(token);
            if (word.kind == LatinWord::PINYIN) {
                for (const std::string& syllable : word.syllables)
                    builder.add(Language::mandarin, syllable);
            } else if (word.kind == LatinWord::SPELLED) {
                builder.add(Language::english, spell_out(token), true);
            } else {
                builder.add(Language::english, token);
            }
            continue;
        }
        // Other non-Chinese signs only end the phrase and are skipped without a piece or a pause.
        if (const char pause = pause_of(unit.ch)) builder.finish(pause);
        // blanks, quotes, brackets and other signs only end the phrase
        ++i;
    }
    end_phrase();
    builder.finish(0);
    return pieces;
}

}  // namespace vokalin::reading
