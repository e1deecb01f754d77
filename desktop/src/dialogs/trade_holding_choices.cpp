// The trade dialog's holding drop-down: its entries, kept while the loaded
// data and the language stay.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/text.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/portfolio_modals.h"
#include "dialogs/trade_dialog.h"
#include "theme/theme.h"

namespace norvex {

namespace {

namespace pm = portfolio_modals;

// The holdings a trade can be for, in the order of the portfolio's holding
// list, as the rest of the program lists them; typing a label's first
// letters jumps to the first that starts with them. A holding whose
// instrument is not in the portfolio is left out.
struct HoldingOptions {
    std::vector<theme::ChoiceOption> options;
    std::vector<std::string> lowered;  // each label lower-cased
};
HoldingOptions trade_holding_options(const portfolio::ValuationInputs& data) {
    std::unordered_map<std::string_view, const portfolio::Instrument*> instruments;
    for (const portfolio::Instrument& instrument : data.portfolio.instruments)
        instruments.emplace(instrument.id, &instrument);
    std::unordered_map<std::string_view, const portfolio::Broker*> brokers;
    for (const portfolio::Broker& broker : data.brokers) brokers.emplace(broker.id, &broker);
    struct Entry {
        std::string sort_key;
        theme::ChoiceOption option;
    };
    std::vector<Entry> entries;
    entries.reserve(data.portfolio.holdings.size());
    for (const portfolio::PortfolioHolding& holding : data.portfolio.holdings) {
        auto instrument = instruments.find(holding.instrument_id);
        if (instrument == instruments.end()) continue;
        auto broker = brokers.find(holding.broker_id);
        Entry entry{{}, {.id = holding.id}};
        // Lower-cased part by part: the parts are mostly ASCII, the
        // separator never changes case.
        for (std::string_view part :
             pm::holding_label_parts(instrument->second, broker == brokers.end() ? nullptr : broker->second)) {
            if (!entry.option.label.empty()) {
                entry.option.label += pm::HOLDING_LABEL_SEPARATOR;
                entry.sort_key += pm::HOLDING_LABEL_SEPARATOR;
            }
            entry.option.label += part;
            entry.sort_key += text::to_lower(part);
        }
        entries.push_back(std::move(entry));
    }
    HoldingOptions out;
    out.options.reserve(entries.size());
    out.lowered.reserve(entries.size());
    for (Entry& entry : entries) {
        out.options.push_back(std::move(entry.option));
        out.lowered.push_back(std::move(entry.sort_key));
    }
    return out;
}

}  // namespace

std::shared_ptr<const theme::LongChoiceList> trade_holding_choices(NorvexView& view) {
    PortfolioDialogs::HoldingChoices& kept = view.portfolio_dialogs->trade_holding_choices;
    const Locale locale = view.preferences.locale;
    if (!kept.list || kept.data_version != view.dashboard.version() || kept.locale != locale) {
        HoldingOptions made = trade_holding_options(*view.dashboard->portfolio);
        kept.list = theme::long_choice_list("trade-holding-dd", std::move(made.options), std::move(made.lowered));
        kept.data_version = view.dashboard.version();
        kept.locale = locale;
    }
    return kept.list;
}

}  // namespace norvex
