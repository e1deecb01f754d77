#pragma once
// The dashboard's cards as the page render assembles them: net worth and
// level, the runway card with the amount input it shares with the doomsday
// estimator, and the estimator. Each draws from the figures the page keeps
// and changes nothing; the small pure helpers behind their texts and styles
// are here too, where the tests reach them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/int128.h"
#include "base/locale.h"
#include "main/norvex_view.h"
#include "money/format.h"
#include "pages/dashboard/dashboard_page.h"
#include "planning/dashboard.h"
#include "ui.h"

namespace norvex::dashboard_cards {

// What every card reads: the view, the page, the figures and the snapshot
// they were computed from (the page draws the cards only with both).
struct CardContext {
    NorvexView& view;
    DashboardPage& page;
    const dashboard::DashboardView& figures;
    const dashboard::DashboardSnapshot& snapshot;
    Locale locale;
    // The currencies the figures are in: while the figures of a newly
    // chosen currency are computed, the old ones show with their own signs.
    format::Currency currency;
    format::Currency scenario_currency;
    ui::Window& window;
    ui::App& app;
    ui::WeakEntity<NorvexView> weak;
};

ui::Div net_worth_card(const CardContext& c);
ui::Div level_card(const CardContext& c);
ui::Div runway_card(const CardContext& c);
ui::Div doomsday_card(const CardContext& c);

struct AmountInputOptions {
    std::string id{};
    format::Currency currency = format::Currency::EUR;
    bool invalid = false;
};

// Whether the money of `locale` writes the currency's sign before the
// number ("€12.50") rather than after it ("12,50 €"), as format::money does.
bool sign_before_amount(Locale locale);
// The framed amount field with the currency's sign on the side
// sign_before_amount gives ("{id}-sign"); a press on the sign focuses the
// input.
ui::Div amount_input(const NorvexView::Input& input, AmountInputOptions options, const CardContext& c);
// One term of an equation row (spending − active − passive = gap): its label
// and what stands under it, the amount box first (laid out as a column).
struct EquationTerm {
    std::string label;
    ui::Div under;
    // The least width of its column: what its figure needs on one line at
    // the least size a figure steps down to (gap_box_least,
    // amount_input_least).
    float least = 0;
};
// The width a gap box needs to show its figure on one line at the least
// size a figure steps down to.
float gap_box_least(std::string_view gap, const CardContext& c);
// The same for an amount box and the amount typed in it.
float amount_input_least(const NorvexView::Input& input, format::Currency currency, const CardContext& c);
// The terms side by side with "−", "−" and "=" between them, sharing the
// row's width equally but for a figure that needs more; where they do not
// fit, the row wraps, each term with its sign. The labels end level, so that
// one that wraps (a long label in Romanian) moves none of the boxes below
// it, and each sign stays on the middle line of the boxes ("{id}-sign-{k}").
ui::Div equation_row(const std::string& id, std::vector<EquationTerm> terms);
// The monthly gap of an equation: the sand box the last term shows.
ui::Div gap_box(std::string id, std::string gap);

// ---- texts and styles ------------------------------------------------------

// An allocation slice's share of the assets from tenths of a percent in the
// locale's percent form (125 is "12.5%"), the sign written once in front
// (-5 is "-0.5%"); "—" when absent.
std::string share_text(Locale locale, std::optional<int128::i128> share_tenths);

// How much of the asset bar a slice takes: its value, or nothing for a
// value that is negative or not a number.
float segment_grow(int128::i128 value);

// One step of the level ladder, as drawn.
struct LadderStep {
    int level = 0;
    bool reached = false;
    bool current = false;
    float bar_height = 0;
    float alpha = 0;  // of the step's colour
    std::string label;  // "3 · first passive income · you are here"
};

// The five steps from level 5 at the top down to level 1.
std::vector<LadderStep> ladder_steps(Locale locale, std::optional<std::uint8_t> level);

}  // namespace norvex::dashboard_cards
