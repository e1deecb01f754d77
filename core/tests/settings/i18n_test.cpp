/*
 * Checks the English, Hungarian and Romanian text tables and the functions that look texts up and
 * fill them in. The table files are read from the source folder, compared row by row, and then
 * compared with what tr() returns from the embedded tables. The other tests follow a text on its
 * way: lookup by key, choice of the plural form with the count put in, then replacement of the
 * named parameters. The listener for missing keys is shared by the whole process, so the test that
 * sets it also takes it away.
 */
#include "settings/i18n.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace norvex::i18n {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as empty text, which
// read_table_file then reports, as even a table without rows has its braces.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a table source file line by line and checks, by writing it back, that
// it is exactly in the stored form: "{", one `  "key": "value"` row per line
// with commas between rows, "}" and a final line break.
Rows read_table_file(const std::string& name) {
    const std::string text = read_file(std::string(NORVEX_I18N_DIR) + "/" + name);
    Rows rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // `  "key": "value"` with an optional comma; neither text holds a quote.
        const std::size_t key_end = line.find("\": \"");
        // Passes over the braces and any line not shaped like a row. A malformed row is not lost
        // silently: it is missing from the rewritten text, so the comparison at the end fails.
        if (line.rfind("  \"", 0) != 0 || key_end == std::string::npos) continue;
        // For the row `  "feed": "price feed"` key_end is 7, the key is the 4 characters from
        // index 3, and the value runs from index 11 up to the quote at 21.
        const std::size_t value_begin = key_end + 4;
        const std::size_t value_end = line.find('"', value_begin);
        if (value_end == std::string::npos) continue;
        rows.emplace_back(line.substr(3, key_end - 3), line.substr(value_begin, value_end - value_begin));
    }
    std::string rewritten = "{\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rewritten += "  \"" + rows[i].first + "\": \"" + rows[i].second + "\"";
        rewritten += i + 1 < rows.size() ? ",\n" : "\n";
    }
    rewritten += "}\n";
    EXPECT_EQ(text, rewritten) << name << " is not in the stored table form";
    return rows;
}

// Every "{name}" of lower-case letters and underscores.
std::set<std::string> placeholders(const std::string& text) {
    // A set, so neither order nor repetition counts: a translation may move a placeholder or use
    // it in several plural forms.
    std::set<std::string> found;
    for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        // Finds the first character that cannot be part of a name; only a closing brace with at
        // least one letter before it makes a placeholder, so "{}" and "{Name}" are passed over.
        const std::size_t close = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz_", open + 1);
        if (close != std::string::npos && close > open + 1 && text[close] == '}') {
            found.insert(text.substr(open, close - open + 1));
        }
    }
    return found;
}

// One more than the number of " | " separators: "{count} holding | {count} holdings" has 2 forms,
// and a text without a separator has 1.
std::size_t form_count(const std::string& text) {
    std::size_t forms = 1;
    for (std::size_t pos = text.find(" | "); pos != std::string::npos; pos = text.find(" | ", pos + 3)) ++forms;
    return forms;
}

// The only rows whose translation may read exactly like the English key.
const std::set<std::string> HU_SAME_AS_KEY = {"ETF", "ticker", "ISIN"};
const std::set<std::string> RO_SAME_AS_KEY = {"ETF",    "broker",     "dividend", "instrument", "manual",
                                              "profit", "profit (%)", "total",    "· credit",   "ISIN"};

