// The record rules on small test records: field kinds in both forms,
// duplicates, number kinds, enumerations, flattening, nesting and the exact
// bytes of both writers.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "json/currency.h"
#include "json/fields.h"
#include "json/reader.h"
#include "json/writer.h"

namespace norvex::json {
namespace {

// a: required text, b: optional text, c: defaulted count.
struct Sample {
    std::string a;
    std::optional<std::string> b;
    // A read that finds no c gives 0 and not this 7, so the initialiser lets a test tell the two
    // defaults apart.
    std::uint64_t c = 7;
};

// The order here decides three things: the order of written keys, the positions in the array form,
// and the count in "struct Sample with 3 elements". Giving usize for c is what makes its errors
// say "expected usize".
const Record<Sample>& sample_record() {
    static const Record<Sample> record("Sample", {
                                                     required("a", &Sample::a),
                                                     optional("b", &Sample::b),
                                                     defaulted("c", &Sample::c, usize),
                                                 });
    return record;
}

// Required text, optional-and-defaulted text, required text.
struct Gap {
    std::string first;
    std::optional<std::string> middle;
    std::string last;
};

// optional_defaulted differs from optional in the array form. Sample's optional b needs an
// element, if just null, so ["x"] fails there with length 1. Here middle may be missing, and the
// same text fails later, at last.
const Record<Gap>& gap_record() {
    static const Record<Gap> record("Gap", {
                                               required("first", &Gap::first),
                                               optional_defaulted("middle", &Gap::middle),
                                               required("last", &Gap::last),
                                           });
    return record;
}

enum class Coin : std::uint8_t { Eur, Ron };
// Must stay in the order of Coin, since a name's position gives the enumerator. The same order
// shows in the error text "expected `EUR` or `RON`".
constexpr std::array<std::string_view, 2> COIN_NAMES = {"EUR", "RON"};
// Serves both as the field codec in policy_record, where the bare name coin means this constant
// and not Policy::coin, and as the codec handed straight to read_json and from_json_value.
constexpr auto coin = enumeration<Coin>(COIN_NAMES);

struct Policy {
    std::string rate;
    Coin coin = Coin::Eur;
    bool deductible = false;
};

const Record<Policy>& policy_record() {
    static const Record<Policy> record("Policy", {
                                                     defaulted("rate", &Policy::rate),
                                                     defaulted("coin", &Policy::coin, coin),
                                                     defaulted("deductible", &Policy::deductible),
                                                 });
    return record;
}

struct Rule {
    std::string id;
    Policy policy;
};

// The policy has no key of its own: rate, coin and deductible are read from and written to the
// rule's own object, at the place where flattened stands, after id.
const Record<Rule>& rule_record() {
    static const Record<Rule> record("Rule", {
                                                 required("id", &Rule::id),
                                                 flattened(&Rule::policy, policy_record()),
                                             });
    return record;
}

// extra takes a value of any shape, so its content is really parsed and falls under the depth
// limit, unlike the content of an unknown key, which is skipped.
struct Holder {
    std::uint64_t count = 0;
    Value extra;
};

const Record<Holder>& holder_record() {
    static const Record<Holder> record("Holder", {
                                                     defaulted("count", &Holder::count),
                                                     defaulted("extra", &Holder::extra),
                                                 });
    return record;
}

// A three-state field: left out, chosen as none (null), or a text.
struct Choice {
    // The outer optional says whether the key was there, the inner one whether it held a text.
    // Left out is an empty outer optional, null is a filled outer one around an empty inner one.
    std::optional<std::optional<std::string>> group;
    std::optional<std::string> broker;
};

// broker comes first here although the struct declares group first. The array form follows this
// list, so ["b",null] gives broker "b" and group null. omit_if_absent leaves the key out when
// writing an absent field.
const Record<Choice>& choice_record() {
    static const Record<Choice> record("Choice", {
                                                     optional_defaulted("broker", &Choice::broker).omit_if_absent(),
                                                     present_if_key("group", &Choice::group).omit_if_absent(),
                                                 });
    return record;
}

// Returns a value, so it cannot use the ASSERT macros, which need a void function. An unexpected
// success is recorded as a failure and an empty error is handed back, since a successful result
// holds no error to return.
template <class T>
JsonError error_of(const JsonResult<T>& result) {
    EXPECT_FALSE(result.has_value());
    if (result.has_value()) return {};
    return result.error();
}

// The description without the " at line … column …" suffix.
std::string bare(const JsonError& error) {
    // Errors from a parsed value carry no place, so the search finds nothing and the description
    // is returned whole. That lets one expected text serve both ways of reading.
    const auto at = error.description.find(" at line ");
    return at == std::string::npos ? error.description : error.description.substr(0, at);
}

TEST(JsonRecord, ReadsObjectFormInAnyKeyOrderAndSkipsUnknownKeys) {
    // The third text puts unknown keys before and between the known ones. Their values, a nested
    // array, a string and a number with an exponent, must be passed over completely for the next
    // key to be found.
    for (const char* text : {R"({"a":"x","b":"y","c":3})", R"({"c":3,"b":"y","a":"x"})",
                             R"({"z":[1,{"q":[null,true]}],"a":"x","w":"s","b":"y","v":-1.5e3,"c":3})"}) {
        auto sample = sample_record().read_json(text);
        ASSERT_TRUE(sample) << text << ": " << sample.error().description;
        EXPECT_EQ(sample->a, "x");
        EXPECT_EQ(sample->b, "y");
        EXPECT_EQ(sample->c, 3u);
    }
    auto defaults = sample_record().read_json(R"({"a":"x"})");
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->b, std::nullopt);
    EXPECT_EQ(defaults->c, 0u);  // the type's default, not the member initialiser
}

TEST(JsonRecord, FailuresFromText) {
    struct Case {
        const char* text;
        ErrorKind kind;
        const char* description;
    };
    // The kind tells how far a value got. For usize, -1 is a whole number out of range and so an
    // invalid value, while 1.0, 1e3 and -0 count as floating point and so have the wrong type.
    // 18446744073709551616 is one above the largest 64-bit number and turns into a float as well;
    // 1e999 does not even fit a float and is a syntax error. The repeated "b":null shows that a
    // key counts as seen even when its value is null.
    const Case cases[] = {
        {R"({"a":5})", ErrorKind::InvalidType, "invalid type: integer `5`, expected a string"},
        {R"({"a":null})", ErrorKind::InvalidType, "invalid type: null, expected a string"},
        {R"({"b":"y"})", ErrorKind::MissingField, "missing field `a`"},
        {R"({"a":"x","a":"x"})", ErrorKind::DuplicateField, "duplicate field `a`"},
        {R"({"b":null,"a":"x","b":null})", ErrorKind::DuplicateField, "duplicate field `b`"},
        {R"({"a":"x","c":null})", ErrorKind::InvalidType, "invalid type: null, expected usize"},
        {R"({"a":"x","c":-1})", ErrorKind::InvalidValue, "invalid value: integer `-1`, expected usize"},
        {R"({"a":"x","c":1.0})", ErrorKind::InvalidType, "invalid type: floating point `1.0`, expected usize"},
        {R"({"a":"x","c":1e3})", ErrorKind::InvalidType, "invalid type: floating point `1000.0`, expected usize"},
        {R"({"a":"x","c":18446744073709551616})", ErrorKind::InvalidType,
         "invalid type: floating point `1.8446744073709552e19`, expected usize"},
        {R"({"a":"x","c":"5"})", ErrorKind::InvalidType, "invalid type: string \"5\", expected usize"},
        {R"({"a":"x","c":-0})", ErrorKind::InvalidType, "invalid type: floating point `-0.0`, expected usize"},
        {R"({"z":[1,2,],"a":"x"})", ErrorKind::Syntax, "trailing comma"},
        {R"({"z":{"k" 1},"a":"x"})", ErrorKind::Syntax, "expected `:`"},
        {R"(["x"])", ErrorKind::InvalidLength, "invalid length 1, expected struct Sample with 3 elements"},
        {R"(["x",null,1,2])", ErrorKind::Syntax, "trailing characters"},
        {R"(["x",null,1,])", ErrorKind::Syntax, "trailing comma"},
        {R"("x")", ErrorKind::InvalidType, "invalid type: string \"x\", expected struct Sample"},
        {"null", ErrorKind::InvalidType, "invalid type: null, expected struct Sample"},
        {R"({"a":"x"} {"a":"x"})", ErrorKind::Syntax, "trailing characters"},
        {"", ErrorKind::Syntax, "EOF while parsing a value"},
        {"  \n ", ErrorKind::Syntax, "EOF while parsing a value"},
        {"{\"a\":\"x\ty\"}", ErrorKind::Syntax, "control character (\\u0000-\\u001F) found while parsing a string"},
        {R"({"a":"\ud800"})", ErrorKind::Syntax, "lone leading surrogate in hex escape"},
        {R"({"a":"\q"})", ErrorKind::Syntax, "invalid escape"},
        {"{\"a\":\"\xC3\x28\"}", ErrorKind::Syntax, "invalid unicode code point"},
        {R"({"a":"x",})", ErrorKind::Syntax, "trailing comma"},
        {R"({"a":01})", ErrorKind::Syntax, "invalid number"},
        {R"({"a":"x","c":1e999})", ErrorKind::Syntax, "number out of range"},
    };
    for (const auto& c : cases) {
        const JsonError error = error_of(sample_record().read_json(c.text));
        EXPECT_EQ(error.kind, c.kind) << c.text;
        EXPECT_EQ(bare(error), c.description) << c.text;
        // Reading from text gives a place for each of these failures, even for the empty text.
        EXPECT_TRUE(error.located()) << c.text;
    }
}

TEST(JsonRecord, ErrorsTellLineAndColumn) {
    const JsonError error = error_of(sample_record().read_json("{\n  \"a\": 5\n}"));
    // Lines and columns count from 1, and the column starts again after a line break. In the
    // second line two spaces, "a", the colon and a space take columns 1 to 7, which puts the 5 at
    // column 8.
    EXPECT_EQ(error.line, 2u);
    EXPECT_EQ(error.column, 8u);
    EXPECT_EQ(error.description, "invalid type: integer `5`, expected a string at line 2 column 8");
}

TEST(JsonRecord, ArrayForm) {
    // b needs its null here, but c is defaulted and may be missing at the end of the array.
    auto short_form = sample_record().read_json(R"(["x",null])");
    ASSERT_TRUE(short_form);
    EXPECT_EQ(short_form->b, std::nullopt);
    EXPECT_EQ(short_form->c, 0u);

    auto full = sample_record().read_json(R"(["x","y",9])");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->c, 9u);

