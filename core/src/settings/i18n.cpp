/*
 * Turns an English key into display text for a locale, then picks a plural form or fills
 * placeholders in a copy of it. Every lookup goes through tables(), which parses the embedded JSON
 * before its first use. The English table alone decides whether a key exists; the locale's own
 * table can only override the text found there. The tr functions share translation_or_key, so an
 * unknown key is processed as if it were its own translation. After parsing, only the atomic
 * listener pointer can still change.
 */
#include "settings/i18n.h"

#include "json/codec.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <unordered_map>

// The table texts, generated from core/src/settings/i18n/*.json at build time.
namespace norvex::embedded {
extern const std::string_view i18n_en;
extern const std::string_view i18n_hu;
extern const std::string_view i18n_ro;
}  // namespace norvex::embedded

namespace norvex::i18n {
namespace {

// Looked up by std::string_view without making a std::string of the key.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

using Table = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

struct Tables {
    Table en;
    Table hu;
    Table ro;
};

constexpr std::string_view FORM_SEPARATOR = " | ";
constexpr std::string_view COUNT_PLACEHOLDER = "{count}";
// The gap between 1.0 and the next larger double. The comparisons are strict, so besides 1.0 only
// the double just below it passes.
constexpr double ONE_TOLERANCE = 0x1p-52;

std::atomic<MissingKeyListener> missing_key_listener{nullptr};

// The tables are part of the program; one that does not read is a broken
// build, and nothing sensible can be shown without it.
[[noreturn]] void stop(const char* message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

// A table is a JSON object whose values are texts.
Table load(std::string_view text, const char* failure) {
    auto table = json::read_json(text, json::MapCodec<json::TextCodec, Table>{});
    if (!table) stop(failure);
    return std::move(*table);
}

const Tables& tables() {
    static std::once_flag parsed_once;
    // Never destroyed: background workers may still translate while the
    // program exits.
    static const Tables* parsed = nullptr;
    // Threads arriving during the first parse wait here, so the pointer is set before anyone
    // dereferences it.
    std::call_once(parsed_once, [] {
        Table en = load(embedded::i18n_en, "valid en.json");
        Table hu = load(embedded::i18n_hu, "valid hu.json");
        Table ro = load(embedded::i18n_ro, "valid ro.json");
        parsed = new Tables{std::move(en), std::move(hu), std::move(ro)};
    });
    return *parsed;
}

// Null means there is no override to search, and the caller keeps the English entry it already
// found.
const Table* own_table(const Tables& all, Locale locale) {
    switch (locale) {
    case Locale::Hu: return &all.hu;
    case Locale::Ro: return &all.ro;
    case Locale::En: break;
    }
    return nullptr;
}

// Casting a double outside the target range is undefined, hence the clamping. 2^63 itself does not
// fit but -2^63 does, so one bound is inclusive and the other strict. NaN passes both tests, so
// callers must rule it out first.
std::int64_t saturating_i64(double whole) {
    if (whole >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
    if (whole < -0x1p63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(whole);
}

std::size_t romanian_form(double count) {
    // Also true for NaN and the infinities, whose difference is NaN.
    if (count - std::trunc(count) != 0.0) return 1;
    if (std::fabs(count - 1.0) < ONE_TOLERANCE) return 0;
    if (count == 0.0) return 1;
    // The last two digits decide: 119 gives 19 and form 1, while 120 gives 20 and form 2. The
    // remainder keeps the sign of the count, so -5 is shifted to 95 and takes form 2.
    const std::int64_t remainder = saturating_i64(count) % 100;
    const std::int64_t last_two = remainder < 0 ? remainder + 100 : remainder;
    return last_two >= 1 && last_two <= 19 ? 1 : 2;
}

std::size_t plural_form(Locale locale, double count) {
    switch (locale) {
    case Locale::Hu: return 0;
    case Locale::Ro: return romanian_form(count);
    case Locale::En: break;
    }
    // NaN fails this comparison and takes the second form.
    return std::fabs(count - 1.0) < ONE_TOLERANCE ? 0 : 1;
}

// The form at `index`, or the last form when the text has fewer.
std::string_view nth_form(std::string_view text, std::size_t index) {
    // With "a | b | c" and index 2, "a | " and then "b | " are cut off, leaving "c".
    for (; index > 0; --index) {
        const std::size_t separator = text.find(FORM_SEPARATOR);
        if (separator == std::string_view::npos) break;
        text.remove_prefix(separator + FORM_SEPARATOR.size());
    }
    return text.substr(0, text.find(FORM_SEPARATOR));
}

// Left to right; the inserted value is never searched again.
std::string replace_all(std::string_view text, std::string_view placeholder, std::string_view value) {
    std::string result;
    result.reserve(text.size());
    std::size_t pos = 0;
    // The placeholder must not be empty, or the position would never advance.
    for (std::size_t hit = text.find(placeholder); hit != std::string_view::npos; hit = text.find(placeholder, pos)) {
        result.append(text.substr(pos, hit - pos));
        result.append(value);
        pos = hit + placeholder.size();
    }
    result.append(text.substr(pos));
    return result;
}

// The result may borrow from the key itself, so callers copy it before the key's storage can go
// away.
std::string_view translation_or_key(Locale locale, std::string_view key) {
    return translation_lookup(locale, key).value_or(key);
}

}  // namespace

std::optional<std::string_view> translation_lookup(Locale locale, std::string_view key) {
    const Tables& all = tables();
    const auto english = all.en.find(key);
    if (english == all.en.end()) {
        // The pointer is read once into a local, so clearing the listener meanwhile cannot lead to
        // a null call.
        if (const MissingKeyListener listener = missing_key_listener.load(std::memory_order_acquire)) listener(key);
        return std::nullopt;
    }
    if (const Table* own = own_table(all, locale)) {
        const auto found = own->find(key);
        if (found != own->end()) return found->second;
    }
    return english->second;
}

void set_missing_key_listener(MissingKeyListener listener) {
    missing_key_listener.store(listener, std::memory_order_release);
}

std::string tr(Locale locale, std::string_view key) { return std::string(translation_or_key(locale, key)); }

std::string tr_count(Locale locale, std::string_view key, std::string_view count_text, double count) {
    // The form is chosen before the count is inserted, so a separator inside the count text cannot
    // split it.
    const std::string_view form = nth_form(translation_or_key(locale, key), plural_form(locale, count));
    return replace_all(form, COUNT_PLACEHOLDER, count_text);
}

std::string tr_params(Locale locale, std::string_view key, std::span<const Param> params) {
    return fill_params(std::string(translation_or_key(locale, key)), params);
}

std::string tr_params(Locale locale, std::string_view key, std::initializer_list<Param> params) {
    return tr_params(locale, key, std::span<const Param>(params.begin(), params.size()));
}

std::string fill_params(std::string text, std::span<const Param> params) {
    for (const auto& [name, value] : params) {
        std::string placeholder;
        placeholder.reserve(name.size() + 2);
        placeholder.append("{").append(name).append("}");
        // Skips rebuilding the text when this placeholder does not occur.
        if (text.find(placeholder) == std::string::npos) continue;
        text = replace_all(text, placeholder, value);
    }
    return text;
}

std::string fill_params(std::string text, std::initializer_list<Param> params) {
    return fill_params(std::move(text), std::span<const Param>(params.begin(), params.size()));
}

}  // namespace norvex::i18n
