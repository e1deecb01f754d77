/*
 * Draws the investments page and keeps the valued figures it is drawn from. For the overview,
 * overview_figures compares the kept set with the data version, currency, day and language of now,
 * and has a worker make a new one when they differ; the result returns through on_overview_figures
 * to take_overview, which also hands the same valuation to figures(). overview_groups then sorts
 * those positions into the user's groups and totals them. The group rows are plain pointers into
 * the positions, so they live no longer than the figures they came from. The actions at the end
 * change the selection, filter or unfolded rows and ask for a new frame.
 */
#include "pages/portfolio/portfolio_page.h"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>

#include "dialogs/portfolio_dialogs.h"
#include "main/listeners.h"
#include "main/view_tasks.h"
#include "page_kit/load_cancel.h"
#include "page_kit/navigation.h"
#include "pages/portfolio/holdings_layout.h"
#include "pages/portfolio/portfolio_parts.h"
#include "measurer_twin.h"
#include "runtime_job.h"
#include "settings/i18n.h"
#include "tax/calculator.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using investments::tr;
namespace ts = theme::text_size;

// The currency tax is filed in, when it can be told: that of the residence
// in force, else RON for an account declared resident in Romania.
std::optional<format::Currency> filing_currency(const portfolio::ValuationInputs& inputs, std::string_view date) {
    if (const tax::Residence* period = tax::residence_on(inputs.tax_settings.periods, date)) return period->currency;
    if (inputs.profile_residence == "RO") return format::Currency::RON;
    // With no filing currency known, conversion_involved compares the listings with the display
    // currency alone.
    return std::nullopt;
}

// Looks at the portfolio's instruments whether or not a holding refers to them. With EUR shown and
// nothing known of the filing, a EUR listing gives false; with EUR shown and RON filed, the same
// listing gives true because it differs from RON. Whenever display and filing currency differ, one
// instrument is enough for true, since its listing cannot equal both. No instruments give false.
bool conversion_involved(const portfolio::ValuationInputs& inputs, format::Currency display, std::string_view date) {
    const std::optional<format::Currency> filing = filing_currency(inputs, date);
    return std::any_of(inputs.portfolio.instruments.begin(), inputs.portfolio.instruments.end(),
                       [&](const portfolio::Instrument& instrument) {
                           const format::Currency listed = instrument.listing.currency;
                           return listed != display || (filing && listed != *filing);
                       });
}

// The frame shared by the loading, failed and unavailable states. render also returns it empty
// when there is no data but neither a load nor an error to tell of, or when the account itself is
// absent.
ui::Div state_frame() { return ui::div().id("port-state").w_full().px(40).py(32); }

ui::Element loading_state(const NorvexView& view, investments::Weak weak) {
    return state_frame().child(page_kit::with_load_cancel(
        theme::card()
            .py(32)
            .text_size(ts::base)
            .text_color(theme::muted())
            .child(ui::text(tr(view.preferences.locale, "loading investments…"))),
        view, std::move(weak)));
}

ui::Element failed_state(Locale locale, const std::string& error, investments::Weak weak) {
    return state_frame().child(
        theme::card()
            .py(28)
            .flex_row()
            .items_center()
            .gap(12)
            .child(ui::div().text_size(ts::label).text_color(theme::error_text()).child(ui::text(tr(locale, error))))
            .child(theme::link_button(
                theme::link_label_tooltip({.id = "inv-port-retry-load", .label = tr(locale, "try again")}),
                on_view(weak, &PortfolioPage::retry_load))));
}

// Unlike failed_state, this is for a load that did bring a dashboard, but one whose portfolio is
// absent or marked unavailable. Trying again still reloads the account data, not the portfolio by
// itself.
ui::Element unavailable_state(Locale locale, investments::Weak weak) {
    return state_frame().child(
        theme::card()
            .py(28)
            .flex_col()
            .items_start()
            .gap(8)
            .child(ui::div()
                       .w_full()
                       .min_w(0)
                       .text_size(ts::menu)
                       .text_color(theme::error_text())
                       .child(ui::text(tr(locale, "Portfolio unavailable"))))
            .child(theme::link_button(
                theme::link_label_tooltip({.id = "inv-port-retry-failed", .label = tr(locale, "try again")}),
                on_view(weak, &PortfolioPage::retry_load))));
}