    // A defaulted field passed over counts in the position.
    const JsonError gap = error_of(gap_record().read_json(R"(["x"])"));
    // "x" fills position 0, middle is passed over at position 1, and last finds nothing at
    // position 2, hence length 2 although the text has one element.
    EXPECT_EQ(gap.kind, ErrorKind::InvalidLength);
    EXPECT_EQ(bare(gap), "invalid length 2, expected struct Gap with 3 elements");

    // From a value, too many elements is an invalid length of the whole array.
    auto value = parse(R"(["x",null,1,2])");
    ASSERT_TRUE(value);
    const JsonError longer = error_of(sample_record().from_json_value(std::move(*value)));
    EXPECT_EQ(longer.kind, ErrorKind::InvalidLength);
    EXPECT_EQ(longer.description, "invalid length 4, expected fewer elements in array");
    // A parsed value no longer knows where in the text it stood, so its errors have no line or
    // column.
    EXPECT_FALSE(longer.located());
}

TEST(JsonRecord, DuplicateKeysFailFromTextButNotFromAParsedValue) {
    const char* text = R"({"a":"first","a":"second"})";
    EXPECT_EQ(error_of(sample_record().read_json(text)).kind, ErrorKind::DuplicateField);
    auto value = parse(text);
    ASSERT_TRUE(value);
    // Parsing has already merged the two keys into one with the later value. When the record reads
    // the object no duplicate is left to notice, so a caller who must refuse repeated keys has to
    // read from text.
    ASSERT_EQ(value->as_object()->size(), 1u);
    auto sample = sample_record().from_json_value(std::move(*value));
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->a, "second");
}

