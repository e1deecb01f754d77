/*
 * Pairs a copy of each income line with its conversion for the date of receipt. The result has the
 * length and order of the input, and the history pointer is passed on untested.
 */
#include "planning/income.h"

namespace norvex::income {

std::vector<ValuedReportEntry> value_report_entries(const std::vector<ReportEntry>& entries, Currency display,
                                                    const exchange_rates::RateHistory* history) {
    std::vector<ValuedReportEntry> valued;
    valued.reserve(entries.size());
    for (const ReportEntry& entry : entries) {
        valued.push_back({entry, exchange_rates::value_on_date(entry.amount_cents, entry.currency, display,
                                                               entry.received_on, history)});
    }
    return valued;
}

}  // namespace norvex::income