// Guards the footer with the conditions render checks one by one, so that no totals bar stands
// under a loading or error card. The dashboard is tested first because the later terms read
// through it.
bool portfolio_loaded(const NorvexView& view) {
    return view.dashboard && view.account && view.dashboard->portfolio && !view.dashboard->portfolio_unavailable;
}

}  // namespace

// Works from its arguments alone and touches no page state, which lets the overview's worker call
// it as well as figures(). A snapshot without a portfolio gives empty figures with all flags
// false.
PortfolioFigures compute_portfolio_figures(const dashboard::DashboardSnapshot& data, format::Currency display) {
    PortfolioFigures figures;
    if (!data.portfolio) return figures;
    // Kept in a local that outlives the valuation call, which is given a pointer into it, or null
    // when no exchange rates were loaded.
    std::optional<exchange_rates::DatedRates> rates;
    if (data.exchange_rates) rates = data.exchange_rates->as_dated();
    figures.positions =
        portfolio::value_portfolio_positions(*data.portfolio, display, rates ? &*rates : nullptr, data.today);
    portfolio::portfolio_rows(figures.positions);
    figures.conversion_involved = conversion_involved(*data.portfolio, display, data.today);
    // The set holds views of the ids inside the snapshot, not copies, so it must not outlive
    // `data`.
    std::unordered_set<std::string_view> held;
    for (const portfolio::PortfolioHolding& holding : data.portfolio->portfolio.holdings)
        held.insert(holding.instrument_id);
    // Instruments without a holding are passed over, so a price feed on one of them does not
    // count. With two held listings of which one has a feed, both flags end up true.
    for (const portfolio::Instrument& instrument : data.portfolio->portfolio.instruments) {
        if (!held.contains(instrument.id)) continue;
        figures.has_held_listing = true;
        figures.held_listing_has_feed = figures.held_listing_has_feed || instrument.extras->price_feed.has_value();
    }
    return figures;
}

PortfolioPage PortfolioPage::create(NorvexView&, NorvexView::Cx&) { return {}; }

// Needs view.dashboard to be set, as the key is read through it. The reference returned holds
// until the figures are next replaced: by a call under another key, by take_overview or by
// account_data_loaded. Callers that keep something made from it compare figures_revision().
const PortfolioFigures& PortfolioPage::figures(const NorvexView& view) {
    FiguresKey key{view.dashboard.version(), view.display_currency, view.dashboard->today};
    if (figures_key_ != key || !figures_) {
        figures_ = std::make_shared<const PortfolioFigures>(compute_portfolio_figures(*view.dashboard, key.display));
        figures_key_ = std::move(key);
        ++figures_revision_;
    }
    return *figures_;
}

// The figures of the data replaced go at once: their positions hold copies
// of the holdings, which share their trades and ledgers with the data they
// were valued from, so kept until the overview is shown again they would
// keep the whole previous portfolio alive. The overview shown keeps its
// figures until the new ones are made, so that a reload never blanks it; a
// holding's page shows the page's own figures, made anew at once.
void PortfolioPage::account_data_loaded(NorvexView& view, jobs::AccountData&, NorvexView::Cx&) {
    figures_key_.reset();
    figures_.reset();
    // The groups go together with the overview because their rows point into its positions.
    if (view.page != Page::Portfolio || selected_holding) {
        overview_.reset();
        overview_groups_.reset();
    }
}