TEST(JsonRecord, ReadsFromAValue) {
    Object object;
    // The largest unsigned 64-bit number must come through exactly, which it would not do by way
    // of a float. c is inserted before a, so the order of keys in the object does not matter
    // either.
    object.insert("c", Value(std::uint64_t{18446744073709551615u}));
    object.insert("a", Value("x"));
    auto sample = sample_record().from_json_value(Value(std::move(object)));
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->c, 18446744073709551615u);
    EXPECT_EQ(error_of(sample_record().from_json_value(Value())).description,
              "invalid type: null, expected struct Sample");
    // The whole description is compared here, without bare, which also checks that no " at line"
    // suffix is added.
    EXPECT_EQ(error_of(sample_record().from_json_value(*parse(R"({"a":5})"))).description,
              "invalid type: integer `5`, expected a string");
}

TEST(JsonRecord, TrailingWhitespaceReads) {
    EXPECT_TRUE(sample_record().read_json(" {\"a\":\"x\"}\n"));
    // Whitespace after the record is accepted up to the end of the text, however long the run.
    // Anything else there is "trailing characters", as FailuresFromText checks with a second
    // object.
    EXPECT_TRUE(sample_record().read_json("{\"a\":\"x\"}" + std::string(200, ' ')));
}

TEST(JsonRecord, ThreeStateFieldKeepsNullApartFromLeftOut) {
    struct Case {
        const char* text;
        const char* written;
    };
    // Reading and writing back shows the state that was kept. The null of broker becomes absent
    // and is dropped, while the null of group is written again. An array that ends before group
    // leaves it out, just like an object without the key.
    const Case cases[] = {
        {"{}", "{}"},
        {R"({"group":null,"broker":null})", R"({"group":null})"},
        {R"({"group":"g"})", R"({"group":"g"})"},
        {R"(["b",null])", R"({"broker":"b","group":null})"},
        {R"(["b"])", R"({"broker":"b"})"},
    };
    for (const auto& c : cases) {
        auto choice = choice_record().read_json(c.text);
        ASSERT_TRUE(choice) << c.text;
        EXPECT_EQ(choice_record().write_json(*choice), c.written) << c.text;
    }
    // Keeping null apart does not loosen the type: a number is still refused.
    EXPECT_EQ(error_of(choice_record().read_json(R"({"group":5})")).kind, ErrorKind::InvalidType);
}