TEST(I18nTables, ThreeTablesAgreeRowByRow) {
    const Rows en = read_table_file("en.json");
    const Rows hu = read_table_file("hu.json");
    const Rows ro = read_table_file("ro.json");
    // The sizes are asserted before the loop, which uses one index for all three tables. The
    // number is exact, so adding or removing a row means changing it here too.
    ASSERT_EQ(en.size(), 1525u);
    ASSERT_EQ(hu.size(), en.size());
    ASSERT_EQ(ro.size(), en.size());

    std::set<std::string> keys;
    std::size_t english_rewordings = 0;
    std::size_t plural_rows = 0;
    for (std::size_t i = 0; i < en.size(); ++i) {
        const std::string& key = en[i].first;
        SCOPED_TRACE(key);
        EXPECT_TRUE(keys.insert(key).second) << "repeated key";
        // The files must list their keys in the same order, not just hold the same ones.
        ASSERT_EQ(hu[i].first, key);
        ASSERT_EQ(ro[i].first, key);
        const std::string& en_value = en[i].second;
        const std::string& hu_value = hu[i].second;
        const std::string& ro_value = ro[i].second;

        EXPECT_EQ(placeholders(en_value), placeholders(key));
        EXPECT_EQ(placeholders(hu_value), placeholders(key));
        EXPECT_EQ(placeholders(ro_value), placeholders(key));

        // The English value decides whether a row is plural. It then has two forms, the Romanian
        // one three, and the Hungarian one stays single in either case.
        const bool plural = form_count(en_value) > 1;
        plural_rows += plural ? 1 : 0;
        english_rewordings += en_value != key ? 1 : 0;
        EXPECT_EQ(form_count(en_value), plural ? 2u : 1u);
        EXPECT_EQ(form_count(hu_value), 1u);
        EXPECT_EQ(form_count(ro_value), plural ? 3u : 1u);

        if (!HU_SAME_AS_KEY.contains(key)) {
            EXPECT_NE(hu_value, key) << "Hungarian row left in English";
            EXPECT_NE(hu_value, en_value) << "Hungarian row left in English";
        }
        if (!RO_SAME_AS_KEY.contains(key)) {
            EXPECT_NE(ro_value, key) << "Romanian row left in English";
            EXPECT_NE(ro_value, en_value) << "Romanian row left in English";
        }

        // What the program embeds is what the files hold.
        EXPECT_EQ(tr(Locale::En, key), en_value);
        EXPECT_EQ(tr(Locale::Hu, key), hu_value);
        EXPECT_EQ(tr(Locale::Ro, key), ro_value);
    }
    // Exact totals, so a row that gains or loses its plural forms, or an English value that starts
    // or stops differing from its key, has to be counted anew here.
    EXPECT_EQ(plural_rows, 23u);
    EXPECT_EQ(english_rewordings, 29u);
}

TEST(I18nCount, ChoosesThePluralFormOfEachLanguage) {
    constexpr double past_int64 = 1e19;  // beyond 2^63: the whole part saturates
    struct Case {
        Locale locale;
        double count;
        const char* expected;
    };
    // The Romanian rows mark the borders of its three forms. Exactly 1 takes the first; 0,
    // fractions and counts whose last two digits are 01 to 19 take the second; other whole numbers
    // take the third, with "de". So 101 and 119 take the second form, 100 and 120 the third.
    const Case cases[] = {
        {Locale::En, 0, "N holdings"},
        {Locale::En, 1, "N holding"},
        {Locale::En, 1.5, "N holdings"},
        {Locale::En, 2, "N holdings"},
        {Locale::En, 19, "N holdings"},
        {Locale::En, 20, "N holdings"},
        {Locale::En, 100, "N holdings"},
        {Locale::En, 101, "N holdings"},
        {Locale::En, 119, "N holdings"},
        {Locale::En, 120, "N holdings"},
        {Locale::En, past_int64, "N holdings"},
        {Locale::Hu, 0, "N befektetés"},
        {Locale::Hu, 1, "N befektetés"},
        {Locale::Hu, 1.5, "N befektetés"},
        {Locale::Hu, 2, "N befektetés"},
        {Locale::Hu, 19, "N befektetés"},
        {Locale::Hu, 20, "N befektetés"},
        {Locale::Hu, 100, "N befektetés"},
        {Locale::Hu, 101, "N befektetés"},
        {Locale::Hu, 119, "N befektetés"},
        {Locale::Hu, 120, "N befektetés"},
        {Locale::Hu, past_int64, "N befektetés"},
        {Locale::Ro, 0, "N dețineri"},
        {Locale::Ro, 1, "N deținere"},
        {Locale::Ro, 1.5, "N dețineri"},
        {Locale::Ro, 2, "N dețineri"},
        {Locale::Ro, 19, "N dețineri"},
        {Locale::Ro, 20, "N de dețineri"},
        {Locale::Ro, 100, "N de dețineri"},
        {Locale::Ro, 101, "N dețineri"},
        {Locale::Ro, 119, "N dețineri"},
        {Locale::Ro, 120, "N de dețineri"},
        {Locale::Ro, past_int64, "N dețineri"},  // saturates to 2^63 - 1, ending in 07
        {Locale::Ro, -past_int64, "N de dețineri"},  // saturates to -2^63, remainder 92
        {Locale::Ro, std::numeric_limits<double>::quiet_NaN(), "N dețineri"},
        {Locale::Ro, std::numeric_limits<double>::infinity(), "N dețineri"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "locale " << static_cast<int>(c.locale) << ", count " << c.count);
        // The number only selects the form, and the separate text "N" is what replaces {count}, so
        // a caller can pass a count already formatted for display.
        EXPECT_EQ(tr_count(c.locale, "{count} holdings", "N", c.count), c.expected);
    }
}

