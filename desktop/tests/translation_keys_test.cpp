// Every text the program asks the translation tables for is in all three of
// them: a key one table lacks shows in English in that language. The texts
// are read from the sources (see support/program_texts.h); the look-ups the
// desktop suites make are watched as well (support/translation_watch.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/codec.h"
#include "support/program_texts.h"

namespace norvex::testing {
namespace {

using KeyTable = std::map<std::string, std::string>;

// Reads one language's table straight from the source tree, in binary mode so that the bytes
// arrive unchanged. If the text doesn't parse, the failure is recorded and an empty table
// returned, so the caller carries on and finds its keys missing.
KeyTable read_table(const std::string& locale) {
    std::ifstream in(std::string(NORVEX_SOURCE_DIR) + "/core/src/settings/i18n/" + locale + ".json", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto table = json::read_json(text, json::map_of(json::TextCodec{}));
    EXPECT_TRUE(table) << locale << ".json does not read";
    return table ? std::move(*table) : KeyTable{};
}

// Missing keys are reported with EXPECT, so one run lists all the gaps in the three tables, each
// with the file and line of its text, instead of stopping at the first.
TEST(TranslationKeys, EveryTextOfTheProgramIsInEachTable) {
    const std::array<std::pair<std::string, KeyTable>, 3> tables = {
        {{"en", read_table("en")}, {"hu", read_table("hu")}, {"ro", read_table("ro")}}};
    std::size_t keys = 0;
    for (const ProgramText& text : program_texts().all) {
        if (!needs_key(text)) continue;
        ++keys;
        for (const auto& [locale, table] : tables) {
            EXPECT_TRUE(table.contains(text.text))
                << text.file << ":" << text.line << ": \"" << text.text << "\" is missing from " << locale << ".json";
        }
    }
    // A reader that lost its way would find nothing and pass.
    EXPECT_GT(keys, 1000u);
}

// Names the translations keep as written: products, companies, protocols
// and the menu entries of other programs, which the user finds in English.
constexpr std::string_view NAMES_KEPT[] = {
    "Alpha Vantage",
    "Interactive Brokers Ireland Limited",
    "Vanguard FTSE All-World",
    "Codex MCP",
    "Demo API",
    "Streamable HTTP",
    "xAI API",
    "Grok Connectors",
    "New Connector",
    "Add custom connector",
};

// Knows the ASCII letters alone. The bytes of an accented letter in UTF-8 count as a word's edge
// here.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `words` stands in `text` as whole words.
bool holds_words(std::string_view text, std::string_view words) {
    // A hit inside a longer word isn't the end of the search. For "Market" in "Markets Market" the
    // hit at 0 fails because an s follows, and the one at 8 counts.
    for (std::size_t at = text.find(words); at != std::string_view::npos; at = text.find(words, at + 1)) {
        const std::size_t end = at + words.size();
        if ((at == 0 || !is_letter(text[at - 1])) && (end == text.size() || !is_letter(text[end]))) return true;
    }
    return false;
}

// Each two neighbouring words of `key` ("Regulated Market"), as written.
std::vector<std::string_view> word_pairs(std::string_view key) {
    // First the start and end of each run of letters are collected, then neighbours are joined.
    // Digits, punctuation and spaces all end a word.
    std::vector<std::pair<std::size_t, std::size_t>> words;  // start, end
    for (std::size_t i = 0; i < key.size();) {
        if (!is_letter(key[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < key.size() && is_letter(key[i])) ++i;
        words.emplace_back(start, i);
    }
    std::vector<std::string_view> pairs;
    for (std::size_t w = 1; w < words.size(); ++w) {
        const auto [first, first_end] = words[w - 1];
        const auto [second, second_end] = words[w];
        const bool two_letters_each = first_end - first >= 2 && second_end - second >= 2;
        // Just one space may stand between the two. In "shares (Regulated" two characters separate
        // the words, so they make no pair, and the single letters of "e.g. x" are too short to
        // count.
        if (two_letters_each && second == first_end + 1 && key[first_end] == ' ') {
            // A view into `key`, spelling and space included, so the caller's string must outlive
            // the result.
            pairs.push_back(key.substr(first, second_end - first));
        }
    }
    return pairs;
}

TEST(TranslationKeys, NoTranslationKeepsEnglishWordsOfItsText) {
    // A reader of word pairs that found none would pass every table.
    const std::vector<std::string_view> expected = {"Regulated Market", "Market and", "and AeRO"};
    EXPECT_EQ(word_pairs("shares (Regulated Market and AeRO) e.g. x"), expected);
    for (const std::string locale : {"hu", "ro"}) {
        for (const auto& [key, translated] : read_table(locale)) {
            // A text left exactly as it is in English is passed over; the check is for
            // translations in which part of the English remains.
            if (translated == key) continue;
            for (std::string_view pair : word_pairs(key)) {
                // The pair is excused, not the whole text: "Brokers Ireland" passes because it
                // stands in a kept name, but another English pair in the same translation still
                // fails.
                const bool in_a_name =
                    std::ranges::any_of(NAMES_KEPT, [&](std::string_view name) { return holds_words(name, pair); });
                EXPECT_FALSE(!in_a_name && holds_words(translated, pair))
                    << locale << ".json keeps \"" << pair << "\" of \"" << key << "\" in English: " << translated;
            }
        }
    }
}

TEST(TranslationKeys, ReadsLiteralsAsTheCompilerDoes) {
    const std::vector<ProgramText> texts = read_literals(R"src(#include "settings/i18n.h"
// tr(locale, "in a comment")
/* tr(locale, "in a block
   comment") */
static_assert(sizeof(int) == 4, "a developer's note");
const auto a = i18n::tr(locale, "Portfolio "
                                "updated.");
const auto b = d.tr(sale ? "sale date" : "payment date");
const auto c = i18n::tr_params(locale, "{count} x", {{"count", std::to_string(1'000)}});
const auto e = tr(locale, text_of("holding-title"));
const char quote = '"';
const auto f = R"json({"not": "a text"})json";
const auto g = assets_tr(view, "units");
const auto h = show("Asset saved.");
)src",
                                                         "desktop/src/example.cpp");
    std::vector<std::pair<std::string, bool>> found;
    for (const ProgramText& text : texts) found.emplace_back(text.text, text.looked_up);
    // The flag tells whether the literal is a text handed to a look-up. Both branches of a
    // condition count, while a parameter's name and an id passed to a nested call don't.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"a developer's note", false}, {"Portfolio updated.", true},
        {"sale date", true},           {"payment date", true},
        {"{count} x", true},           {"count", false},
        {"holding-title", false},      {"units", true},
        {"Asset saved.", false},
    };
    EXPECT_EQ(found, expected);
    // Must hold before the single entries are read by index below.
    ASSERT_EQ(texts.size(), expected.size());
    EXPECT_TRUE(texts[0].diagnostic);
    EXPECT_EQ(texts[1].line, 6);
    EXPECT_EQ(texts[8].line, 14);
    EXPECT_TRUE(needs_key(texts[8])) << "a sentence needs a key wherever it is written";
    EXPECT_FALSE(needs_key(texts[0]));
    EXPECT_FALSE(needs_key(texts[6])) << "an id is no text";
}

TEST(TranslationKeys, ATextBesideItsOtherLanguagesIsChosenInPlace) {
    // The blank lines belong to the test. "Data refreshed." stands 3 lines below the Romanian text
    // and counts as chosen beside it; "Asset saved." is 8 lines below and doesn't.
    const std::vector<ProgramText> texts = read_literals(R"src(
std::string_view refreshed(Locale locale) {
    switch (locale) {
    case Locale::Hu: return "Az adatok frissültek.";
    case Locale::Ro: return "Datele au fost actualizate.";
    case Locale::En: break;
    }
    return "Data refreshed.";
}



const auto notice = "Asset saved.";
)src",
                                                         "desktop/src/example.cpp");
    const std::set<std::string> chosen = chosen_in_place(texts);
    EXPECT_TRUE(chosen.contains("Data refreshed."));
    EXPECT_FALSE(chosen.contains("Asset saved.")) << "a text far from any other language is looked up";
}

}  // namespace
}  // namespace norvex::testing
