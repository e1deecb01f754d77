/*
 * Checks how Guides::read_json turns a JSON document into texts for the languages en, hu and ro.
 * guide_object writes a guide as JSON and expected_guide builds the matching struct, both from the
 * pattern "{lang}.{key}", so a text that lands in the wrong member shows up. The tests cover the
 * object form, the array form, and the kind and wording of errors.
 */
#include <gtest/gtest.h>

#include "json_error_matchers.h"
#include "takeout_guide.h"

namespace norvex::takeout_guide {
namespace {

using json::ErrorKind;
using testing::fails_with;

// The order matches the positions in the array form and the initialisers in expected_guide. The 13
// names agree with the "13 elements" in the length error.
const char* const FIELDS[] = {"intro",    "action",    "working", "saved",     "failure",      "privacy",
                              "structure", "format",   "sections", "extract",  "relations",    "example_hint",
                              "compatibility"};

// A guide object whose texts are "{lang}.{key}", with the extra key the
// built-in document carries, and `sections` in the given order.
std::string guide_object(const std::string& lang, const std::string& skip = "",
                         const std::string& sections = R"({"portfolio":"P","income":"I","inventory":"V"})") {
    // The extra key comes first, so the loop can put a comma before each field without a special
    // case.
    std::string out = R"({"downloaded":")" + lang + R"( downloaded")";
    for (const char* key : FIELDS) {
        if (key == skip) continue;
        out += ",\"" + std::string(key) + "\":";
        // Sections go in as raw JSON without quotes, which lets a test pass a number or a list
        // where the map belongs.
        out += std::string(key) == "sections" ? sections : "\"" + lang + "." + key + "\"";
    }
    return out + "}";
}

// Section texts carry no language prefix, as in guide_object.
Guide expected_guide(const std::string& lang) {
    auto text = [&](const char* key) { return lang + "." + key; };
    return Guide{text("intro"),     text("action"),     text("working"),
                 text("saved"),     text("failure"),    text("privacy"),
                 text("structure"), text("format"),     {{"income", "I"}, {"inventory", "V"}, {"portfolio", "P"}},
                 text("extract"),   text("relations"),  text("example_hint"),
                 text("compatibility")};
}

TEST(GuidesJson, ReadsTheDocumentDroppingUnknownKeys) {
    // The Hungarian guide lists its sections in another order and must still equal the expected
    // one, so section order has no effect.
    const std::string document = R"({"example":"jq '.portfolio' norvex-takeout.json","en":)" + guide_object("en") +
                                 R"(,"hu":)" + guide_object("hu", "", R"({"inventory":"V","portfolio":"P","income":"I"})") +
                                 R"(,"ro":)" + guide_object("ro") + "}";
    const auto read = Guides::read_json(document);
    ASSERT_TRUE(read) << read.error().description;
    EXPECT_EQ(read->example, "jq '.portfolio' norvex-takeout.json");
    EXPECT_EQ(read->en, expected_guide("en"));
    EXPECT_EQ(read->hu, expected_guide("hu"));
    EXPECT_EQ(read->ro, expected_guide("ro"));
}

TEST(GuidesJson, ReadsTheArrayFormAndKeepsTheLastOfARepeatedSection) {
    // The second "portfolio" replaces "old". Sections form a map in which the last entry wins,
    // while a repeated struct field such as "intro" is an error in the next test.
    std::string guide = R"(["en.intro","en.action","en.working","en.saved","en.failure","en.privacy",)"
                        R"("en.structure","en.format",{"portfolio":"old","income":"I","inventory":"V","portfolio":"P"},)"
                        R"("en.extract","en.relations","en.example_hint","en.compatibility"])";
    // Positions stand for example, en, hu and ro. The same guide fills three of them, so ro is
    // compared with the "en" texts below.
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
    // Errors come up in reading order. The document with "income": 5 also lacks hu and ro, yet the
    // wrong type is reported, because missing fields are noticed when their object ends.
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

}  // namespace
}  // namespace norvex::takeout_guide
