// The 10 MB instrument answer of json_bench.cpp read into the same records
// by the peers: simdjson On-Demand, and RapidJSON's DOM then records; next
// to them, in the same run, our own read_body. The peers check far less than
// read_body does (no duplicate or missing keys, no unknown-key rules, no
// error positions), so they bound what the typed reader can reach.

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <string>
#include <string_view>
#include <vector>

#include "json/body.h"
#include "json_instruments.h"
#include "money/format.h"

namespace {

using namespace norvex;
using bench::Instrument;
using bench::Listing;

// Finds the currency by comparing `code` with each entry's text in turn, ignoring no difference of
// case or spacing. `out` is written on a match alone, so after a false return it still holds what
// the caller had there.
bool currency_of(std::string_view code, format::Currency& out) {
    for (format::Currency currency : format::ALL_CURRENCIES) {
        if (format::currency_code(currency) == code) {
            out = currency;
            return true;
        }
    }
    return false;
}

// ---- simdjson On-Demand -----------------------------------------------------

using simdjson::ondemand::value;

// simdjson's `get` returns an error code, and zero means success, so a true condition here is a
// failure: a value that is not a string or has a bad escape.
bool text_of(value v, std::string& out) {
    std::string_view text;
    if (v.get_string().get(text)) return false;
    // The view points into the parser's own string buffer, which the next `iterate` reuses, so the
    // record needs its own copy of the text.
    out.assign(text);
    return true;
}

// T comes from the member passed in: a string member takes the text branch, and any other type is
// read as an unsigned 64-bit number. Null is tested first because it is a permitted value here,
// while the typed getters would report it as an error.
template <class T>
bool optional_text_of(value v, std::optional<T>& out) {
    bool null = false;
    if (v.is_null().get(null)) return false;
    if (null) {
        out.reset();
        return true;
    }
    if constexpr (std::is_same_v<T, std::string>) {
        // The optional is filled before the read, so a failed read leaves it holding an empty
        // string. The callers drop the whole record on false, so that state is not used.
        out.emplace();
        return text_of(v, *out);
    } else {
        std::uint64_t number = 0;
        if (v.get_uint64().get(number)) return false;
        out = number;
        return true;
    }
}

// Reads the nested object to its end while the outer object's loop waits on this field, as
// On-Demand moves through the text once, forwards. Keys other than the three are passed over, and
// a missing one leaves its member as it was.
bool read_listing(value v, Listing& out) {
    simdjson::ondemand::object object;
    if (v.get_object().get(object)) return false;
    for (auto field : object) {
        std::string_view key;
        if (field.unescaped_key().get(key)) return false;
        if (key == "ticker") {
            if (!text_of(field.value(), out.ticker)) return false;
        } else if (key == "exchange") {
            if (!text_of(field.value(), out.exchange)) return false;
        } else if (key == "currency") {
            std::string_view code;
            // The code is compared straight from the parser's buffer with no copy made. A value
            // that is not a string and a code outside ALL_CURRENCIES both refuse the listing.
            if (field.value().get_string().get(code) || !currency_of(code, out.currency)) return false;
        }
    }
    return true;
}

// Fills one record in the order the keys arrive, converting each value as the walk reaches it,
// with no tree built in between. On false the record may be half filled, and the caller must not
// use it.
bool read_instrument(value v, Instrument& out) {
    simdjson::ondemand::object object;
    if (v.get_object().get(object)) return false;
    for (auto field : object) {
        std::string_view key;
        if (field.unescaped_key().get(key)) return false;
        value item = field.value();
        // Stays true for a key that no branch knows; its value is left unread, and simdjson skips
        // it when the loop moves on.
        bool ok = true;
        if (key == "id") {
            ok = text_of(item, out.id);
        } else if (key == "account_id") {
            // The negation turns simdjson's error code into success: `get` gives zero when the
            // number was read, so `ok` becomes true.
            ok = !item.get_uint64().get(out.account_id);
        } else if (key == "listing") {
            ok = read_listing(item, out.listing);
        } else if (key == "isin") {
            ok = optional_text_of(item, out.isin);
        } else if (key == "asset_type") {
            ok = text_of(item, out.asset_type);
        } else if (key == "name_encrypted") {
            ok = text_of(item, out.name_encrypted);
        } else if (key == "preferred_price") {
            ok = text_of(item, out.preferred_price);
        } else if (key == "details_revision") {
            ok = !item.get_uint64().get(out.details_revision);
        } else if (key == "price_feed_revision") {
            ok = !item.get_uint64().get(out.price_feed_revision);
        } else if (key == "price_feed_encrypted") {
            ok = optional_text_of(item, out.price_feed_encrypted);
        } else if (key == "current_price_history_id") {
            ok = optional_text_of(item, out.current_price_history_id);
        } else if (key == "current_price") {
            ok = optional_text_of(item, out.current_price);
        } else if (key == "current_price_quoted_on") {
            ok = optional_text_of(item, out.current_price_quoted_on);
        } else if (key == "current_price_provider") {
            ok = optional_text_of(item, out.current_price_provider);
        } else if (key == "archived") {
            ok = !item.get_bool().get(out.archived);
        } else if (key == "tags") {
            simdjson::ondemand::array tags;
            ok = !item.get_array().get(tags);
            for (auto tag : tags) {
                std::string_view text;
                if (!ok || tag.get_string().get(text)) return false;
                // Tags are appended, not replaced, so the record has to arrive with an empty list,
                // as a newly emplaced one does.
                out.tags.emplace_back(text);
            }
        }
        if (!ok) return false;
    }
    return true;
}

void BM_SimdjsonOnDemandInstruments(benchmark::State& state) {
    const std::string body = bench::instrument_array(bench::ANSWER_BYTES);
    // simdjson may read a little past the end of the text, so it needs spare bytes there. That
    // padded copy is made once, outside the timed loop.
    const simdjson::padded_string padded(body);
    // One parser serves all iterations, so its buffers are allocated in the first and reused after
    // that.
    simdjson::ondemand::parser parser;
    for (auto _ : state) {
        std::vector<Instrument> instruments;
        simdjson::ondemand::document document;
        simdjson::ondemand::array array;
        // `iterate` indexes the text and checks its UTF-8, but values are parsed only when
        // reached. Malformed content further in therefore shows up as a refused record below.
        if (parser.iterate(padded).get(document) || document.get_array().get(array)) {
            state.SkipWithError("simdjson refused the answer");
            return;
        }
        for (auto element : array) {
            // The record is built in place in the vector. The reference holds only until the next
            // `emplace_back`, which may move the records.
            Instrument& instrument = instruments.emplace_back();
            value v;
            if (element.get(v) || !read_instrument(v, instrument)) {
                state.SkipWithError("simdjson refused a record");
                return;
            }
        }
        benchmark::DoNotOptimize(instruments.data());
    }
    // Counts the JSON without its padding, so that the three rates compare: 50 iterations over a
    // body of 10,000,000 bytes count as 500,000,000.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_SimdjsonOnDemandInstruments)->Unit(benchmark::kMillisecond);

// ---- RapidJSON DOM ----------------------------------------------------------

using rapidjson::Value;

bool text_of(const Value& v, std::string& out) {
    if (!v.IsString()) return false;
    // Passing the length keeps text that contains an escaped NUL whole.
    out.assign(v.GetString(), v.GetStringLength());
    return true;
}

bool optional_of(const Value& v, std::optional<std::string>& out) {
    // Null leaves `out` untouched, which means empty for the newly made records passed here.
    if (v.IsNull()) return true;
    return text_of(v, out.emplace());
}

bool unsigned_of(const Value& v, std::uint64_t& out) {
    // Refuses negative numbers and fractions: -1 and 1.5 both return false, 42 passes.
    if (!v.IsUint64()) return false;
    out = v.GetUint64();
    return true;
}

// Same branches as the On-Demand reader, but over a tree already parsed. RapidJSON's getters
// assert the type instead of returning an error, hence the type checks before them.
bool read_instrument(const Value& v, Instrument& out) {
    if (!v.IsObject()) return false;
    for (const auto& member : v.GetObject()) {
        const std::string_view key(member.name.GetString(), member.name.GetStringLength());
        const Value& item = member.value;
        bool ok = true;
        if (key == "id") {
            ok = text_of(item, out.id);
        } else if (key == "account_id") {
            ok = unsigned_of(item, out.account_id);
        } else if (key == "listing") {
            ok = item.IsObject();
            for (const auto& field : item.GetObject()) {
                const std::string_view name(field.name.GetString(), field.name.GetStringLength());
                // Once `ok` is false, `ok &&` keeps it false and skips the later reads, so a good
                // field cannot hide an earlier bad one.
                if (name == "ticker") ok = ok && text_of(field.value, out.listing.ticker);
                if (name == "exchange") ok = ok && text_of(field.value, out.listing.exchange);
                if (name == "currency") {
                    ok = ok && field.value.IsString() &&
                         currency_of(std::string_view(field.value.GetString(), field.value.GetStringLength()),
                                     out.listing.currency);
                }
            }
        } else if (key == "isin") {
            ok = optional_of(item, out.isin);
        } else if (key == "asset_type") {
            ok = text_of(item, out.asset_type);
        } else if (key == "name_encrypted") {
            ok = text_of(item, out.name_encrypted);
        } else if (key == "preferred_price") {
            ok = text_of(item, out.preferred_price);
        } else if (key == "details_revision") {
            ok = unsigned_of(item, out.details_revision);
        } else if (key == "price_feed_revision") {
            ok = unsigned_of(item, out.price_feed_revision);
        } else if (key == "price_feed_encrypted") {
            ok = optional_of(item, out.price_feed_encrypted);
        } else if (key == "current_price_history_id") {
            if (!item.IsNull()) ok = unsigned_of(item, out.current_price_history_id.emplace());
        } else if (key == "current_price") {
            ok = optional_of(item, out.current_price);
        } else if (key == "current_price_quoted_on") {
            ok = optional_of(item, out.current_price_quoted_on);
        } else if (key == "current_price_provider") {
            ok = optional_of(item, out.current_price_provider);
        } else if (key == "archived") {
            ok = item.IsBool();
            if (ok) out.archived = item.GetBool();
        } else if (key == "tags") {
            ok = item.IsArray();
            for (const auto& tag : item.GetArray()) {
                if (!ok || !tag.IsString()) return false;
                out.tags.emplace_back(tag.GetString(), tag.GetStringLength());
            }
        }
        if (!ok) return false;
    }
    return true;
}

void BM_RapidJsonDomInstruments(benchmark::State& state) {
    const std::string body = bench::instrument_array(bench::ANSWER_BYTES);
    for (auto _ : state) {
        // Made anew in each iteration, so building and freeing the tree are part of the measured
        // time.
        rapidjson::Document document;
        // RapidJSON does not check the encoding of strings unless this flag asks for it; simdjson
        // always does. This form of Parse leaves `body` unchanged, so the next iteration can read
        // it again.
        document.Parse<rapidjson::kParseValidateEncodingFlag>(body.data(), body.size());
        if (document.HasParseError() || !document.IsArray()) {
            state.SkipWithError("RapidJSON refused the answer");
            return;
        }
        std::vector<Instrument> instruments;
        // The tree already knows its element count, so the vector is allocated once here, while
        // the On-Demand loop lets it grow.
        instruments.reserve(document.Size());
        for (const Value& element : document.GetArray()) {
            if (!read_instrument(element, instruments.emplace_back())) {
                state.SkipWithError("RapidJSON refused a record");
                return;
            }
        }
        benchmark::DoNotOptimize(instruments.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RapidJsonDomInstruments)->Unit(benchmark::kMillisecond);

// ---- ours, in the same run ------------------------------------------------------

void BM_NorvexReadBodyInstruments(benchmark::State& state) {
    const std::string body = bench::instrument_array(bench::ANSWER_BYTES);
    // The codec is built once, before timing starts, so the loop measures reading alone.
    const auto codec = json::list_of(bench::instrument_record());
    for (auto _ : state) {
        auto instruments = json::read_body(body, codec);
        if (!instruments) {
            state.SkipWithError(instruments.error().description.c_str());
            return;
        }
        // Keeps the compiler from dropping the read as unused work.
        benchmark::DoNotOptimize(instruments->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_NorvexReadBodyInstruments)->Unit(benchmark::kMillisecond);

}  // namespace
