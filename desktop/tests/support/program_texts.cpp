/*
 * Scans the program's C++ sources for string literals and decides which of them the translation
 * tables must hold. A character-by-character reader keeps a stack of open brackets and the last
 * name seen, so that it can mark a literal as the direct argument of a translating or
 * static_assert call. The first use of program_texts() reads the source tree and keeps the result
 * for the rest of the process, and both needs_key and program_key judge by it. The marks, line
 * numbers and relative paths set while reading feed those verdicts, so a change to the reader can
 * change them too.
 */
#include "support/program_texts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

namespace norvex::testing {
namespace {

namespace fs = std::filesystem;

// Lines between an English text and its Hungarian or Romanian version for the
// pair to count as one text chosen by language in place.
constexpr int IN_PLACE_REACH = 4;

// The cast is needed because a byte of a UTF-8 letter may be a negative char, which isalnum must
// not be given.
bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Compares whole names: "tr_count" and "page_tr" match, "str" does not.
bool translating_name(std::string_view name) {
    return name == "tr" || name == "translation_lookup" || name.starts_with("tr_") || name.ends_with("_tr");
}

bool raw_string_prefix(std::string_view name) {
    return name == "R" || name == "u8R" || name == "uR" || name == "UR" || name == "LR";
}

// Letters from U+00C0 to U+017F (UTF-8 lead bytes C3 to C5): Hungarian and
// Romanian ones, which no English key holds.
bool has_foreign_letter(std::string_view text) {
    // In UTF-8, "á" is C3 A1 and counts through its first byte. Continuation bytes lie between 80
    // and BF, so they cannot match by chance, and "…" starts with E2.
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0xC3 && byte <= 0xC5;
    });
}

// One open bracket and whether it opens the arguments of a translating call.
struct Bracket {
    char open;
    // Both flags stay false for braces and square brackets, so a literal in tr({"x"}) is not taken
    // for a direct argument of tr.
    bool translating;
    bool diagnostic;
};

// Reads one source file the way the compiler tokenises it, far enough to find
// its string literals and the call each one is a direct argument of.
class LiteralReader {
public:
    // Keeps a view of the source, so the text must outlive the reader; the literals found are
    // copies of their own.
    LiteralReader(std::string_view source, std::string file) : src_(source), file_(std::move(file)) {}

    // Good for one call: it hands over the list and leaves the reader at the end of the source.
    std::vector<ProgramText> read() {
        while (pos_ < src_.size()) step();
        return std::move(found_);
    }

private:
    std::string_view src_;
    std::string file_;
    std::size_t pos_ = 0;
    int line_ = 1;
    bool line_start_ = true;
    std::string last_identifier_;
    std::vector<Bracket> brackets_;
    std::vector<ProgramText> found_;

    // Gives a null character past the end, so looking one character ahead needs no bounds check.
    char at(std::size_t i) const { return i < src_.size() ? src_[i] : '\0'; }

    // Moves to `end`, counting the line breaks passed.
    void advance_to(std::size_t end) {
        // Clamped, so a closing mark that is never found cannot carry the position beyond the
        // source.
        end = std::min(end, src_.size());
        line_ += static_cast<int>(std::count(src_.begin() + pos_, src_.begin() + end, '\n'));
        pos_ = end;
    }

    // Starts looking at the current position; without a match the rest of the source is skipped.
    void skip_past(std::string_view closing) {
        const std::size_t end = src_.find(closing, pos_);
        advance_to(end == std::string_view::npos ? src_.size() : end + closing.size());
    }

    // Stops in front of the closing line break and leaves it to step(), which marks the start of a
    // new line there. A backslash at the end of a line carries the directive on to the next.
    void skip_preprocessor_line() {
        while (pos_ < src_.size() && src_[pos_] != '\n') {
            if (src_[pos_] == '\\' && at(pos_ + 1) == '\n') advance_to(pos_ + 1);
            ++pos_;
        }
    }

    void skip_raw_string() {
        const std::size_t paren = src_.find('(', pos_);
        // The delimiter between the quote and the bracket is part of the end mark: R"sql(…)sql"
        // ends at )sql" and not at the first )".
        const std::string closing = ")" + std::string(src_.substr(pos_ + 1, paren - pos_ - 1)) + "\"";
        advance_to(paren);
        skip_past(closing);
    }

