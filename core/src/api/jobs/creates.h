#pragma once
// A new record goes to the server under an id the client made, so a create
// whose answer went missing can be settled later: sent again, the server
// refuses it as a conflict once the first one was stored, and the record
// with that id is then looked up. Found, the create counts as done; not
// found, the conflict stands as the server gave it.
//
// A create that got no answer may have been stored all the same (the server
// may still be working on it), so its message says no more than that.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/jobs/requests.h"
#include "json/value.h"
#include "net/client.h"

namespace norvex::jobs {

inline constexpr std::string_view CREATE_UNANSWERED_MESSAGE =
    "The service did not answer, so this may already be saved. Saving again will not add it twice.";
inline constexpr std::string_view CREATE_UNCHECKED_MESSAGE =
    "The server refused to add this, and it could not be checked whether it was saved before. Please try again.";

// A record a create sends under an id of its own, and where the server lists
// it once stored.
struct NewRecord {
    enum class Kind : std::uint8_t { Asset, Debt, IncomeEntry, Broker, Group, Holding, Trade, Dividend };
    Kind kind = Kind::Asset;
    std::string id;
    // An income entry is listed under the year of its date: every year a
    // create of it was sent for (the date may have changed between tries).
    std::vector<std::int32_t> years{};
};

// Whether the server lists the record now: the asset or debt pages, the
// income of each year, the brokers, or the portfolio (groups, holdings,
// their trades and dividends).
asio::awaitable<ApiResult<bool>> record_stored(api::NorvexClient client, NewRecord record);

namespace detail {

// What a failed create's error becomes, once the look-up (if any) is done.
api::ApiError unanswered_create();
api::ApiError unchecked_create(const api::ApiError& lookup_error);

template <class T>
ApiResult<T> created_found() {
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        // The stored record's own answer is gone; callers of the creates
        // that answer a value discard it.
        return T{};
    }
}

}  // namespace detail

// Runs `create` and settles what its failure leaves open: no answer is said
// to be no proof of anything; a conflict looks the record up, and a stored
// record makes it a success. A look-up that fails says that nothing could be
// checked (an unauthorized one stays unauthorized, so the session still ends).
template <class T>
asio::awaitable<ApiResult<T>> create_or_find(api::NorvexClient client, NewRecord record,
                                             asio::awaitable<ApiResult<T>> create) {
    ApiResult<T> answer = co_await std::move(create);
    if (answer) co_return std::move(answer);
    if (answer.error().kind == api::ApiErrorKind::Unavailable) co_return fail(detail::unanswered_create());
    if (answer.error().kind != api::ApiErrorKind::Conflict) co_return std::move(answer);
    ApiResult<bool> stored = co_await record_stored(std::move(client), std::move(record));
    if (!stored) co_return fail(detail::unchecked_create(stored.error()));
    if (!*stored) co_return std::move(answer);
    co_return detail::created_found<T>();
}

// A save that creates when `created` names the new record (through
// create_or_find), else changes or deletes a stored one (as it is).
template <class T>
asio::awaitable<ApiResult<T>> with_create_check(api::NorvexClient client, std::optional<NewRecord> created,
                                                asio::awaitable<ApiResult<T>> save) {
    if (!created) return save;
    return create_or_find(std::move(client), std::move(*created), std::move(save));
}

}  // namespace norvex::jobs
