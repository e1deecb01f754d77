// The text reader's shortcuts against its general steps: keys matched
// against the field expected next, nulls and texts taken in one call, and
// answer bodies whose UTF-8 is proven by the read itself. Every shortcut
// must give the same records, and the same errors at the same places, as
// the steps it saves, on good texts and on every small damage to them.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json/body.h"
#include "json/currency.h"
#include "json/fields.h"
#include "json/reader.h"
#include "support/general_steps_input.h"

namespace norvex::json {
namespace {

struct Quote {
    std::string venue;
    format::Currency currency = format::Currency::EUR;
};

// Keys of every length the word-wise comparison treats apart (under four,
// four to seven, eight, past eight, past sixteen), and one key that must be
// escaped in JSON and so is never matched byte for byte.
struct Holding {
    std::string id;
    std::uint64_t lot = 0;
    std::optional<std::string> note;
    std::optional<std::uint64_t> parent;
    Quote quote;
    std::vector<std::string> tags;
    bool open = false;
    std::string odd;
    std::optional<std::string> long_name;
};

const Record<Quote>& quote_record() {
    static const Record<Quote> record("Quote", {
                                                   required("venue", &Quote::venue),
                                                   required("currency", &Quote::currency),
                                               });
    return record;
}

const Record<Holding>& holding_record() {
    static const Record<Holding> record("Holding",
                                        {
                                            required("id", &Holding::id),
                                            required("lot", &Holding::lot),
                                            optional("note", &Holding::note),
                                            optional("parent_id", &Holding::parent),
                                            required("quote", &Holding::quote, quote_record()),
                                            defaulted("tags", &Holding::tags),
                                            defaulted("is_open_for_trading", &Holding::open),
                                            defaulted("odd\"key", &Holding::odd),
                                            optional_defaulted("a_rather_long_field_name", &Holding::long_name),
                                        });
    return record;
}

const auto& holdings_codec() {
    static const auto codec = list_of(holding_record());
    return codec;
}

// A read's outcome as one text: the records written back, or the error
// with its kind and place.
template <class T>
std::string outcome(const JsonResult<T>& result) {
    if (result) return "ok " + write_json(holdings_codec(), *result);
    const JsonError& error = result.error();
    return "error " + std::to_string(static_cast<int>(error.kind)) + " " + error.description + " @" +
           std::to_string(error.line) + ":" + std::to_string(error.column);
}

std::string with_shortcuts(std::string_view text) { return outcome(read_json(text, holdings_codec())); }

std::string with_general_steps(std::string_view text) { return outcome(general_steps_read(text, holdings_codec())); }

const std::vector<std::string>& good_texts() {
    static const std::vector<std::string> texts = {
        R"([{"id":"h1","lot":7,"note":"first","parent_id":null,"quote":{"venue":"XETR","currency":"EUR"},)"
        R"("tags":["a","b\"c"],"is_open_for_trading":true,"odd\"key":"x","a_rather_long_field_name":null},)"
        R"({"id":"h2","lot":0,"note":null,"parent_id":12,"quote":{"venue":"XNAS","currency":"USD"}}])",
        // Keys out of order, unknown keys, a key spelt with an escape.
        R"([{"quote":{"currency":{"GBP":null},"venue":"L"},"lot":1,"\u0069d":"h3","extra":[1,{"k":null}],)"
        R"("note":"n","parent_id":null,"tags":[],"a_rather_long_field_name":"x"}])",
        "[ {\n  \"id\" : \"h4\" ,\r\n\t\"lot\" : 2 , \"note\" : null , \"parent_id\" : 5 ,\n"
        "  \"quote\" : { \"venue\" : \"V\" , \"currency\" : \"HUF\" } , \"tags\" : [ \"t\" ]\n} ]",
    };
    return texts;
}

TEST(JsonReaderShortcuts, GoodTextsReadAsByTheGeneralSteps) {
    for (const std::string& text : good_texts()) {
        const std::string expected = with_general_steps(text);
        EXPECT_EQ(expected.rfind("ok ", 0), 0u) << expected;
        EXPECT_EQ(with_shortcuts(text), expected) << text;
    }
}

TEST(JsonReaderShortcuts, EveryDamageFailsOrReadsAsByTheGeneralSteps) {
    const std::string replacements[] = {" ", ",", ":", "\"", "}", "]", "{", "n", "x", "\\", "\x01", "\xFF", "\xC3"};
    std::size_t compared = 0;
    for (const std::string& good : good_texts()) {
        for (std::size_t at = 0; at <= good.size(); ++at) {
            for (const std::string& text : damaged_at(good, at, replacements)) {
                ASSERT_EQ(with_shortcuts(text), with_general_steps(text)) << text;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 5000u);
}

TEST(JsonReaderShortcuts, WholeNumbersAroundSixtyFourBits) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> whole;  // none: read as a float
        double approximately;
    };
    const Case cases[] = {
        {"7", 7u, 7},
        {"1234567890123456789", 1234567890123456789u, 0},
        {"9999999999999999999", 9999999999999999999u, 0},
        {"10000000000000000000", 10000000000000000000u, 0},
        {"18446744073709551615", 18446744073709551615u, 0},
        {"18446744073709551616", std::nullopt, 18446744073709551616.0},
        {"99999999999999999999", std::nullopt, 1e20},
        {"123456789012345678901234", std::nullopt, 1.2345678901234568e23},
    };
    for (const Case& c : cases) {
        auto value = parse(c.text);
        ASSERT_TRUE(value) << c.text;
        if (c.whole) {
            ASSERT_NE(value->as_unsigned(), nullptr) << c.text;
            EXPECT_EQ(*value->as_unsigned(), *c.whole) << c.text;
        } else {
            ASSERT_NE(value->as_float(), nullptr) << c.text;
            EXPECT_DOUBLE_EQ(*value->as_float(), c.approximately) << c.text;
        }
    }
    auto lowest = parse("-9223372036854775808");
    ASSERT_TRUE(lowest && lowest->as_signed());
    EXPECT_EQ(*lowest->as_signed(), std::numeric_limits<std::int64_t>::min());
    auto below = parse("-9223372036854775809");
    ASSERT_TRUE(below && below->as_float());
}