    void skip_char_literal() {
        // A backslash takes the next character with it, so '\'' does not end at its escaped quote.
        ++pos_;
        while (pos_ < src_.size() && src_[pos_] != '\'') pos_ += src_[pos_] == '\\' ? 2 : 1;
        ++pos_;
    }

    // A literal and the literals right after it, which the compiler joins.
    void read_string() {
        // The line is that of the first piece, even when the joined literal runs over several
        // lines.
        ProgramText text{.text = {}, .file = file_, .line = line_};
        // Only the innermost bracket counts: in tr(name("x")) the literal belongs to name and is
        // not marked as looked up.
        if (!brackets_.empty() && brackets_.back().open == '(') {
            text.looked_up = brackets_.back().translating;
            text.diagnostic = brackets_.back().diagnostic;
        }
        for (;;) {
            ++pos_;
            while (pos_ < src_.size() && src_[pos_] != '"') {
                // An escape is taken as a pair, so \" does not end the literal. Both characters
                // are kept as written, so \n stays a backslash and an n.
                const std::size_t length = src_[pos_] == '\\' ? 2 : 1;
                text.text.append(src_.substr(pos_, length));
                pos_ += length;
            }
            ++pos_;
            std::size_t next = pos_;
            while (next < src_.size() && std::isspace(static_cast<unsigned char>(src_[next])) != 0) ++next;
            // The white space is passed only when another literal follows; otherwise it is left to
            // step(), which counts its line breaks and sees where a line starts.
            if (at(next) != '"') break;
            advance_to(next);
        }
        found_.push_back(std::move(text));
    }

    void read_identifier() {
        const std::size_t start = pos_;
        while (pos_ < src_.size() && identifier_char(src_[pos_])) ++pos_;
        last_identifier_ = std::string(src_.substr(start, pos_ - start));
    }

    // Takes one token or one blank character from the source. Blanks leave last_identifier_ alone,
    // so a name still belongs to a bracket that follows after a space.
    void step() {
        const char c = src_[pos_];
        if (c == '\n') {
            ++line_;
            ++pos_;
            line_start_ = true;
            return;
        }
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            ++pos_;
            return;
        }
        // A # opens a directive only as the first character on its line that is not blank.
        const bool directive = line_start_ && c == '#';
        line_start_ = false;
        if (directive) return skip_preprocessor_line();
        if (c == '/' && at(pos_ + 1) == '/') {
            skip_past("\n");
            // The comment's line break has been passed along with it, so the start of the line
            // must be marked here.
            line_start_ = true;
            return;
        }
        if (c == '/' && at(pos_ + 1) == '*') return skip_past("*/");
        if (c == '"') {
            // The R must touch the quote: last_identifier_ survives blanks, so the name alone
            // would not prove that this is a raw string.
            if (pos_ > 0 && src_[pos_ - 1] == 'R' && raw_string_prefix(last_identifier_)) {
                skip_raw_string();
            } else {
                read_string();
            }
            last_identifier_.clear();
            return;
        }
        // A quote right after a digit separates digit groups (1'000).
        if (c == '\'' && !(pos_ > 0 && std::isdigit(static_cast<unsigned char>(src_[pos_ - 1])) != 0)) {
            skip_char_literal();
            last_identifier_.clear();
            return;
        }
        if (identifier_char(c)) return read_identifier();
        if (c == '(') {
            // The name is read before it is cleared below. In static_assert(ok, "text") the
            // bracket is marked as diagnostic, and the literal takes that mark over.
            brackets_.push_back({'(', translating_name(last_identifier_), last_identifier_ == "static_assert"});
        } else if (c == '{' || c == '[') {
            brackets_.push_back({c, false, false});
        } else if ((c == ')' || c == '}' || c == ']') && !brackets_.empty()) {
            brackets_.pop_back();
        }
        // Other punctuation parts a name from a later bracket, so in "tr + (" the bracket does not
        // count as a call of tr.
        last_identifier_.clear();
        ++pos_;
    }
};

