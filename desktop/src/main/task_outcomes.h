#pragma once
// Readings of a finished save's outcome shared by every dialog.

#include <string_view>

#include "main/view_types.h"

namespace norvex {

// The server refused the write because the record changed meanwhile (409)
// or is gone (404): the dialog locks until it is closed and reloaded.
template <class T>
bool refused_as_stale(const TaskOutcome<T>& outcome) {
    if (!outcome.succeeded()) return false;
    const api::ApiErrorKind kind = outcome.value().error().kind;
    return kind == api::ApiErrorKind::NotFound || kind == api::ApiErrorKind::Conflict;
}

// A conflict refusing a new record that the server then does not list
// (jobs::create_or_find looked): nothing was made, nothing here is out of
// date, and the same form may save again. Found, the save succeeded.
inline constexpr std::string_view CREATE_CONFLICT_MESSAGE =
    "The server refused to add this because it conflicts with data saved elsewhere. Nothing was added; you can "
    "save again.";

template <class T>
bool refused_as_conflict(const TaskOutcome<T>& outcome) {
    return outcome.succeeded() && outcome.value().error().kind == api::ApiErrorKind::Conflict;
}

}  // namespace norvex
