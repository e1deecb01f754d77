#pragma once
// The footnote under amounts converted into the display currency with the
// European Central Bank's euro reference rates: which publication was used,
// a link to the ECB's rate page, and a retry when the rates are missing or
// only the last available ones. The dashboard, the doomsday card, the
// income, inventory, portfolio and holding pages show it, each with its own
// retry id, so two notes on one page never share an element id.

#include <string>
#include <string_view>

#include "base/locale.h"
#include "main/norvex_view.h"
#include "planning/dashboard.h"
#include "ui.h"

namespace norvex::page_kit {

// The ECB's page of euro foreign-exchange reference rates.
std::string_view ecb_reference_rates_url();

// The sentence the note shows: without rates the unavailability text;
// with them "ECB conversion via € at the rate for {date}." after the
// translated `prefix` and " · " (an empty prefix is none), and the fallback
// sentence after it when the rates are only the last available ones.
std::string exchange_rate_note_text(Locale locale, std::string_view prefix,
                                    const dashboard::DashboardSnapshot& snapshot);

// The note: its text, then the "ECB reference rates" link ("{retry_id}-ecb-link")
// and, when the rates are missing or fallen back on, the "Retry" link
// `retry_id`, which reloads the account data.
ui::Div exchange_rate_note(Locale locale, std::string_view prefix, const dashboard::DashboardSnapshot& snapshot,
                           std::string retry_id, ui::WeakEntity<NorvexView> view);

}  // namespace norvex::page_kit