TEST(I18nCount, FewerFormsThanTheIndexGiveTheLastForm) {
    // A Romanian count of 20 calls for the third form, but this text has only two, so the second
    // is used.
    EXPECT_EQ(tr_count(Locale::Ro, "{count} cat | {count} cats", "20", 20), "20 cats");
    EXPECT_EQ(tr_count(Locale::En, "{count} cats", "1", 1), "1 cats");
}

TEST(I18nCount, ReplacesOnlyTheCountWithoutRescanning) {
    // Both {count} marks are replaced by a text that itself reads "{count}", and {total} is left
    // alone. Replacing again inside the inserted text would never come to an end.
    EXPECT_EQ(tr_count(Locale::En, "{count} of {total}: {count}", "{count}", 2), "{count} of {total}: {count}");
    // The Romanian singular spells the number out and has no {count}, so the "1" passed in does
    // not appear.
    EXPECT_EQ(tr_count(Locale::Ro, "{count} holdings need a source country.", "1", 1), "O poziție nu are țară sursă.");
}

TEST(I18nLookup, UnknownKeyIsItsOwnText) {
    for (const Locale locale : ALL_LOCALES) {
        EXPECT_EQ(translation_lookup(locale, "A server message."), std::nullopt);
        EXPECT_EQ(tr(locale, "A server message."), "A server message.");
        // Keys compare byte for byte.
        EXPECT_EQ(tr(locale, "portfolio updated."), "portfolio updated.");
        EXPECT_EQ(tr(locale, "Portfolio updated. "), "Portfolio updated. ");
    }
    EXPECT_EQ(tr(Locale::Hu, "Portfolio updated."), "Portfólió frissítve.");
}

TEST(I18nLookup, TrKeepsPluralSeparators) {
    // tr() gives the stored row whole; splitting it into forms is left to tr_count().
    EXPECT_EQ(tr(Locale::En, "{count} holdings"), "{count} holding | {count} holdings");
    EXPECT_EQ(*translation_lookup(Locale::En, "feed"), "price feed");
}

TEST(I18nParams, AppliesPairsInOrder) {
    // The texts below have no {currency}, so that pair must go unused without harm.
    const std::vector<Param> pairs = {{"name", "Claude"}, {"currency", "EUR"}};
    EXPECT_EQ(tr_params(Locale::En, "Access revoked for {name}.", pairs), "Access revoked for Claude.");
    EXPECT_EQ(tr_params(Locale::Hu, "Access revoked for {name}.", pairs),
              "Megszűnt a hozzáférés ehhez a kapcsolathoz: Claude.");
    EXPECT_EQ(tr_params(Locale::Ro, "Access revoked for {name}.", pairs), "Ai revocat accesul pentru Claude.");

    // A value is not searched again for its own placeholder, but a later pair
    // replaces what an earlier value brought in; unmatched placeholders stay.
    EXPECT_EQ(tr_params(Locale::En, "{a} {b} {c}", {{"a", "{b}{a}"}, {"b", "x"}}), "x{a} x {c}");
}

TEST(I18nParams, FillACountedSentence) {
    // The count goes first, since it selects the form; the sentence it returns still holds
    // {amount} for fill_params to replace.
    const std::string counted = tr_count(Locale::Ro, "{count} units remain at a cost of {amount}.", "20", 20);
    EXPECT_EQ(fill_params(counted, {{"amount", "5,00 €"}}), "20 de unități rămân la un cost de 5,00 €.");
    // No pair is named count, so the {count} brought in by the amount and the one already there
    // both stay.
    EXPECT_EQ(fill_params("{amount} {count}", {{"amount", "{count}"}}), "{count} {count}");
}

// Kept outside the test because the listener is a plain function, which has nowhere else to put
// the keys. Each key is copied, as the view it receives need not outlast the call.
std::vector<std::string> missed_keys;
void remember_missed_key(std::string_view key) { missed_keys.emplace_back(key); }

TEST(I18nLookup, TellsTheListenerOfEveryKeyTheTablesLack) {
    set_missing_key_listener(&remember_missed_key);
    (void)tr(Locale::Hu, "Portfolio updated.");
    (void)tr(Locale::Ro, "A server message.");
    (void)tr_count(Locale::En, "{count} apples", "2", 2);
    // Taken away before the last lookup, which therefore leaves no trace in the list, and so that
    // later tests do not add to it.
    set_missing_key_listener(nullptr);
    (void)tr(Locale::En, "Not heard.");
    // The key found in the Hungarian table is absent, and the two missing ones stand in the order
    // of the calls, whether they came through tr() or tr_count().
    EXPECT_EQ(missed_keys, (std::vector<std::string>{"A server message.", "{count} apples"}));
}

}  // namespace
}  // namespace norvex::i18n