// The rows point into figures.positions, so `figures` must outlive them and its positions must not
// be moved or resized meanwhile.
std::vector<PortfolioGroupRow> portfolio_group_rows(const portfolio::ValuationInputs& inputs,
                                                    const PortfolioFigures& figures, Locale locale,
                                                    const std::vector<std::string>& filter) {
    std::map<std::string, std::vector<const portfolio::ValuedPosition*>, std::less<>> by_group;
    bool ungrouped = false;
    for (const portfolio::ValuedPosition& position : figures.positions) {
        ungrouped = ungrouped || !position.holding.group_id;
        by_group[position.holding.group_id.value_or("")].push_back(&position);
    }
    std::vector<std::pair<std::string, std::string>> choices;
    for (const portfolio::PortfolioGroup& group : inputs.portfolio.groups) choices.emplace_back(group.id, group.name);
    // Whether this row exists is settled from all positions, before the filter applies. Its key is
    // the empty string, so a filter holding one empty string shows just the ungrouped, while a
    // filter with no entries shows all groups. For groups A and B and one holding without a group,
    // the choices are A, B, ungrouped.
    if (ungrouped) choices.emplace_back("", tr(locale, "ungrouped"));
    std::vector<PortfolioGroupRow> rows;
    for (auto& [key, label] : choices) {
        const bool kept = filter.empty() || std::find(filter.begin(), filter.end(), key) != filter.end();
        if (!kept) continue;
        // The label is moved but the key copied, since the lookup below still needs it. A group
        // without positions keeps its row, with an empty list.
        PortfolioGroupRow row{key, std::move(label), {}};
        if (auto found = by_group.find(key); found != by_group.end()) row.positions = std::move(found->second);
        rows.push_back(std::move(row));
    }
    return rows;
}

const PortfolioPage::OverviewGroups& PortfolioPage::overview_groups(const NorvexView& view,
                                                                     const OverviewFigures& overview) {
    const Locale locale = view.preferences.locale;
    // The revision is what keeps old rows from being read: after take_overview the kept groups
    // still point into positions given up for release, and the changed number makes them be built
    // anew. The filter is compared in order, so the same chips chosen in another order are merely
    // combined again.
    if (overview_groups_ && overview_groups_->overview_revision == overview.revision &&
        overview_groups_->locale == locale && overview_groups_->filter == portfolio_group_filter) {
        return *overview_groups_;
    }
    const portfolio::ValuationInputs& inputs = *view.dashboard->portfolio;
    OverviewGroups made{overview.revision, locale, portfolio_group_filter, {}, {}, {}, {}, 0};
    // Made without the filter, so that the chips of groups now hidden stay there to be chosen.
    for (PortfolioGroupRow& row : portfolio_group_rows(inputs, *overview.figures, locale)) {
        made.choices.emplace_back(std::move(row.key), std::move(row.label));
    }
    made.groups = portfolio_group_rows(inputs, *overview.figures, locale, portfolio_group_filter);
    // The overall totals are taken from the positions themselves, not added up from the group
    // totals. Two shown groups of 3 and 2 positions give a shown_count of 5.
    std::vector<const portfolio::ValuedPosition*> shown;
    for (const PortfolioGroupRow& group : made.groups) {
        made.group_totals.push_back(portfolio::position_totals(group.positions));
        shown.insert(shown.end(), group.positions.begin(), group.positions.end());
    }
    made.shown_totals = portfolio::position_totals(shown);
    made.shown_count = shown.size();
    overview_groups_ = std::move(made);
    return *overview_groups_;
}

namespace {

// The parameters are taken by value so that they live in the coroutine's own frame. The shared
// snapshot stays alive for the job even if a reload replaces it in the view meanwhile.
asio::awaitable<OverviewFigures> overview_figures_job(std::shared_ptr<const dashboard::DashboardSnapshot> data,
                                                      OverviewFigures::Key key,
                                                      std::shared_ptr<ui::TextMeasurer> measurer,
                                                      std::string family) {
    co_return compute_overview_figures(*data, std::move(key), *measurer, family);
}

ui::Task overview_figures_task(WeakView view, ui::App* app, std::shared_ptr<const dashboard::DashboardSnapshot> data,
                               OverviewFigures::Key key, std::shared_ptr<ui::TextMeasurer> measurer,
                               std::string family) {
    // The key is copied into the job, as it is needed again below to tell which request this
    // result answers. A failed outcome is passed on too, so that the pending request gets cleared.
    ui::JobOutcome<OverviewFigures> outcome =
        co_await ui::await_runtime(overview_figures_job(std::move(data), key, std::move(measurer), std::move(family)));
    view.update(*app, [&](NorvexView& v, NorvexView::Cx& cx) {
        v.portfolio_page->on_overview_figures(key, std::move(outcome), cx);
    });
}

}  // namespace

