#pragma once
// Readings of a finished save's outcome shared by every dialog.

#include <string_view>
#include <utility>

#include "api/jobs/creates.h"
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

// A save that went out through jobs::settle_save, read as every dialog's
// callback reads a save, and whether its answer is the edit of a record a
// create found stored (a refusal is then the edit's, not the create's).
template <class T>
struct SettledOutcome {
    TaskOutcome<T> outcome;
    bool edited_found = false;
};

template <class T>
SettledOutcome<T> settled_outcome(ui::JobOutcome<jobs::SettledSave<T>> settled) {
    if (!settled.succeeded()) return {TaskOutcome<T>(settled.failure()), false};
    jobs::SettledSave<T>& save = settled.value();
    return {TaskOutcome<T>(std::move(save.result)), save.edited_found};
}

// Whether a failed save's answer may have come after the server stored what
// it sent: no answer, or the service failing on its way back.
template <class T>
bool answer_may_be_lost(const TaskOutcome<T>& outcome) {
    return !outcome.succeeded() || (!outcome.value() && outcome.value().error().kind == api::ApiErrorKind::Unavailable);
}

}  // namespace norvex