// Reads the bytes unchanged; a file that cannot be opened gives an empty string and so no
// literals.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ProgramTexts read_program_texts() {
    const fs::path root(NORVEX_SOURCE_DIR);
    std::vector<fs::path> files;
    for (const char* folder : {"core/src", "desktop/src"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const fs::path& path = entry.path();
            if (entry.is_regular_file() && (path.extension() == ".cpp" || path.extension() == ".h")) {
                files.push_back(path);
            }
        }
    }
    // A directory is walked in no fixed order; sorting keeps the list of texts the same from run
    // to run.
    std::sort(files.begin(), files.end());
    ProgramTexts out;
    for (const fs::path& path : files) {
        // Paths are kept relative to the root because needs_key tells the desktop layer by the
        // prefix "desktop/".
        std::vector<ProgramText> texts = read_literals(read_file(path), fs::relative(path, root).string());
        // Must come before the loop, which moves the texts away. The sets of the files are merged,
        // so a text chosen in place in one file is exempt in the others as well.
        out.chosen_in_place.merge(chosen_in_place(texts));
        for (ProgramText& text : texts) {
            out.literals.insert(text.text);
            out.all.push_back(std::move(text));
        }
    }
    return out;
}

bool is_sentence(std::string_view text) {
    // "No data yet." passes; "Saved." does not, having no space, and an empty text is turned away
    // before its first character is read.
    if (text.empty() || std::isupper(static_cast<unsigned char>(text.front())) == 0) return false;
    if (text.find(' ') == std::string_view::npos) return false;
    return text.ends_with(".") || text.ends_with("!") || text.ends_with("?") || text.ends_with("…");
}

// Words with a space between, and nothing of an id, a path, a format
// pattern, a regular expression or code.
bool is_phrase(std::string_view text) {
    // The search for a space comes first and also turns away an empty text, for which front() and
    // back() would be undefined.
    if (text.find(' ') == std::string_view::npos || text.front() == ' ' || text.back() == ' ') return false;
    if (text.find_first_of("_=<>\\#@$;|") != std::string_view::npos) return false;
    if (text.find("{}") != std::string_view::npos || text.find("::") != std::string_view::npos) return false;
    const auto letters =
        std::count_if(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    // "Add broker" passes, while "5 x" with its single letter does not.
    return letters >= 2;
}

bool only_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Names shown as they are in every language, and a line for the terminal.
bool shown_as_written(std::string_view text) {
    static const std::set<std::string_view> names = {
        "Alpha Vantage",  // a price provider
        "Twelve Data",  // a price provider
        "DejaVu Sans Mono",  // a font family
        "Norvex Desktop v",  // the product, before its version number
        "failed to open Norvex window",  // printed when no window can be opened
    };
    return names.contains(text);
}

}  // namespace

std::vector<ProgramText> read_literals(std::string_view source, std::string file) {
    return LiteralReader(source, std::move(file)).read();
}

std::set<std::string> chosen_in_place(const std::vector<ProgramText>& file_texts) {
    std::vector<int> foreign_lines;
    for (const ProgramText& text : file_texts) {
        if (has_foreign_letter(text.text)) foreign_lines.push_back(text.line);
    }
    std::set<std::string> chosen;
    for (const ProgramText& text : file_texts) {
        if (has_foreign_letter(text.text)) continue;
        const bool beside = std::any_of(foreign_lines.begin(), foreign_lines.end(),
                                        [&](int line) { return std::abs(line - text.line) <= IN_PLACE_REACH; });
        if (beside) chosen.insert(text.text);
    }
    return chosen;
}

const ProgramTexts& program_texts() {
    static const ProgramTexts texts = read_program_texts();
    return texts;
}

bool needs_key(const ProgramText& text) {
    // These exemptions hold even for a text that is looked up, so they come first.
    if (text.diagnostic || text.text.empty() || shown_as_written(text.text)) return false;
    // A looked-up text needs a key whatever its shape, even a single word; only plain digits are
    // spared.
    if (text.looked_up) return !only_digits(text.text);
    if (has_foreign_letter(text.text) || program_texts().chosen_in_place.contains(text.text)) return false;
    if (is_sentence(text.text)) return true;
    // Phrases count in the desktop layer alone; elsewhere a text that is not looked up must be a
    // full sentence.
    return text.file.starts_with("desktop/") && is_phrase(text.text);
}

bool program_key(std::string_view key) {
    const ProgramTexts& texts = program_texts();
    // The sets hold std::string and compare with the default order, so the look-up needs a string
    // and not a view.
    const std::string text(key);
    return texts.literals.contains(text) && !texts.chosen_in_place.contains(text) && !shown_as_written(key);
}

}  // namespace norvex::testing
