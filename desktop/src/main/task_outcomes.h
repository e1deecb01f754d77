#pragma once
// Readings of a finished save's outcome shared by every dialog.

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

}  // namespace norvex
