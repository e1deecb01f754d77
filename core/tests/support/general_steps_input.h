#pragma once
// A text reader that takes only the general steps of an input: every call is
// forwarded to a json::Reader, but the calls with a shortcut in Reader (and
// its text_reader() direct calls) are left to Input's own versions, built on
// the rest. Records read through it are the reference the shortcuts must
// agree with.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/input.h"
#include "json/reader.h"

namespace norvex::json {

class GeneralStepsInput final : public Input {
public:
    explicit GeneralStepsInput(std::string_view text) : reader_(text) {}

    JsonResult<Type> peek() override { return reader_.peek(); }
    JsonResult<bool> read_bool() override { return reader_.read_bool(); }
    JsonResult<Number> read_number() override { return reader_.read_number(); }
    JsonResult<std::string_view> read_string_view() override { return reader_.read_string_view(); }
    JsonResult<void> read_null() override { return reader_.read_null(); }
    JsonResult<void> begin_array() override { return reader_.begin_array(); }
    JsonResult<bool> next_element() override { return reader_.next_element(); }
    JsonResult<void> end_array_early() override { return reader_.end_array_early(); }
    JsonResult<void> begin_object() override { return reader_.begin_object(); }
    JsonResult<std::optional<std::string_view>> next_key() override { return reader_.next_key(); }
    JsonResult<void> skip_value() override { return reader_.skip_value(); }
    JsonResult<Value> read_value() override { return reader_.read_value(); }
    JsonResult<std::size_t> read_variant(std::span<const std::string_view> names, std::string_view expectation,
                                         OtherVariantJson other) override {
        return reader_.read_variant(names, expectation, other);
    }
    JsonError invalid_type(std::string_view expectation) override { return reader_.invalid_type(expectation); }
    JsonError locate(JsonError error) const override { return reader_.locate(std::move(error)); }
    bool reads_text() const override { return true; }
    std::size_t bytes_ahead() const override { return reader_.bytes_ahead(); }

    JsonResult<void> finish() { return reader_.finish(); }

private:
    Reader reader_;
};

// Reads `text` with `codec` through the general steps only, the whole text
// included (what follows the value must be whitespace).
template <class Codec>
auto general_steps_read(std::string_view text, const Codec& codec) {
    GeneralStepsInput in(text);
    auto value = codec.read(in);
    if (value) {
        auto finished = in.finish();
        if (!finished) return decltype(value)(fail(std::move(finished).error()));
    }
    return value;
}

// The small damages of `good` at byte `at`: cut short there, and (before its
// end) the byte dropped, doubled, or swapped for each of `replacements`.
inline std::vector<std::string> damaged_at(const std::string& good, std::size_t at,
                                           std::span<const std::string> replacements) {
    std::vector<std::string> damaged = {good.substr(0, at)};
    if (at < good.size()) {
        damaged.push_back(good.substr(0, at) + good.substr(at + 1));
        damaged.push_back(good.substr(0, at) + good[at] + good.substr(at));
        for (const std::string& byte : replacements) damaged.push_back(good.substr(0, at) + byte + good.substr(at + 1));
    }
    return damaged;
}

}  // namespace norvex::json
