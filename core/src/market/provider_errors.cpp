/*
 * Reduces provider failures to a small set of errors with fixed sentences, and prepares text that
 * goes into request URLs or comes out of answers. The named errors all go through one factory,
 * which leaves their list of differences empty; only the mismatch error carries one. A provider's
 * own message is lower-cased and tested against phrase lists in a fixed order, and the first list
 * that matches decides the kind. Nothing here keeps state between calls.
 */
#include "market/provider_errors.h"

#include <array>

#include "base/text.h"
#include "net/client.h"

namespace norvex::price_feeds {

namespace {

using text::contains;
using text::contains_any;
using text::is_ascii_alnum;

// Whether one run of letters and digits is exactly the word.
bool has_word(std::string_view text, std::string_view word) {
    // Each pass skips separators and then takes the longest run of letters and digits, so "plan"
    // is found in "your plan." but not in "planned" or "explanation".
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && !is_ascii_alnum(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && is_ascii_alnum(text[end])) ++end;
        if (end > at && text.substr(at, end - at) == word) return true;
        at = end;
    }
    return false;
}

// Expects lower-case text, since the phrases are lower case. Each pair is tried in three forms:
// "invalid api key", "api key invalid" and "api key is invalid".
bool says_bad_key(std::string_view message) {
    constexpr std::array<std::string_view, 5> words = {"invalid", "incorrect", "missing", "revoked", "expired"};
    constexpr std::array<std::string_view, 3> keys = {"api key", "apikey", "token"};
    for (std::string_view word : words) {
        for (std::string_view key : keys) {
            const std::string word_key = std::string(word) + " " + std::string(key);
            const std::string key_word = std::string(key) + " " + std::string(word);
            const std::string key_is_word = std::string(key) + " is " + std::string(word);
            if (contains(message, word_key) || contains(message, key_word) || contains(message, key_is_word)) {
                return true;
            }
        }
    }
    return false;
}

// A text under "error" wins over one under "message". An "error" that is not a string is passed
// over, so "message" still gets its turn.
std::string error_message_text(const json::Value& answer) {
    const json::Object* object = answer.as_object();
    if (object == nullptr) return {};
    for (std::string_view key : {std::string_view("error"), std::string_view("message")}) {
        const json::Value* value = object->find(key);
        if (value != nullptr && value->is_string()) return *value->as_string();
    }
    return {};
}

}  // namespace

QuoteDifference QuoteDifference::make(std::string_view field, std::string_view expected, std::string_view actual) {
    return QuoteDifference{std::string(field), std::string(expected), std::string(actual), false};
}

PriceFeedError PriceFeedError::make(PriceFeedErrorKind kind, std::string_view message) {
    return PriceFeedError{std::string(message), {}, kind};
}

PriceFeedError PriceFeedError::api_key() { return make(PriceFeedErrorKind::ApiKey, API_KEY_MESSAGE); }
PriceFeedError PriceFeedError::plan() { return make(PriceFeedErrorKind::AccessDenied, PLAN_MESSAGE); }
PriceFeedError PriceFeedError::denied() { return make(PriceFeedErrorKind::AccessDenied, DENIED_MESSAGE); }
PriceFeedError PriceFeedError::rate_limited() { return make(PriceFeedErrorKind::RateLimited, RATE_LIMIT_MESSAGE); }
PriceFeedError PriceFeedError::symbol_not_found() {
    return make(PriceFeedErrorKind::SymbolNotFound, SYMBOL_NOT_FOUND_MESSAGE);
}
PriceFeedError PriceFeedError::unreachable() { return make(PriceFeedErrorKind::Unreachable, UNREACHABLE_MESSAGE); }
PriceFeedError PriceFeedError::unexpected() { return make(PriceFeedErrorKind::UnexpectedResponse, UNEXPECTED_MESSAGE); }
PriceFeedError PriceFeedError::not_identified() {
    return make(PriceFeedErrorKind::UnexpectedResponse, NOT_IDENTIFIED_MESSAGE);
}

// These two kinds concern the key or the quota and not one symbol, so further requests with the
// same key would be expected to fail alike.
bool PriceFeedError::stops_branch() const {
    return kind == PriceFeedErrorKind::ApiKey || kind == PriceFeedErrorKind::RateLimited;
}

PriceFeedError quote_mismatch_error(std::vector<QuoteDifference> differences) {
    return PriceFeedError{std::string(MISMATCH_MESSAGE), std::move(differences),
                          PriceFeedErrorKind::UnexpectedResponse};
}

PriceFeedError finnhub_response_error(const json::Value& answer, bool denied) {
    const std::string message = text::ascii_lower(error_message_text(answer));
    if (says_bad_key(message)) return PriceFeedError::api_key();
    // The order of the tests matters: "api limit reached, upgrade your plan" matches this list and
    // the plan list, and must count as a rate limit because that kind stops the branch.
    constexpr std::array<std::string_view, 9> rate_limits = {
        "rate limit",     "api limit",        "request limit",     "call limit",       "limit reached",
        "limit exceeded", "limit is reached", "limit is exceeded", "too many requests"};
    if (contains_any(message, rate_limits)) return PriceFeedError::rate_limited();
    constexpr std::array<std::string_view, 3> plans = {"subscription", "premium", "upgrade"};
    // "plan" is matched as a whole word, because a plain search would also find it inside
    // "explanation".
    if (contains_any(message, plans) || has_word(message, "plan")) return PriceFeedError::plan();
    constexpr std::array<std::string_view, 5> refusals = {"access", "permission", "forbidden", "unauthorized",
                                                          "unauthorised"};
    // The flag is consulted last, so a refused request whose message names a bad key or a limit
    // keeps that more precise kind.
    if (denied || contains_any(message, refusals)) return PriceFeedError::denied();
    return PriceFeedError::unexpected();
}

namespace {

// Works byte by byte and needs only push_back from the output. A two-byte UTF-8 character such as
// "é" (C3 A9) becomes "%C3%A9".
template <class Out>
void encode_into(Out& out, std::string_view text) {
    constexpr char digits[] = "0123456789ABCDEF";
    for (char c : text) {
        if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
            continue;
        }
        // Plain char may be signed; without this conversion a byte above 0x7F could shift to a
        // negative index into the digits.
        const auto byte = static_cast<unsigned char>(c);
        out.push_back('%');
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
}

}  // namespace

std::string query_encode(std::string_view text) { return api::url_encode(text); }

void append_query_encoded(SecretString& out, std::string_view text) {
    // An encoded byte takes at most three characters, so this covers the worst case: "a b" needs 5
    // of the 9 characters reserved for it.
    out.reserve(out.size() + text.size() * 3);
    encode_into(out, text);
}

std::optional<std::string> response_text(const json::Value& value, std::string_view key) {
    const json::Object* object = value.as_object();
    if (object == nullptr) return std::nullopt;
    const json::Value* member = object->find(key);
    if (member == nullptr || !member->is_string()) return std::nullopt;
    // The trimmed view points into the JSON value, so the result is returned as a copy that no
    // longer depends on it.
    std::string_view trimmed = text::trim(*member->as_string());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace norvex::price_feeds