TEST(JsonEnumeration, Forms) {
    EXPECT_EQ(*read_json(R"("EUR")", coin), Coin::Eur);
    EXPECT_EQ(*read_json(R"( { "RON" : null } )", coin), Coin::Ron);

    struct Case {
        const char* text;
        // Chooses between reading the text directly and parsing it first. The two can fail
        // differently on the same input: with two keys the text reader has taken "EUR" and its
        // null and then wants the closing brace, while the value is refused for not having a
        // single key. A bare 0 is a syntax error from text and a wrong type from a value.
        bool from_value;
        ErrorKind kind;
        const char* description;
    };
    const Case cases[] = {
        {R"("eur")", false, ErrorKind::UnknownVariant, "unknown variant `eur`, expected `EUR` or `RON`"},
        {R"("eur")", true, ErrorKind::UnknownVariant, "unknown variant `eur`, expected `EUR` or `RON`"},
        {R"({"EUR":1})", false, ErrorKind::InvalidType, "invalid type: integer `1`, expected unit"},
        {R"({"EUR":null,"RON":null})", false, ErrorKind::Syntax, "expected `}`"},
        {"0", false, ErrorKind::Syntax, "expected value"},
        {"{}", true, ErrorKind::InvalidValue, "invalid value: map, expected map with a single key"},
        {R"({"EUR":null,"RON":null})", true, ErrorKind::InvalidValue,
         "invalid value: map, expected map with a single key"},
        {R"({"EUR":{}})", true, ErrorKind::InvalidType, "invalid type: map, expected unit"},
        {"0", true, ErrorKind::InvalidType, "invalid type: integer `0`, expected string or map"},
    };
    for (const auto& c : cases) {
        const JsonError error =
            c.from_value ? error_of(from_json_value(*parse(c.text), coin)) : error_of(read_json(c.text, coin));
        EXPECT_EQ(error.kind, c.kind) << c.text;
        EXPECT_EQ(bare(error), c.description) << c.text;
    }
}