// Measures the rows of all groups, unfiltered, so choosing chips needs no new set. The revision
// stays 0 here; take_overview gives the number.
OverviewFigures compute_overview_figures(const dashboard::DashboardSnapshot& data, OverviewFigures::Key key,
                                         ui::TextMeasurer& measurer, const std::string& family) {
    OverviewFigures made;
    auto figures = std::make_shared<PortfolioFigures>(compute_portfolio_figures(data, key.display));
    if (data.portfolio) {
        made.measures = investments::measure_holdings(
            measurer, family, key.locale, key.display,
            portfolio_group_rows(*data.portfolio, *figures, key.locale));
    }
    // The figures can be moved now without harm to the rows measured above: they are on the heap,
    // and only the pointer to them changes hands. The key moves last because its currency and
    // language were read until here.
    made.figures = std::move(figures);
    made.key = std::move(key);
    return made;
}

// Both render and render_footer call this, and the pending key keeps the second call from starting
// the same job again. The pointer returned holds only until the overview is next replaced or
// dropped, and may be to a set with an older key than the one asked for.
const OverviewFigures* PortfolioPage::overview_figures(NorvexView& view, ui::Window& window, NorvexView::Cx& cx) {
    OverviewFigures::Key key{view.dashboard.version(), view.display_currency, view.dashboard->today,
                             view.preferences.locale};
    if (overview_ && overview_->key == key) return &*overview_;
    if (pending_overview_ != key) {
        ui::TextMeasurer& measurer = window.app().text_measurer();
        std::shared_ptr<ui::TextMeasurer> twin = ui::twin_of(measurer);
        if (!twin) {
            // A measurer bound to this thread: measured here, at once.
            take_overview(compute_overview_figures(*view.dashboard, std::move(key), measurer, view.ui_font_family),
                          cx.app());
            return &*overview_;
        }
        // Writing the new key here is also what disowns an earlier job still running: its result
        // no longer matches and is dropped on arrival.
        pending_overview_ = key;
        view.track_task(cx.spawn(overview_figures_task(cx.weak_entity(), &cx.app(), view.dashboard.share(), key,
                                                       std::move(twin), view.ui_font_family)));
    }
    return overview_ ? &*overview_ : nullptr;
}

void PortfolioPage::on_overview_figures(OverviewFigures::Key key, ui::JobOutcome<OverviewFigures> outcome,
                                        NorvexView::Cx& cx) {
    // A later request is on its way, and only its result counts.
    if (pending_overview_ != key) return;
    // Cleared before the outcome is looked at, so that after a failure the next frame may ask
    // again. The failure itself asks for no frame, so a job that keeps failing does not drive a
    // loop of redraws.
    pending_overview_.reset();
    if (!outcome.succeeded()) return;
    take_overview(std::move(outcome).value(), cx.app());
    cx.notify();
}

void PortfolioPage::on_ticker_lines(MeasuredRows::LinesKey key, ui::JobOutcome<MeasuredRows::Heights> outcome,
                                    NorvexView::Cx& cx) {
    MeasuredRows& measured = measured_rows;
    // Other than with the overview, a result that is not the pending one is still kept, because
    // the lines are stored under their own key and stay right for that width. Only the request it
    // answers is cleared.
    if (measured.lines_pending == key) measured.lines_pending.reset();
    if (!outcome.succeeded()) return;
    measured.keep_lines(key, std::move(outcome).value());
    // Laid out from others meanwhile: the next frame takes these, or asks
    // for the width it has now.
    if (measured.standing_in) {
        measured.stale = true;
        cx.notify();
    }
}

