/*
 * Sorts a portfolio's saved tax snapshots into one list and its sales without a snapshot into
 * another. Holdings are joined to their instrument and broker through id maps, and sales are read
 * from the ledger built from the holding's trades. No tax is calculated here: a record passes on
 * the snapshot as it was saved. Both lists are sorted once after the last holding.
 */
#include "portfolio/tax_records.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "base/text.h"
#include "portfolio/ledger.h"

namespace norvex::tax {

namespace {

// Blank parts add neither text nor separator, so ticker "ABC" and broker "Bank" with a blank
// account name give "ABC · Bank".
std::string holding_label(const portfolio::Instrument& instrument, const portfolio::Broker* broker) {
    std::string label;
    const auto add = [&](std::string_view part) {
        if (text::trim(part).empty()) return;
        if (!label.empty()) label += " · ";
        label += part;
    };
    add(instrument.listing.ticker);
    if (broker != nullptr) {
        add(broker->display_name);
        add(broker->account_name);
    }
    return label;
}

}  // namespace

CollectedTaxRecords collect_tax_records(const portfolio::Portfolio& portfolio,
                                        const std::vector<portfolio::Broker>& brokers) {
    // The maps hold views and pointers into the arguments, so nothing is copied, and a repeated id
    // resolves to its last entry.
    std::unordered_map<std::string_view, const portfolio::Instrument*> instruments;
    for (const auto& instrument : portfolio.instruments) instruments[instrument.id] = &instrument;
    std::unordered_map<std::string_view, const portfolio::Broker*> brokers_by_id;
    for (const auto& broker : brokers) brokers_by_id[broker.id] = &broker;

    CollectedTaxRecords collected;
    for (const portfolio::PortfolioHolding& holding : portfolio.holdings) {
        const auto found = instruments.find(holding.instrument_id);
        // Without its instrument a holding has no asset type and is left out whole, while an
        // unknown broker only shortens the label.
        if (found == instruments.end()) continue;
        const portfolio::Instrument& instrument = *found->second;
        const auto broker = brokers_by_id.find(holding.broker_id);
        const std::string label = holding_label(instrument, broker == brokers_by_id.end() ? nullptr : broker->second);

        for (const portfolio::Dividend& dividend : holding.dividends) {
            // A dividend without a snapshot is dropped, whereas such a sale goes to
            // unreviewed_sales.
            if (!dividend.tax_snapshot) continue;
            collected.records.push_back(AnnualTaxRecord{"dividend-" + dividend.id, holding.id, label,
                                                        instrument.asset_type, *dividend.tax_snapshot, false});
        }
        auto ledger = portfolio::holding_ledger(holding.trades, std::nullopt);
        // The dividends are already collected, so a failed ledger costs the holding just its
        // sales.
        if (!ledger) continue;
        for (const portfolio::SaleRecord& sale : ledger->sales) {
            if (!sale.trade->tax_snapshot) {
                collected.unreviewed_sales.push_back(
                    UnreviewedSale{sale.trade->id, holding.id, label, sale.trade->traded_on});
                continue;
            }
            collected.records.push_back(AnnualTaxRecord{"trade-" + sale.trade->id, holding.id, label,
                                                        instrument.asset_type, *sale.trade->tax_snapshot,
                                                        sale.tax_is_stale()});
        }
    }

    std::stable_sort(collected.records.begin(), collected.records.end(),
                     [](const AnnualTaxRecord& a, const AnnualTaxRecord& b) {
                         if (a.snapshot.event.date != b.snapshot.event.date) {
                             return a.snapshot.event.date > b.snapshot.event.date;
                         }
                         // The "dividend-" and "trade-" prefixes keep equal ids apart, which lets
                         // the key settle ties on one date.
                         return a.key < b.key;
                     });
    std::stable_sort(collected.unreviewed_sales.begin(), collected.unreviewed_sales.end(),
                     [](const UnreviewedSale& a, const UnreviewedSale& b) {
                         if (a.date != b.date) return a.date > b.date;
                         return a.trade_id < b.trade_id;
                     });
    return collected;
}

}  // namespace norvex::tax