TEST(JsonEnumeration, Currency) {
    EXPECT_EQ(*read_currency_json(R"("HUF")"), format::Currency::HUF);
    EXPECT_EQ(*read_currency_json(R"({"HUF":null})"), format::Currency::HUF);
    EXPECT_EQ(*currency_from_json_value(*parse(R"({"CHF":null})")), format::Currency::CHF);
    // Six names are listed after "expected one of", whereas the two of Coin are joined with "or".
    EXPECT_EQ(bare(error_of(read_currency_json(R"("huf")"))),
              "unknown variant `huf`, expected one of `EUR`, `RON`, `USD`, `GBP`, `CHF`, `HUF`");
    EXPECT_EQ(error_of(read_currency_json(R"("XYZ")")).kind, ErrorKind::UnknownVariant);
    // Unlike the enumeration codec, which calls a bare number in the text a syntax error, the
    // currency reader reports a wrong type here.
    EXPECT_EQ(bare(error_of(read_currency_json("5"))), "invalid type: integer `5`, expected string or map");
    EXPECT_EQ(error_of(currency_from_json_value(Value(5))).kind, ErrorKind::InvalidType);
    EXPECT_EQ(to_compact(currency_to_json_value(format::Currency::HUF)), R"("HUF")");

    Writer out;
    out.begin_object();
    // Writes key and value into the object already open on the writer. The comma before the second
    // field comes from the writer, not from the caller.
    write_field_currency(out, "filing", format::Currency::RON);
    write_field_currency(out, "quote", format::Currency::USD);
    out.end_object();
    EXPECT_EQ(out.text(), R"({"filing":"RON","quote":"USD"})");
    Object object;
    value_field_currency(object, "currency", format::Currency::GBP);
    EXPECT_EQ(to_compact(Value(object)), R"({"currency":"GBP"})");
}

TEST(JsonFlattened, InnerKeysStandAmongOuterKeys) {
    auto rule = rule_record().read_json(R"({"rate":"15","x":[1],"id":"b1","coin":{"RON":{}},"deductible":true})");
    ASSERT_TRUE(rule) << rule.error().description;
    EXPECT_EQ(rule->id, "b1");
    EXPECT_EQ(rule->policy.rate, "15");
    EXPECT_EQ(rule->policy.coin, Coin::Ron);
    EXPECT_TRUE(rule->policy.deductible);
    // The coin was read from its object form but is written as a plain name, and the unknown x is
    // gone, so writing gives the standard form and not the text that was read.
    EXPECT_EQ(rule_record().write_json(*rule), R"({"id":"b1","rate":"15","coin":"RON","deductible":true})");

    // The same one-key object with an empty object fails when read directly.
    EXPECT_EQ(bare(error_of(from_json_value(*parse(R"({"RON":{}})"), coin))), "invalid type: map, expected unit");

    struct Case {
        const char* text;
        ErrorKind kind;
        const char* description;
    };
    // The last row holds just what id would need, yet it fails by its type: a record with
    // flattened fields takes an object and has no array form.
    const Case cases[] = {
        // A missing own key is reported before a fault of the flattened keys.
        {R"({"rate":15})", ErrorKind::MissingField, "missing field `id`"},
        {R"({"id":"b","rate":15})", ErrorKind::InvalidType, "invalid type: integer `15`, expected a string"},
        {R"({"id":"b","rate":"1","rate":"1"})", ErrorKind::DuplicateField, "duplicate field `rate`"},
        {R"({"id":"b","coin":"USD"})", ErrorKind::UnknownVariant, "unknown variant `USD`, expected `EUR` or `RON`"},
        {R"(["b"])", ErrorKind::InvalidType, "invalid type: sequence, expected struct Rule"},
    };
    for (const auto& c : cases) {
        const JsonError error = error_of(rule_record().read_json(c.text));
        EXPECT_EQ(error.kind, c.kind) << c.text;
        EXPECT_EQ(bare(error), c.description) << c.text;
    }
}