void PortfolioPage::take_overview(OverviewFigures made, ui::App& app) {
    // Counted up before use, so the first set taken has revision 1 and never matches a cache still
    // at its initial 0.
    made.revision = ++overview_revision_;
    // What was shown until now goes on a worker: freeing thousands of
    // valued positions takes longer than a frame has. Figures of the data a
    // reload replaced, kept on the screen while it ran, hold the last of
    // that data (their holdings' trades and ledgers): it goes back to the
    // system with them.
    if (overview_ && overview_->key.data != made.key.data) {
        // Both handles are given away because they often share one set of figures; one left behind
        // would hold that set until the assignments below and free it on this thread.
        hand_back_on_worker(app, std::move(overview_), std::move(figures_));
    } else {
        release_on_worker(std::move(overview_), std::move(figures_));
    }
    // The page's figures are these too, while the data and choices stay.
    figures_ = made.figures;
    figures_key_ = FiguresKey{made.key.data, made.key.display, made.key.valuation_date};
    ++figures_revision_;
    // Moved last, since the lines above still read its figures and key.
    overview_ = std::move(made);
}

ui::Element PortfolioPage::render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx) {
    const Locale locale = view.preferences.locale;
    const investments::Weak weak = cx.weak_entity();
    // Loading is tested before the error, so a retry shows as loading even if the last error text
    // is still set. Both apply only without a dashboard: once data is there, a reload leaves the
    // page in view.
    if (!view.dashboard && view.account_loading) return loading_state(view, weak);
    if (!view.dashboard && !view.account_error.empty()) return failed_state(locale, view.account_error, weak);
    if (!view.dashboard || !view.account) return state_frame();
    if (!view.dashboard->portfolio || view.dashboard->portfolio_unavailable) return unavailable_state(locale, weak);
    // The overview's scroll area keeps its offset in the view, so that it
    // comes back to it after a holding was shown.
    scroll_offset = selected_holding ? window.scroll_offset(investments::page_scroll_id(*this)).y
                                     : view.workspace_scroll.offset().y;
    const auto page_shown = [&]() -> ui::Element {
        if (selected_holding) return investments::render_holding_detail(view, *this, window, cx);
        // The first figures are made on a worker while the window draws.
        const OverviewFigures* overview = overview_figures(view, window, cx);
        if (overview == nullptr) return loading_state(view, weak);
        return investments::render_overview(view, *this, *overview, window, cx);
    };
    return page_shown();
}

namespace investments {

ui::Div with_status_and_report(ui::Div column, NorvexView& view, const PortfolioPage& page,
                               std::optional<std::string> instrument_id, NorvexView::Cx& cx) {
    const Locale locale = view.preferences.locale;
    if (!page.portfolio_status.empty()) {
        column = std::move(column).child(ui::div()
                                             .id("port-status")
                                             .w_full()
                                             .min_w(0)
                                             .text_size(ts::label)
                                             .text_color(theme::muted())
                                             .child(ui::text(tr(locale, page.portfolio_status))));
    }
    if (std::optional<ui::Element> report = render_price_report(view, std::move(instrument_id), cx)) {
        column = std::move(column).child(std::move(*report));
    }
    return column;
}

}  // namespace investments

// Gives no bar while a holding is open, nor before the first figures are there, when render shows
// its loading card instead.
std::optional<ui::Element> PortfolioPage::render_footer(NorvexView& view, ui::Window& window, NorvexView::Cx& cx) {
    if (!portfolio_loaded(view) || selected_holding) return std::nullopt;
    const OverviewFigures* overview = overview_figures(view, window, cx);
    if (overview == nullptr) return std::nullopt;
    return investments::render_totals_bar(view, *this, *overview, window, cx);
}

void PortfolioPage::enter(const page_hooks::PageDoor& door) {
    // The menu's reset comes before the holding is set below, so a door with both ends on the
    // holding. A door with neither leaves the selection as it was.
    if (door.from_menu) selected_holding.reset();
    // A row key is added only once: toggle_expanded_row erases a single entry, so a second one
    // would keep the row open after a click to fold it.
    if (door.unfold_record && std::find(expanded_activity_rows.begin(), expanded_activity_rows.end(),
                                        *door.unfold_record) == expanded_activity_rows.end()) {
        expanded_activity_rows.push_back(*door.unfold_record);
    }
    if (door.holding) selected_holding = door.holding;
}