// read_body before the shortcut: a separate UTF-8 check, and a body that
// fails it read from its lossy text.
template <Codec C>
JsonResult<typename C::value_type> read_body_checked_first(std::string_view body, const C& codec) {
    if (is_valid_utf8(body)) return read_json(body, codec);
    return read_json(lossy_utf8(body), codec);
}

TEST(JsonBodyUtf8, ReadsAsCheckingTheWholeBodyFirst) {
    const std::string good =
        "[{\"id\":\"caf\xC3\xA9\",\"lot\":1,\"note\":\"\xE2\x82\xAC 5\",\"quote\":"
        "{\"venue\":\"\xF0\x9F\x98\x80\",\"currency\":\"RON\"},\"tags\":[\"\xC3\xA9t\xC3\xA9\"]}]";
    ASSERT_TRUE(read_body(good, holdings_codec()));
    // Bad UTF-8 in a key, in a value, in a skipped value and outside any
    // string; before, after or with no syntax or type error besides.
    const std::string bodies[] = {
        "[{\"id\":\"a\xFF\",\"lot\":1,\"quote\":{\"venue\":\"v\",\"currency\":\"EUR\"}}]",
        "[{\"i\xFF\":\"a\",\"lot\":1,\"quote\":{\"venue\":\"v\",\"currency\":\"EUR\"}}]",
        "[{\"id\":\"a\",\"lot\":1,\"skip\":[\"\xED\xA0\x80\"],\"quote\":{\"venue\":\"v\",\"currency\":\"EUR\"}}]",
        "[{\"id\":\"a\",\"lot\":1,\"quote\":{\"venue\":\"v\",\"currency\":\"EUR\"}}]\xC0\xAF",
        "[{\"id\":\"a\xE2\x82\",\"lot\":1,\"quote\":{\"venue\":\"v\",\"currency\":\"EUR\"}},]",
        "[{\"id\":\"a\",\"lot\":true,\"note\":\"\xF4\x90\x80\x80\"}]",
        "[{\"id\":\"a\",\"lot\":1 \"note\":\"\xF4\x90\x80\x80\"}]",
        "[{\"id\":\"\xFF\",\"lot\":-1}]",
        "[{\"id\":\"x\",\"lot\":1,\"quote\":{\"venue\":\"v\",\"currency\":\"EU\xFF\"}}]",
        "\xEF\xBB\xBF[]",
        "[\"\xF0\x9F\x98",
    };
    for (const std::string& body : bodies) {
        EXPECT_EQ(outcome(read_body(body, holdings_codec())), outcome(read_body_checked_first(body, holdings_codec())))
            << body;
    }
    // Every byte of the good body broken in the ways UTF-8 breaks.
    const std::string bytes[] = {"\x80", "\xBF", "\xC3", "\xE2", "\xF0", "\xFF", "\"", "\\"};
    for (std::size_t at = 0; at < good.size(); ++at) {
        for (const std::string& byte : bytes) {
            const std::string body = good.substr(0, at) + byte + good.substr(at + 1);
            ASSERT_EQ(outcome(read_body(body, holdings_codec())),
                      outcome(read_body_checked_first(body, holdings_codec())))
                << at;
        }
        const std::string cut = good.substr(0, at);
        ASSERT_EQ(outcome(read_body(cut, holdings_codec())), outcome(read_body_checked_first(cut, holdings_codec())))
            << at;
    }
}

// A codec that drops the failure of a wrong value and reads false instead:
// the read then succeeds after a failure, and the body still counts only as
// far as it is UTF-8.
struct FalseUnlessBool {
    using value_type = bool;
    JsonResult<bool> read(Input& in) const {
        auto value = in.read_bool();
        return value ? *value : false;
    }
    void write(Writer& out, bool value) const { out.boolean(value); }
    Value to_value(bool value) const { return Value(value); }
};

TEST(JsonBodyUtf8, AFailureADecoderDroppedStillGivesItsValue) {
    const auto codec = list_of(FalseUnlessBool{});
    auto read = read_body("[1,true,\"x\"]", codec);
    ASSERT_TRUE(read) << read.error().description;
    EXPECT_EQ(*read, (std::vector<bool>{false, true, false}));
    auto lossy = read_body("[1,\"\xFF\",true]", codec);
    ASSERT_TRUE(lossy) << lossy.error().description;
    EXPECT_EQ(*lossy, (std::vector<bool>{false, false, true}));
}

}  // namespace
}  // namespace norvex::json