TEST(JsonNesting, DepthLimitAndSkippedValues) {
    // Builds balanced empty arrays, so nested(2) is [[]]. 127 levels are the most that parse
    // accepts, and 128 are refused.
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parse(nested(127)));
    const JsonError too_deep = error_of(parse(nested(128)));
    EXPECT_EQ(too_deep.kind, ErrorKind::Syntax);
    EXPECT_EQ(bare(too_deep), "recursion limit exceeded");

    // The record's own object is the first level.
    EXPECT_TRUE(holder_record().read_json(R"({"extra":)" + nested(126) + "}"));
    EXPECT_EQ(bare(error_of(holder_record().read_json(R"({"extra":)" + nested(127) + "}"))),
              "recursion limit exceeded");

    // An enumeration's object form counts as a level.
    for (const std::size_t arrays : {126u, 127u}) {
        const std::string text = std::string(arrays, '[') + R"({"EUR":null})" + std::string(arrays, ']');
        Reader reader(text);
        // Steps into the arrays by hand until the reader stands before the innermost value. With
        // 126 arrays the enumeration's object is level 127 and reads, with 127 it would be level
        // 128. The closing brackets are left unread, as coin.read takes just its own value.
        for (std::size_t i = 0; i < arrays; ++i) {
            ASSERT_TRUE(reader.begin_array());
            ASSERT_TRUE(reader.next_element());
        }
        EXPECT_EQ(coin.read(reader).has_value(), arrays == 126u);
    }
    // A million levels inside an unknown key are skipped without recursion.
    const std::string deep = R"({"a":"x","unknown":)" + nested(1000000) + "}";
    auto skipped = sample_record().read_json(deep);
    ASSERT_TRUE(skipped) << skipped.error().description;
    EXPECT_EQ(skipped->a, "x");
    // … and as a value they fail cleanly.
    EXPECT_EQ(bare(error_of(parse(nested(1000000)))), "recursion limit exceeded");
    // Skipping still has to notice that the text ends before the brackets are closed.
    const std::string unclosed = R"({"a":"x","unknown":)" + std::string(1000000, '[');
    EXPECT_EQ(error_of(sample_record().read_json(unclosed)).kind, ErrorKind::Syntax);
}

TEST(JsonValue, NumberKindsAndKeyOrder) {
    // Whole numbers keep an integer kind as long as 64 bits hold them: up to 18446744073709551615
    // unsigned, down to -9223372036854775808 signed. One step beyond either end gives a float, and
    // so does a fraction, an exponent or -0.
    auto value = parse(R"({"u":5,"f":5.0,"z":-0,"n":-5,"big":18446744073709551616,"min":-9223372036854775808,)"
                       R"("below":-9223372036854775809,"e":1e3,"u":7})");
    ASSERT_TRUE(value);
    const Object& object = *value->as_object();
    EXPECT_EQ(*object.find("u")->as_unsigned(), 7u);
    EXPECT_TRUE(object.find("f")->is_float());
    EXPECT_TRUE(object.find("z")->is_float());
    // Tests the sign bit because -0.0 compares equal to 0.0, so a plain comparison would not
    // notice a lost sign.
    EXPECT_TRUE(std::signbit(*object.find("z")->as_float()));
    EXPECT_EQ(*object.find("n")->as_signed(), -5);
    EXPECT_TRUE(object.find("big")->is_float());
    EXPECT_EQ(*object.find("min")->as_signed(), INT64_MIN);
    EXPECT_TRUE(object.find("below")->is_float());
    EXPECT_TRUE(object.find("e")->is_float());
    // Equality looks at the kind as well as the amount.
    EXPECT_FALSE(Value(5) == Value(5.0));
    // The repeated "u" kept its first place with the later value.
    EXPECT_EQ(object.at_index(0).key, "u");
    // A whole float is written with .0, as in 5.0 and 1000.0, so it reads back as a float and not
    // as an integer.
    EXPECT_EQ(to_compact(*value),
              R"({"u":7,"f":5.0,"z":-0.0,"n":-5,"big":1.8446744073709552e19,"min":-9223372036854775808,)"
              R"("below":-9.223372036854776e18,"e":1000.0})");
}