// A new holding is opened at once, while a deleted one closes the detail only if it was the one
// shown: with h1 open, deleting h2 changes nothing. The status line is overwritten by each piece
// of news, so an earlier message does not linger.
void PortfolioPage::dialog_news(NorvexView&, const page_hooks::DialogNews& news, NorvexView::Cx&) {
    if (news.holding_created) selected_holding = news.holding_created;
    if (news.holding_deleted && selected_holding == news.holding_deleted) selected_holding.reset();
    portfolio_status = news.saved;
}

bool PortfolioPage::has_selected_holding(const NorvexView& view) const {
    if (!view.personal_key || view.session_phase != SessionPhase::Unlocked || view.page != Page::Portfolio) {
        return false;
    }
    // A selection can outlast its holding, since a reload does not clear it; hence the search
    // through the loaded holdings below. One holding must match both the id and the price
    // history's instrument.
    if (!selected_holding || selected_holding->empty() || !view.dashboard || !view.dashboard->portfolio) return false;
    const std::string& shown_instrument = view.portfolio_dialogs->price_history.instrument_id;
    for (const portfolio::PortfolioHolding& holding : view.dashboard->portfolio->portfolio.holdings) {
        if (holding.id == *selected_holding && holding.instrument_id == shown_instrument) return true;
    }
    return false;
}

// ---- actions ------------------------------------------------------------------

void PortfolioPage::open_holding(NorvexView&, std::string holding_id, NorvexView::Cx& cx) {
    selected_holding = std::move(holding_id);
    // The unfolded rows belong to the holding left behind, so they start afresh. To arrive with a
    // row already unfolded, go through enter, which does not clear them.
    show_all_activity = false;
    expanded_activity_rows.clear();
    cx.notify();
}

void PortfolioPage::close_holding(NorvexView&, NorvexView::Cx& cx) {
    selected_holding.reset();
    show_all_activity = false;
    expanded_activity_rows.clear();
    cx.notify();
}

void PortfolioPage::show_all_groups(NorvexView&, NorvexView::Cx& cx) {
    portfolio_group_filter.clear();
    cx.notify();
}

// Taking the last chip away shows all groups again, as the filter is then empty. From {a},
// pressing b gives {a, b}, pressing a gives {b}, and pressing b gives the empty filter. The cached
// groups need no reset here, because overview_groups compares the filter itself.
void PortfolioPage::toggle_group_chip(NorvexView&, std::string key, NorvexView::Cx& cx) {
    auto found = std::find(portfolio_group_filter.begin(), portfolio_group_filter.end(), key);
    if (found != portfolio_group_filter.end()) {
        portfolio_group_filter.erase(found);
    } else {
        portfolio_group_filter.push_back(std::move(key));
    }
    cx.notify();
}

// Folding is kept in the preferences under the user's id, so it needs a loaded account, while the
// chips live only in the page.
void PortfolioPage::toggle_group_folded(NorvexView& view, std::string key, NorvexView::Cx& cx) {
    if (!view.account) return;
    view.preferences.toggle_portfolio_group(view.account->user.id, key);
    view.save_preferences(cx);  // a failed save keeps the new state in memory
    cx.notify();
}

// Expects a key to be in the list at most once, which its own adding and that of enter both keep
// to.
void PortfolioPage::toggle_expanded_row(NorvexView&, std::string key, NorvexView::Cx& cx) {
    auto found = std::find(expanded_activity_rows.begin(), expanded_activity_rows.end(), key);
    if (found != expanded_activity_rows.end()) {
        expanded_activity_rows.erase(found);
    } else {
        expanded_activity_rows.push_back(std::move(key));
    }
    cx.notify();
}

void PortfolioPage::toggle_all_activity(NorvexView&, NorvexView::Cx& cx) {
    show_all_activity = !show_all_activity;
    cx.notify();
}

void PortfolioPage::show_brokers(NorvexView& view, NorvexView::Cx& cx) { page_kit::show_page(view, Page::Brokers, cx); }

}  // namespace norvex
