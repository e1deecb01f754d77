// The reading conventions of outside answers on the same engine: lossy
// UTF-8, size caps, nothing after the value, integer ranges, strict texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/body.h"
#include "json/fields.h"

namespace norvex::json {
namespace {

struct Envelope {
    std::uint64_t id = 0;
    std::int64_t offset = 0;
    std::optional<std::string> message;
    std::vector<std::string> tags;
    bool complete = false;
};

const Record<Envelope>& envelope_record() {
    static const Record<Envelope> record("Envelope", {
                                                         required("id", &Envelope::id),
                                                         defaulted("offset", &Envelope::offset),
                                                         optional("message", &Envelope::message),
                                                         defaulted("tags", &Envelope::tags),
                                                         defaulted("complete", &Envelope::complete),
                                                     });
    return record;
}

TEST(JsonBody, LossyUtf8ReplacesEachIllFormedPart) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        // A truncated three-byte sequence is one replacement, not two.
        {"\xE2\x82"
         "x",
         "\xEF\xBF\xBD"
         "x"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // an overlong form
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_utf8(c.bytes), c.text);
        // In the body's own buffer, alone and among valid text on both
        // sides, past the size where a buffer is mapped pages of its own.
        for (const std::string& around : {std::string(), std::string(secret_detail::MAPPED_BYTES, 'a')}) {
            SecretString body(around + c.bytes + "\xC3\xA9" + around);
            make_valid_utf8(body);
            EXPECT_EQ(body.view(), around + c.text + "\xC3\xA9" + around);
        }
    }

    auto envelope = read_body(std::string("{\"id\":1,\"message\":\"bad \xFF byte\"}"), envelope_record());
    ASSERT_TRUE(envelope) << envelope.error().description;
    EXPECT_EQ(envelope->message, "bad \xEF\xBF\xBD byte");
}

// A text checked piece by piece as it arrives is UTF-8 exactly when the
// whole text is, wherever the pieces split it: inside a sequence, before an
// ill-formed byte, at a sequence cut short by the end.
TEST(JsonBody, Utf8CheckedPieceByPieceAgreesWithTheWholeText) {
    const std::string texts[] = {
        "",
        "plain ascii, longer than sixteen bytes",
        "caf\xC3\xA9 \xE2\x82\xAC 10, \xF0\x9F\x98\x80 and more text after the four-byte one",
        "a\xFF"
        "b",
        "ends cut short \xE2\x82",
        "ends cut short \xF0\x9F\x98",
        "\xED\xA0\x80 an encoded surrogate",
        "an overlong form \xC0\xAF in the middle of a longer text",
        "a lone continuation \x80 byte",
        "\xF4\x90\x80\x80 past U+10FFFF",
    };
    for (const std::string& text : texts) {
        const bool whole = is_valid_utf8(text);
        for (std::size_t piece = 1; piece <= 5; ++piece) {
            Utf8Check check;
            for (std::size_t end = 0; end < text.size();) {
                end = std::min(text.size(), end + piece);
                check.take(std::string_view(text).substr(0, end));
            }
            EXPECT_EQ(check.valid(text), whole) << "pieces of " << piece << " bytes: " << text;
        }
        // What has not been given to the check is not counted as checked.
        Utf8Check unchecked;
        EXPECT_EQ(unchecked.valid(text), text.empty()) << text;
    }
}