TEST(JsonValue, LargeObjectsKeepOrderAndFindKeys) {
    Object object;
    for (int i = 0; i < 1000; ++i) object.insert("k" + std::to_string(i), Value(i));
    // Inserting a key that is already there replaces its value in place: the size stays 1000 and
    // k500 stays at index 500.
    object.insert("k500", Value("again"));
    ASSERT_EQ(object.size(), 1000u);
    EXPECT_EQ(object.at_index(500).key, "k500");
    EXPECT_EQ(*object.find("k500")->as_string(), "again");
    EXPECT_EQ(*object.find("k999")->as_unsigned(), 999u);
    EXPECT_EQ(object.find("k1000"), nullptr);
    // Erasing closes the gap and keeps the order, so k1 moves to index 0 and k999 from 999 to 998.
    // Finding k999 afterwards checks that lookup by key follows the shift.
    EXPECT_TRUE(object.erase("k0"));
    EXPECT_EQ(object.at_index(0).key, "k1");
    EXPECT_EQ(*object.find("k999")->as_unsigned(), 999u);
}

TEST(JsonWriter, ExactCompactAndPrettyBytes) {
    const Sample sample{"x", std::nullopt, 0};
    EXPECT_EQ(sample_record().write_json(sample), R"({"a":"x","b":null,"c":0})");
    EXPECT_EQ(sample_record().write_pretty(sample), "{\n  \"a\": \"x\",\n  \"b\": null,\n  \"c\": 0\n}");
    // The record can be written directly or by way of a value, and both must give the same bytes.
    EXPECT_EQ(to_compact(sample_record().to_value(sample)), sample_record().write_json(sample));

    auto nested = parse(R"({"list":[1,[],{}],"empty":{},"o":{"k":[true]}})");
    ASSERT_TRUE(nested);
    // Each level indents by two spaces, but empty arrays and objects stay on one line as [] and
    // {}, at the top level too.
    EXPECT_EQ(to_pretty(*nested),
              "{\n"
              "  \"list\": [\n"
              "    1,\n"
              "    [],\n"
              "    {}\n"
              "  ],\n"
              "  \"empty\": {},\n"
              "  \"o\": {\n"
              "    \"k\": [\n"
              "      true\n"
              "    ]\n"
              "  }\n"
              "}");
    EXPECT_EQ(to_pretty(Value(Array{})), "[]");

    Writer out;
    out.string(std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\xC3\xA9", 16));
    EXPECT_EQ(out.text(), "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\"");
}

TEST(JsonWriter, EscapedTextsReadBack) {
    // The 30 counts bytes, not characters: the euro sign takes three and the emoji four. It has to
    // be adjusted when the text changes.
    const std::string original("tab\there \"quoted\" \\ \x01 \xE2\x82\xAC \xF0\x9F\x98\x80", 30);
    auto back = read_json(write_json(text, original), text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, original);
    EXPECT_EQ(*read_json(R"("\u00e9\ud83d\ude00\/")", text), "\xC3\xA9\xF0\x9F\x98\x80/");
}

}  // namespace
}  // namespace norvex::json
