#pragma once
// The income dialog: its record (the dialog is open exactly while the
// income page holds it) and its render. It edits an income entry, new or
// stored, or the monthly spending.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "main/norvex_view.h"
#include "main/unanswered_creates.h"
#include "planning/income_payloads.h"
#include "ui.h"

namespace norvex {

struct IncomeEntryForm {
    // The entry being added or edited; none: the monthly spending.
    std::optional<income::IncomeEntryDraft> draft;
    income::MonthlySpendingForm spending;
    std::string error;  // an English message key; empty: none
    bool saving = false;
    // The server said the record changed or went away: nothing more is
    // sent from this form, and its cancel button reloads the account data.
    bool conflict = false;
    // Which opening of the dialog this is: a save's result applies only to
    // the form that started it.
    std::uint64_t instance = 0;
    // The years a new entry's creates were sent for, where it is looked
    // for when the server refuses it as already there.
    std::vector<std::int32_t> create_years;
    // What the creates of a new entry sent whose answers went missing.
    UnansweredCreates<income::IncomeEntryDraft> unanswered;

    bool is_spending() const { return !draft.has_value(); }
    bool is_stored_entry() const { return draft && draft->revision != 0; }
    bool locked() const { return saving || conflict; }
    format::Currency currency() const { return draft ? draft->currency : spending.currency; }
};

ui::Element render_income_dialog(NorvexView& view, const IncomeEntryForm& form, NorvexView::Cx& cx);

}  // namespace norvex