TEST(JsonBody, ConventionsOfTheAnswers) {
    struct Case {
        const char* body;
        bool reads;
    };
    const Case cases[] = {
        {R"({"id":1})", true},
        {"{\"id\":1}\r\n\t ", true},
        {R"({"id":1}{"id":2})", false},
        {R"({"id":1} 2)", false},
        {R"({})", false},
        {R"({"id":1,"id":1})", false},
        {R"({"id":1,"message":null,"message":"x"})", false},
        {R"({"id":1,"unknown":1,"unknown":{"deep":[[[[]]]]}})", true},
        {R"({"ID":1})", false},
        {R"({"id":-1})", false},
        {R"({"id":5.0})", false},
        {R"({"id":"5"})", false},
        {R"({"id":18446744073709551615,"offset":-9223372036854775808})", true},
        {R"({"id":1,"offset":9223372036854775808})", false},
        {R"({"id":1,"offset":-9223372036854775809})", false},
        {R"({"id":1,"tags":null})", false},
        {R"({"id":1,"complete":"true"})", false},
        {"{\"id\":1,\"message\":\"a\tb\"}", false},
        {R"({"id":1,"message":"a\tb"})", true},
        {R"([1])", false},  // the optional message has no default
        {R"([1,0,null])", true},
        {R"([1,0,null,[],true])", true},
        {R"([1,0,null,[],true,1])", false},
        {R"([1,0,null,[],true,])", false},
        {R"([])", false},
    };
    for (const auto& c : cases) EXPECT_EQ(read_body(c.body, envelope_record()).has_value(), c.reads) << c.body;
}

// A long body read while its text is let go gives what read_body gives:
// the result, the failure with its line and column, and the lossy reading
// of a body that is not UTF-8; the text read is wiped.
TEST(JsonBody, ALongBodyReadLettingItsTextGoReadsAsTheWholeText) {
    const auto body_of = [](const std::string& element, const std::string& separator, const std::string& last) {
        std::string text = "[";
        while (text.size() < GIVE_BACK_BODY_SIZE + (2u << 20)) text += element + "," + separator;
        return text + last + "]";
    };
    // Long elements keep their number, and so the test's time, small.
    const std::string element = R"({"id":7,"message":")" + std::string(2000, 'm') + R"(","tags":["one","two"]})";
    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        {"compact", body_of(element, "", element)},
        {"on lines, failing near the end", body_of(element, "\n", R"({"id":-1})")},
        {"not UTF-8 near the end", body_of(element, "", "{\"id\":1,\"message\":\"bad \xFF byte\"}")},
    };
    const auto list = list_of(envelope_record());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto whole = read_body(c.body, list);
        SecretString body(c.body);
        auto given_back = read_body_giving_back(body, list);
        ASSERT_EQ(whole.has_value(), given_back.has_value());
        if (whole) {
            ASSERT_EQ(whole->size(), given_back->size());
            EXPECT_EQ(whole->back().message, given_back->back().message);
            EXPECT_EQ(whole->back().tags, given_back->back().tags);
        } else {
            EXPECT_EQ(whole.error().description, given_back.error().description);
            EXPECT_NE(whole.error().description.find("line "), std::string::npos) << whole.error().description;
        }
        const bool utf8 = is_valid_utf8(c.body);
        EXPECT_EQ(body.view().substr(0, 1024).find_first_not_of('\0') == std::string_view::npos, utf8)
            << "the text read is wiped; a body read whole stays";
    }
}

TEST(JsonBody, SizeCap) {
    const std::string body = R"({"id":1})" + std::string(100, ' ');
    EXPECT_TRUE(read_body(body, envelope_record(), body.size()));
    const auto refused = read_body(body, envelope_record(), body.size() - 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Syntax);
    EXPECT_EQ(SERVER_BODY_LIMIT, 512u << 20);
    EXPECT_EQ(PROVIDER_BODY_LIMIT, 16u << 20);
    EXPECT_EQ(RELEASE_MANIFEST_BODY_LIMIT, 64u << 20);
}

TEST(JsonBody, DynamicValueKeepsOrderAndNumberKinds) {
    auto value = read_body_value(R"({"b":1,"a":-1,"c":1.5,"b":2})");
    ASSERT_TRUE(value);
    EXPECT_EQ(to_compact(*value), R"({"b":2,"a":-1,"c":1.5})");
    auto list = read_body(R"([{"id":1},{"id":2}])", list_of(envelope_record()));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 2u);
}

}  // namespace
}  // namespace norvex::json
