// Every text the program asks the translation tables for is in all three of
// them: a key one table lacks shows in English in that language. The texts
// are read from the sources (see support/program_texts.h); the look-ups the
// desktop suites make are watched as well (support/translation_watch.cpp).

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "json/codec.h"
#include "support/program_texts.h"

namespace norvex::testing {
namespace {

using KeyTable = std::map<std::string, std::string>;

KeyTable read_table(const std::string& locale) {
    std::ifstream in(std::string(NORVEX_SOURCE_DIR) + "/core/src/settings/i18n/" + locale + ".json", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto table = json::read_json(text, json::map_of(json::TextCodec{}));
    EXPECT_TRUE(table) << locale << ".json does not read";
    return table ? std::move(*table) : KeyTable{};
}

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
    const std::vector<std::pair<std::string, bool>> expected = {
        {"a developer's note", false}, {"Portfolio updated.", true},
        {"sale date", true},           {"payment date", true},
        {"{count} x", true},           {"count", false},
        {"holding-title", false},      {"units", true},
        {"Asset saved.", false},
    };
    EXPECT_EQ(found, expected);
    ASSERT_EQ(texts.size(), expected.size());
    EXPECT_TRUE(texts[0].diagnostic);
    EXPECT_EQ(texts[1].line, 6);
    EXPECT_EQ(texts[8].line, 14);
    EXPECT_TRUE(needs_key(texts[8])) << "a sentence needs a key wherever it is written";
    EXPECT_FALSE(needs_key(texts[0]));
    EXPECT_FALSE(needs_key(texts[6])) << "an id is no text";
}

TEST(TranslationKeys, ATextBesideItsOtherLanguagesIsChosenInPlace) {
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
