/*
 * Checks the reader of the export guide's texts and the texts built into the program. The first
 * tests assemble small JSON documents from helpers that make predictable texts, then compare the
 * parsed guides, or the exact error, with what is expected. The others ask guide() for the
 * built-in texts: Hungarian is compared in full, while the other languages are checked by samples,
 * section names and the shared example.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json_error_matchers.h"
#include "takeout/guide.h"

namespace norvex::takeout_guide {
namespace {

using json::ErrorKind;
using norvex::testing::fails_with;

// The order matters: it is that of Guide's members and of the array form below, where "sections"
// is the ninth value and the only one that is not a plain text.
const char* const FIELDS[] = {"intro",  "action",   "working", "saved",     "failure",      "privacy",      "structure",
                              "format", "sections", "extract", "relations", "example_hint", "compatibility"};

// A guide object whose texts are "{lang}.{key}", with the extra key the
// built-in document carries, and `sections` in the given order.
std::string guide_object(const std::string& lang, const std::string& skip = "",
                         const std::string& sections = R"({"portfolio":"P","income":"I","inventory":"V"})") {
    // The extra key comes first, so the fields after it can start with a comma, whichever one is
    // skipped. guide_object("en", "intro") begins {"downloaded":"en
    // downloaded","action":"en.action".
    std::string out = R"({"downloaded":")" + lang + R"( downloaded")";
    for (const char* key : FIELDS) {
        if (key == skip) continue;
        out += ",\"" + std::string(key) + "\":";
        // Sections are JSON already and go in as they are; the other values are wrapped in quotes.
        out += std::string(key) == "sections" ? sections : "\"" + lang + "." + key + "\"";
    }
    return out + "}";
}

// The counterpart of guide_object, with the same "{lang}.{key}" texts in member order. The
// sections stand in name order, although the JSON gives them in another, and the extra key has no
// place here.
Guide expected_guide(const std::string& lang) {
    auto text = [&](const char* key) { return lang + "." + key; };
    return Guide{text("intro"),        text("action"),    text("working"),
                 text("saved"),        text("failure"),   text("privacy"),
                 text("structure"),    text("format"),    {{"income", "I"}, {"inventory", "V"}, {"portfolio", "P"}},
                 text("extract"),      text("relations"), text("example_hint"),
                 text("compatibility")};
}

TEST(GuidesJson, ReadsTheDocumentDroppingUnknownKeys) {
    // The texts carry their language, so a mix-up of two languages would show. The Hungarian
    // sections come in a different order from the other two and must still read the same.
    const std::string document = R"({"example":"jq '.portfolio' norvex-takeout.json","en":)" + guide_object("en") +
                                 R"(,"hu":)" +
                                 guide_object("hu", "", R"({"inventory":"V","portfolio":"P","income":"I"})") +
                                 R"(,"ro":)" + guide_object("ro") + "}";
    const auto read = Guides::read_json(document);
    ASSERT_TRUE(read) << read.error().description;
    EXPECT_EQ(read->example, "jq '.portfolio' norvex-takeout.json");
    EXPECT_EQ(read->en, expected_guide("en"));
    EXPECT_EQ(read->hu, expected_guide("hu"));
    EXPECT_EQ(read->ro, expected_guide("ro"));
}

TEST(GuidesJson, ReadsTheArrayFormAndKeepsTheLastOfARepeatedSection) {
    // Adjacent literals join into one array of 13 positional values. "portfolio" appears twice in
    // the sections, and expected_guide wants the later "P", not "old".
    std::string guide =
        R"(["en.intro","en.action","en.working","en.saved","en.failure","en.privacy",)"
        R"("en.structure","en.format",{"portfolio":"old","income":"I","inventory":"V","portfolio":"P"},)"
        R"("en.extract","en.relations","en.example_hint","en.compatibility"])";
    // The outer array holds example, en, hu and ro by position. The same guide fills the last
    // three places, so the Romanian one also reads as the "en" texts.
    const auto read = Guides::read_json("[\"x\"," + guide + "," + guide + "," + guide + "]");
    ASSERT_TRUE(read) << read.error().description;
    EXPECT_EQ(read->en, expected_guide("en"));
    EXPECT_EQ(read->ro, expected_guide("en"));
}

TEST(GuidesJson, RejectsAnIncompleteOrMistypedDocument) {
    const std::string en = guide_object("en");
    struct Case {
        std::string text;
        ErrorKind kind;
        const char* description;
    };
    // An error is reported where reading meets it: the cases with a wrong section type also lack
    // `hu` and `ro`, yet report the type. A missing field is found only once its object has ended.
    // A repeated guide field is an error, unlike a repeated section. For arrays the description
    // counts the values present, 2 where a guide needs 13 and 1 where the document needs 4.
    const Case cases[] = {
        {R"({"example":"x","en":)" + en + R"(,"hu":)" + en + "}", ErrorKind::MissingField, "missing field `ro`"},
        {R"({"example":"x","en":)" + en + R"(,"hu":)" + en + R"(,"ro":)" + guide_object("ro", "compatibility") + "}",
         ErrorKind::MissingField, "missing field `compatibility`"},
        {R"({"example":"x","en":)" + guide_object("en", "", R"({"income":5})") + "}", ErrorKind::InvalidType,
         "invalid type: integer `5`, expected a string"},
        {R"({"example":"x","en":)" + guide_object("en", "", R"(["I"])") + "}", ErrorKind::InvalidType,
         "invalid type: sequence, expected a map"},
        {R"({"example":"x","en":{"intro":"a","intro":"a"}})", ErrorKind::DuplicateField, "duplicate field `intro`"},
        {R"({"example":"x","en":["a","b"]})", ErrorKind::InvalidLength,
         "invalid length 2, expected struct Guide with 13 elements"},
        {R"(["x"])", ErrorKind::InvalidLength, "invalid length 1, expected struct Guides with 4 elements"},
        {R"({"example":"x","en":"texts"})", ErrorKind::InvalidType,
         "invalid type: string \"texts\", expected struct Guide"},
        {"null", ErrorKind::InvalidType, "invalid type: null, expected struct Guides"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(fails_with(Guides::read_json(c.text), c.kind, c.description)) << c.text;
    }
}

TEST(BuiltInGuide, HungarianTextsAreExact) {
    // Members are given by position, in the order of Guide. The comparison is exact, so a change
    // of one character in the built-in Hungarian texts must be repeated here.
    const Guide expected{
        // intro
        "Töltsd le egyetlen JSON-fájlba az összes év mentett pénzügyi adatait. Megőrizheted saját biztonsági "
        "másolatként, vagy megnyithatod más alkalmazással, illetve AI-asszisztenssel.",
        // action
        "pénzügyi adatok exportálása",
        // working
        "export előkészítése…",
        // saved
        "Az export mentve.",
        // failure
        "Az exportálás megszakadt. Próbáld újra.",
        // privacy
        "A letöltött fájl titkosítatlan pénzügyi adatokat tartalmaz. Bárki elolvashatja, aki hozzáfér a fájlhoz.",
        // structure
        "a JSON-fájl felépítése",
        // format
        "A formátumot a format és a schema_version mező azonosítja. A dátumok ÉÉÉÉ-HH-NN alakúak, az exported_at UTC "
        "szerinti időpont. Az összegek, árfolyamok és mennyiségek tizedespontos szövegek. A hiányzó értéket null "
        "jelöli, a rögzített nulla megmarad.",
        // sections
        {{"income",
          "Minden rögzített bevétel. Egy osztalék egyszer szerepel, a pozíció holding_id azonosítójával, a kifizetés "
          "részleteivel és a hozzá mentett adószámítással."},
         {"inventory", "Az eszközeid és tartozásaid az értékükkel és a pénznemükkel együtt."},
         {"planning", "A vészforgatókönyvedhez mentett értékek."},
         {"portfolio",
          "Brókerek, csoportok, instrumentumok, pozíciók, valamint minden vétel és eladás. Az instrumentumnál az "
          "utolsó mentett ár és annak dátuma is szerepel, ha van ilyen."},
         {"profile", "A neved, az e-mail-címed és a fiók nyelve."},
         {"spending", "A mentett havi költésed pénznemenként."},
         {"tax",
          "Adóilletőség, dátumozott adószabályok és a brókerek adólevonási beállításai. A mentett adószámítás az "
          "eladásnál vagy az osztaléknál található, az adott esemény pénznemében."}},
        // extract
        "részadatok kiemelése",
        // relations
        "Az inventory.debts az összes tartozást, a portfolio.transactions az összes ügyletet tartalmazza. Az ügylet "
        "holding_id mezője a portfolio.holdings egyik pozíciójára mutat. Annak broker_id és instrument_id mezője "
        "azonosítja a brókert és az instrumentumot.",
        // example_hint
        "Ez a jq parancs csak az osztalékokat emeli ki. A példában szereplő fájlnevet cseréld a letöltött fájl nevére.",
        // compatibility
        "Ez a fájl hordozható mentés. A brókerimport képernyő ügyleti javaslatokat fogad. A fiók ebből a fájlból ott "
        "nem állítható vissza."};
    const LocaleGuide hu = guide(Locale::Hu);
    EXPECT_EQ(hu.texts, expected);
    // The example is held apart from the translated texts; the backslashes belong to the C++
    // literal, not to the command.
    EXPECT_EQ(hu.example, "jq '.income.entries | map(select(.type == \"dividend\"))' norvex-takeout.json");
}

TEST(BuiltInGuide, EveryLanguageHasItsOwnTextsAndTheSameExampleFromOneTable) {
    const LocaleGuide en = guide(Locale::En);
    const LocaleGuide ro = guide(Locale::Ro);
    EXPECT_EQ(en.texts.saved, "Export saved.");
    EXPECT_EQ(ro.texts.saved, "Exportul a fost salvat.");
    EXPECT_EQ(en.texts.working, "preparing export…");
    // Hungarian and Romanian are both compared with English, so the three must share one command.
    EXPECT_EQ(en.example, guide(Locale::Hu).example);
    EXPECT_EQ(ro.example, en.example);

    // In name order, as the sections are iterated; a language that lacks one or has an extra one
    // fails.
    const std::vector<std::string> sections = {"income",  "inventory", "planning", "portfolio",
                                               "profile", "spending",  "tax"};
    for (Locale locale : ALL_LOCALES) {
        std::vector<std::string> names;
        for (const auto& [name, text] : guide(locale).texts.sections) names.push_back(name);
        EXPECT_EQ(names, sections);
    }
    // Parsed once: later calls lend out the very same texts.
    EXPECT_EQ(&guide(Locale::En).texts, &en.texts);
    // Compares addresses, not characters: an equal copy made for each call would fail here.
    EXPECT_EQ(guide(Locale::Ro).example.data(), ro.example.data());
}

}  // namespace
}  // namespace norvex::takeout_guide
