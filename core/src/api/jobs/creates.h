#pragma once
// A new record goes to the server under an id the client made, so a create
// whose answer went missing can be settled later: sent again, the server
// refuses it as a conflict once the first one was stored, and the record
// with that id is then looked up. Found, the create counts as done; not
// found, the conflict stands as the server gave it. When the form's values
// changed after the try that got no answer, the found record holds the old
// ones: the later values are then saved onto it as an edit, with the
// revisions the look-up read, and only that edit's success ends the save.
//
// A create that got no answer may have been stored all the same (the server
// may still be working on it), so its message says no more than that.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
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

// The revisions an edit of a stored record names, as the look-up read
// them: the record's own (a holding's details revision), and for a trade its
// holding's ledger revision.
struct StoredRevisions {
    std::uint64_t record = 0;
    std::uint64_t ledger = 0;

    bool operator==(const StoredRevisions&) const = default;
};

// The record as the server lists it now, if it does: the asset or debt
// pages, the income of each year, the brokers, or the portfolio (groups,
// holdings, their trades and dividends).
asio::awaitable<ApiResult<std::optional<StoredRevisions>>> find_stored(api::NorvexClient client, NewRecord record);
// Whether the server lists the record now.
asio::awaitable<ApiResult<bool>> record_stored(api::NorvexClient client, NewRecord record);

// A create's body turned into the body of an edit of the record found
// stored under its id: the revisions the look-up read take the place of a
// new record's (the encrypted fields are bound to the id and field, not to a
// revision, so they go as they are). None for a broker, whose treatment note
// is sealed under the revision of the save that brings it, and a holding,
// whose edit names its listing in another shape: those are encoded afresh.
std::optional<json::Value> edit_of_found(NewRecord::Kind kind, json::Value create_body, const StoredRevisions& found);

// The edit that brings a form's later values onto the record its create
// found stored, given the revisions the look-up read.
template <class T>
using EditOfFound = std::function<asio::awaitable<ApiResult<T>>(StoredRevisions)>;

// How a save that may have created ended. `edited_found` tells that the
// result is the answer of the edit of a found record: a refusal is then the
// edit's (the record changed or went after the look-up read it), never a
// sign that nothing was added.
template <class T>
struct SettledSave {
    ApiResult<T> result;
    bool edited_found = false;
};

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
// record makes it a success, through `edit` when one is given (the form's
// values differ from what the stored record may hold). A look-up that fails
// says that nothing could be checked (an unauthorized one stays
// unauthorized, so the session still ends).
template <class T>
asio::awaitable<SettledSave<T>> settle_create(api::NorvexClient client, NewRecord record,
                                              asio::awaitable<ApiResult<T>> create, EditOfFound<T> edit) {
    ApiResult<T> answer = co_await std::move(create);
    if (answer) co_return SettledSave<T>{std::move(answer)};
    if (answer.error().kind == api::ApiErrorKind::Unavailable) co_return SettledSave<T>{fail(detail::unanswered_create())};
    if (answer.error().kind != api::ApiErrorKind::Conflict) co_return SettledSave<T>{std::move(answer)};
    ApiResult<std::optional<StoredRevisions>> stored = co_await find_stored(client, std::move(record));
    if (!stored) co_return SettledSave<T>{fail(detail::unchecked_create(stored.error()))};
    if (!*stored) co_return SettledSave<T>{std::move(answer)};
    if (!edit) co_return SettledSave<T>{detail::created_found<T>()};
    // Awaited apart from the record it goes into: g++ 12 mishandles a
    // co_await inside an aggregate's braces.
    ApiResult<T> edited = co_await edit(**stored);
    co_return SettledSave<T>{std::move(edited), true};
}

template <class T>
asio::awaitable<ApiResult<T>> create_or_find(api::NorvexClient client, NewRecord record,
                                             asio::awaitable<ApiResult<T>> create) {
    SettledSave<T> settled = co_await settle_create(std::move(client), std::move(record), std::move(create), {});
    co_return std::move(settled.result);
}

// A save that creates when `created` names the new record (through
// create_or_find), else changes or deletes a stored one (as it is).
template <class T>
asio::awaitable<ApiResult<T>> with_create_check(api::NorvexClient client, std::optional<NewRecord> created,
                                                asio::awaitable<ApiResult<T>> save) {
    if (!created) return save;
    return create_or_find(std::move(client), std::move(*created), std::move(save));
}

// A new record's save, and the edit of it should the record be found
// stored with other values (none when the form holds what was sent).
template <class T>
struct NewRecordSave {
    NewRecord record;
    EditOfFound<T> edit_found{};
};

// The edit of a found record that sends the create's body again through
// `send` (a json::Value to the kind's save job), with the revisions the
// look-up read. A kind whose edit is encoded afresh is not edited here: the
// create counts as done, as it does when the values did not change.
template <class T, class Send>
asio::awaitable<ApiResult<T>> resend_as_edit(NewRecord::Kind kind, json::Value create_body, StoredRevisions found,
                                             Send send) {
    std::optional<json::Value> edit = edit_of_found(kind, std::move(create_body), found);
    if (!edit) co_return detail::created_found<T>();
    co_return co_await send(std::move(*edit));
}

template <class T, class Send>
EditOfFound<T> edit_by_resending(NewRecord::Kind kind, json::Value create_body, Send send) {
    return [kind, body = std::move(create_body), send = std::move(send)](StoredRevisions found) {
        return resend_as_edit<T>(kind, body, found, send);
    };
}

// with_create_check, telling whether the answer is an edit's.
template <class T>
asio::awaitable<SettledSave<T>> settle_save(api::NorvexClient client, std::optional<NewRecordSave<T>> created,
                                            asio::awaitable<ApiResult<T>> save) {
    if (!created) {
        ApiResult<T> answer = co_await std::move(save);
        co_return SettledSave<T>{std::move(answer)};
    }
    co_return co_await settle_create(std::move(client), std::move(created->record), std::move(save),
                                     std::move(created->edit_found));
}

// with_create_check with the edit of a found record: a save whose callers
// read a refusal the same whichever request it answers.
template <class T>
asio::awaitable<ApiResult<T>> with_create_check(api::NorvexClient client, std::optional<NewRecordSave<T>> created,
                                                asio::awaitable<ApiResult<T>> save) {
    SettledSave<T> settled = co_await settle_save(std::move(client), std::move(created), std::move(save));
    co_return std::move(settled.result);
}

}  // namespace norvex::jobs
