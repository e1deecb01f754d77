// Arbitrary bytes into the JSON reader: as a dynamic value, as a small record
// with a flattened part and an unknown key skipped, and back through the
// writers. Nothing may crash, recurse without bound or grow without bound;
// a value that reads must write and read back to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/body.h"
#include "json/currency.h"
#include "json/fields.h"

namespace {

using namespace norvex;

struct Inner {
    std::string rate;
    format::Currency currency = format::Currency::EUR;
};

// Each field takes a different path through the record reader: a plain string, a small integer
// that may be absent, a list, a free-form value and a nested record.
struct Outer {
    std::string id;
    std::optional<std::uint8_t> version;
    std::vector<std::int64_t> numbers;
    std::optional<json::Value> extra;
    Inner inner;
};

struct Plain {
    std::string a;
    std::optional<std::string> b;
    std::uint64_t c = 0;
    // The vector is what lets Plain contain itself: it may be declared while Plain is still
    // incomplete, which an optional of Plain itself may not.
    std::optional<std::vector<Plain>> children;
};

const json::Record<Inner>& inner_record() {
    static const json::Record<Inner> record("Inner", {
                                                         json::defaulted("rate", &Inner::rate),
                                                         json::defaulted("currency", &Inner::currency),
                                                     });
    return record;
}

// The static is built on the first call and shared by later ones. Building it calls
// inner_record(), so that record is finished first and outlives this one. Flattening puts rate and
// currency beside id in the same object, not under a key of their own.
const json::Record<Outer>& outer_record() {
    static const json::Record<Outer> record("Outer", {
                                                         json::required("id", &Outer::id),
                                                         json::optional("version", &Outer::version),
                                                         json::defaulted("numbers", &Outer::numbers),
                                                         json::optional_defaulted("extra", &Outer::extra),
                                                         json::flattened(&Outer::inner, inner_record()),
                                                     });
    return record;
}

// Nested through a list, so nesting of records is exercised too.
struct PlainCodec;
// Declared ahead because the two need each other: PlainCodec calls this function, and its
// definition needs PlainCodec complete.
const json::Record<Plain>& plain_record();

struct PlainCodec {
    using value_type = Plain;
    // The record is looked up at call time, not stored in the codec: plain_record() creates a
    // PlainCodec while its own static is still being initialised, and calling back into it then
    // would be undefined behaviour.
    json::JsonResult<Plain> read(json::Input& in) const { return plain_record().read(in); }
    void write(json::Writer& out, const Plain& value) const { plain_record().write(out, value); }
    json::Value to_value(const Plain& value) const { return plain_record().to_value(value); }
};

const json::Record<Plain>& plain_record() {
    static const json::Record<Plain> record(
        "Plain", {
                     json::required("a", &Plain::a),
                     json::optional("b", &Plain::b),
                     json::defaulted("c", &Plain::c),
                     json::optional_defaulted("children", &Plain::children, json::list_of(PlainCodec{})),
                 });
    return record;
}

// Unlike assert, this still fires in builds with NDEBUG, and the fuzzer records the abort as a
// crash with its input.
void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // json::parse below gets the raw bytes; the typed readers get this repaired copy.
    const std::string text = json::lossy_utf8(bytes);

    if (auto value = json::parse(bytes)) {
        const std::string compact = json::to_compact(*value);
        auto again = json::parse(compact);
        check(again.has_value() && *again == *value);
        // Equal values must also give identical text, which catches a difference that == would
        // overlook.
        check(json::to_compact(*again) == compact);
        // This comparison must stay above the std::move, which gives up *value.
        auto pretty = json::parse(json::to_pretty(*value));
        check(pretty.has_value() && *pretty == *value);
        (void)json::from_json_value(std::move(*value), outer_record());
    }

    if (auto outer = outer_record().read_json(text)) {
        auto back = outer_record().read_json(outer_record().write_json(*outer));
        check(back.has_value());
        // Outer has no operator==, so the two records are compared through their written text.
        check(outer_record().write_json(*back) == outer_record().write_json(*outer));
    }

    if (auto plain = plain_record().read_json(text)) {
        const std::string written = plain_record().write_json(*plain);
        // Writing directly and writing by way of a json::Value must agree to the byte, children
        // included.
        check(json::to_compact(plain_record().to_value(*plain)) == written);
        auto back = plain_record().from_json_value(plain_record().to_value(*plain));
        check(back.has_value() && plain_record().write_json(*back) == written);
    }
    (void)json::read_json(text, json::list_of(json::currency));
    return 0;
}
