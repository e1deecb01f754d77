// The trade dialog's holding drop-down: its entries, kept while the loaded
// data and the language stay, and made on a worker while the dialog shows,
// never by the frame that opens the drop-down.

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
#include "main/view_tasks.h"
#include "runtime_job.h"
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

std::shared_ptr<const theme::LongChoiceList> made_choices(const portfolio::ValuationInputs& data) {
    HoldingOptions made = trade_holding_options(data);
    return theme::long_choice_list("trade-holding-dd", std::move(made.options), std::move(made.lowered));
}

asio::awaitable<std::shared_ptr<const theme::LongChoiceList>> holding_choices_job(
    std::shared_ptr<const dashboard::DashboardSnapshot> data) {
    co_return made_choices(*data->portfolio);
}

ui::Task holding_choices_task(WeakView view, ui::App* app, std::shared_ptr<const dashboard::DashboardSnapshot> data,
                              std::pair<std::uint64_t, Locale> made_for) {
    ui::JobOutcome<std::shared_ptr<const theme::LongChoiceList>> outcome =
        co_await ui::await_runtime(holding_choices_job(std::move(data)));
    view.update(*app, [&](NorvexView& v, NorvexView::Cx& cx) {
        PortfolioDialogs::HoldingChoices& kept = v.portfolio_dialogs->trade_holding_choices;
        // A later request is on its way, and only its result counts.
        if (kept.pending != made_for) return;
        kept.pending.reset();
        if (!outcome.succeeded()) return;
        kept.list = std::move(outcome).value();
        kept.data_version = made_for.first;
        kept.locale = made_for.second;
        // A drop-down open meanwhile shows them in place of its loading line.
        if (pm::select_open(v, pm::ModalSelect::TradeHolding)) cx.notify();
    });
}

}  // namespace

std::shared_ptr<const theme::LongChoiceList> trade_holding_choices(const NorvexView& view) {
    const PortfolioDialogs::HoldingChoices& kept = view.portfolio_dialogs->trade_holding_choices;
    return kept.made_for(view.dashboard.version(), view.preferences.locale) ? kept.list : nullptr;
}

void prepare_trade_holding_choices(NorvexView& view, NorvexView::Cx& cx) {
    PortfolioDialogs::HoldingChoices& kept = view.portfolio_dialogs->trade_holding_choices;
    const std::pair<std::uint64_t, Locale> now{view.dashboard.version(), view.preferences.locale};
    if (kept.made_for(now.first, now.second) || kept.pending == now) return;
    kept.pending = now;
    view.track_task(cx.spawn(holding_choices_task(cx.weak_entity(), &cx.app(), view.dashboard.share(), now)));
}

}  // namespace norvex
