#pragma once
// The texts written in the program's sources (core/src and desktop/src), read
// the way the compiler sees its string literals: comments, preprocessor lines
// and raw strings skipped, adjacent literals joined. Every text the user sees
// is written in English in the code and is looked up in the translation
// tables, so a text here that the tables lack shows in English in every
// language. The translation-key test and the watch over the desktop suites'
// look-ups both judge by these.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace norvex::testing {

struct ProgramText {
    std::string text;
    std::string file;  // relative to the source root
    int line = 0;
    // A direct argument of a translating call (tr, tr_count, tr_params,
    // translation_lookup, a page's own tr_… or …_tr helper).
    bool looked_up = false;
    // An argument of static_assert: read by developers only.
    bool diagnostic = false;
};

struct ProgramTexts {
    std::vector<ProgramText> all;
    // English texts the code shows without the tables: each stands beside its
    // Hungarian and Romanian versions and is chosen by language where it is
    // written.
    std::set<std::string> chosen_in_place;
    // Every literal's text, to tell the program's own texts from data.
    std::set<std::string> literals;
};

// The literals of one source file, in order.
std::vector<ProgramText> read_literals(std::string_view source, std::string file);

// The English texts of one file's literals that stand within a few lines of a
// Hungarian or Romanian literal.
std::set<std::string> chosen_in_place(const std::vector<ProgramText>& file_texts);

// Reads core/src and desktop/src under the source root of this build, once.
const ProgramTexts& program_texts();

// Whether the tables must hold the literal: it is looked up, or it reads as an
// English text for the user (a sentence: a capital, a space, a closing ".",
// "!", "?" or "…"; in the desktop layer also words with a space that are no
// id, path, format or code), unless it is chosen by language in place, a name
// shown as written, or a developer's diagnostic.
bool needs_key(const ProgramText& text);

// Whether a key that a look-up missed is one of the program's own texts,
// which the tables must hold (server messages, texts already translated and
// test data are not).
bool program_key(std::string_view key);

}  // namespace norvex::testing
