// The two cards at the top of the dashboard: net worth with its assets,
// debts, portfolio line and allocation bar; and the level out of five with
// the passive-income coverage.

#include <cmath>
#include <string>
#include <utility>

#include "main/listeners.h"
#include "page_kit/navigation.h"
#include "pages/dashboard/dashboard_cards.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::dashboard_cards {

namespace {

namespace ts = theme::text_size;
namespace radius = theme::radius;
using OptCents = std::optional<int128::i128>;

// name_key is an English key that ladder_steps translates; bar_height is the step's height in the
// drawing.
struct LevelStep {
    int level;
    const char* name_key;
    float bar_height;
};

// Listed from the top step down, which is also the order they are drawn in. The bars grow from 10
// at the bottom to 24 at the top.
constexpr LevelStep LEVELS[] = {
    {5, "abundance", 24},  {4, "independence", 20}, {3, "first passive income", 16},
    {2, "safety net", 13}, {1, "in the red", 10},
};

// The opacity of a step not yet reached.
constexpr float FADED = 0.25f;

ui::Div caption(std::string text, float size) {
    return ui::div().text_size(size).text_color(theme::muted()).child(ui::text(std::move(text)));
}

ui::Div figure(std::string id, std::string text, float size) {
    return ui::div().id(std::move(id)).text_size(size).text_color(theme::ink()).child(ui::text(std::move(text)));
}

// Right-aligned under its label; a figure wider than the card steps down
// before it would leave it.
ui::Div balance_column(std::string id, std::string label, std::string amount) {
    // min_w(0) lets the column get narrower than its figure. Otherwise the figure's limit of 100%
    // would follow its own width, and text_fit would have nothing to fit it to.
    return ui::div()
        .min_w(0)
        .flex_col()
        .items_end()
        .gap(3)
        .child(caption(std::move(label), ts::label))
        .child(figure(std::move(id), std::move(amount), ts::heading).max_w(ui::pct(100)).text_fit(ts::least_figure));
}

// A plain function in the shape on_view calls, so that the retry link can use it without a page
// object.
void reload_account_data(NorvexView& view, NorvexView::Cx& cx) { view.load_account_data(false, cx); }

// Lays out the link, a colon and then either an amount or a sentence. value_text is moved into
// exactly one of two places: next to the link when there is an amount, otherwise into the outer
// line further down.
ui::Div portfolio_line(const CardContext& c, const portfolio::PortfolioAssetSummary& summary) {
    const Locale locale = c.locale;
    // The colon follows the link's last word, with an amount after it on the
    // same line: the link's words wrap first, never the amount alone. A
    // sentence in place of the amount (values missing) wraps on its own.
    const bool amount = summary.net_total.has_value();
    // Without a net total the summary's own text stands in for the amount, and the colon is then
    // drawn apart from it.
    const std::string value = amount ? format::money(locale, summary.net_total, c.currency) : summary.text;
    ui::Div value_text = ui::div().id("dash-portfolio-value").child(ui::text(amount ? ": " + value : value));
    ui::Div labelled_value =
        ui::div()
            .min_w(0)
            .flex_row()
            .items_end()
            .child(
                theme::link_button({.id = "portfolio-after-tax-link",
                                    .label = i18n::tr(locale, "Investment portfolio after estimated sale tax and fees"),
                                    .font_size = ts::small},
                                   on_view(c.weak, page_kit::go_to_page, Page::Portfolio))
                    .min_w(0)
                    .flex_shrink());
    // With an amount, the colon and figure form one piece that neither shrinks nor breaks. Without
    // one, only the colon is held to the link.
    labelled_value = amount ? std::move(labelled_value).child(std::move(value_text).flex_shrink_0().whitespace_nowrap())
                            : std::move(labelled_value).child(ui::div().flex_shrink_0().child(ui::text(":")));
    ui::Div line = ui::div()
                       .id("dash-portfolio-line")
                       .mt(12)
                       .flex_row()
                       .flex_wrap()
                       .items_center()
                       .gap(6)
                       .text_size(ts::small)
                       .text_color(theme::muted())
                       .child(std::move(labelled_value));
    // The sentence becomes a child of the wrapping line, where it can move to a row of its own;
    // min_w(0) lets it break within that row.
    if (!amount) {
        line = std::move(line).child(std::move(value_text).min_w(0));
    }
    // The retry link depends on the snapshot alone, so it can follow an amount as well as a
    // sentence.
    if (c.snapshot.portfolio_unavailable) {
        line = std::move(line).child(theme::link_button(
            {.id = "retry-portfolio-btn", .label = i18n::tr(locale, "retry"), .font_size = ts::small},
            on_view(c.weak, reload_account_data)));
    }
    return line;
}

// A bar split among the allocation groups by amount, or one plain strip when there is nothing to
// split.
ui::Div asset_bar(const dashboard::DashboardView& figures) {
    ui::Div bar = ui::div().id("dash-asset-bar").mt(26).mb(26).w_full().h(12);
    const OptCents assets = figures.balances.assets_total;
    // A missing, zero or negative total has no shares to show. The bar is still drawn, so the card
    // keeps its shape.
    if (!assets || *assets <= 0 || figures.allocation.empty()) {
        return std::move(bar).rounded(radius::xxs).bg(theme::line());
    }
    bar = std::move(bar).flex_row().gap(3);
    for (const inventory::AllocationGroup& group : figures.allocation) {
        // With a basis of 0, the widths come from the amounts alone. In a bar 403 wide, amounts of
        // 300 and 100 share what the gap of 3 leaves and get 300 and 100. min_w(1) keeps a very
        // small group visible.
        bar = std::move(bar).child(ui::div()
                                       .id("dash-asset-segment-" + group.label)
                                       .flex_grow(segment_grow(group.amount))
                                       .flex_basis(0)
                                       .min_w(1)
                                       .h_full()
                                       .rounded(radius::xxs)
                                       .bg(theme::parse_hex_color(group.color, 1.0f)));
    }
    return bar;
}

// Uses the same groups, order and colours as asset_bar, so each entry can be matched to its
// segment. The ids are built from the untranslated label and stay the same in every language.
ui::Div legend(const CardContext& c) {
    ui::Div row = ui::div().id("dash-allocation-legend").flex_row().flex_wrap().gap_x(28).gap_y(18);
    for (const inventory::AllocationGroup& group : c.figures.allocation) {
        ui::Div label =
            ui::div()
                .flex_row()
                .items_center()
                .gap(6)
                .child(ui::div().size(8).rounded(radius::mark).bg(theme::parse_hex_color(group.color, 1.0f)))
                .child(caption(i18n::tr(c.locale, group.label), ts::label));
        row =
            std::move(row).child(ui::div()
                                     .id("dash-allocation-" + group.label)
                                     .flex_col()
                                     .child(std::move(label))
                                     .child(figure("dash-allocation-value-" + group.label,
                                                   format::money(c.locale, group.amount, c.currency), ts::legend_figure)
                                                .mt(4))
                                     .child(ui::div()
                                                .id("dash-allocation-share-" + group.label)
                                                .mt(3)
                                                .text_size(ts::small)
                                                .text_color(theme::muted())
                                                .child(ui::text(share_text(c.locale, group.share)))));
    }
    return row;
}

// Without a level the text names what is lacking: a valuation when spending is already set,
// otherwise the spending itself.
std::string level_text(const dashboard::DashboardView& figures, Locale locale) {
    if (figures.level) {
        const std::string level = std::to_string(static_cast<int>(*figures.level));
        return i18n::tr_params(locale, "Level {level} of 5", {{"level", level}});
    }
    return i18n::tr(locale, figures.has_spending ? "awaiting valuation" : "awaiting spending");
}

// Replaces the opacity of the theme's colour, so a faded step keeps its own hue.
ui::Hsla step_color(const LadderStep& step) {
    ui::Hsla colour = theme::level_color(step.level);
    colour.a = step.alpha;
    return colour;
}

// Draws the steps in the order ladder_steps returns them, the highest first.
ui::Div ladder(const CardContext& c) {
    ui::Div column = ui::div().id("dash-level-ladder").mt(18).mb(18).flex_col().gap(4);
    for (const LadderStep& step : ladder_steps(c.locale, c.figures.level)) {
        ui::Div bar = ui::div().w(ui::pct(28)).flex_shrink_0().h(step.bar_height).bg(step_color(step));
        // The lowest step closes the ladder: it is rounded only at the bottom and with the card's
        // radius. The others are rounded at all corners.
        bar = step.level == 1 ? std::move(bar).rounded_b(radius::card) : std::move(bar).rounded(radius::md);
        // The bar keeps 28% of the row and does not shrink. The label starts from a width of 0 and
        // grows into the rest, so a long one wraps beside the bar instead of pushing it.
        column = std::move(column).child(ui::div()
                                             .id("dash-level-step-" + std::to_string(step.level))
                                             .flex_row()
                                             .items_center()
                                             .gap(12)
                                             .child(std::move(bar))
                                             .child(ui::div()
                                                        .flex_grow()
                                                        .flex_shrink()
                                                        .flex_basis(ui::pct(0))
                                                        .min_w(0)
                                                        .text_size(ts::small)
                                                        .font_weight(step.current ? 500 : 400)
                                                        .text_color(step.reached ? theme::ink() : theme::muted())
                                                        .child(ui::text(step.label))));
    }
    return column;
}

// Has three outcomes: the coverage with its bar, a note on exchange rates when spending is set but
// coverage could not be worked out, or a link to the Income page when no spending is set.
ui::Div coverage_section(const CardContext& c) {
    const dashboard::DashboardView& figures = c.figures;
    ui::Div section = ui::div().id("dash-coverage").pt(14).border_t(1).border_color(theme::line());
    if (const std::optional<income::PassiveCoverage>& coverage = figures.coverage) {
        // bar is a percentage, brought here to a range of 0 to 1. A value of 42 fills 42% of the
        // track; 130 is cut to a full track, while the text beside it is shown as it comes.
        float ratio = coverage->bar / 100.0f;
        // Written as a negated test because a comparison with not-a-number is false; "ratio <= 0"
        // would let it through to the width.
        if (!(ratio > 0)) ratio = 0;  // also not a number
        if (ratio > 1) ratio = 1;
        ui::Div track = ui::div().w_full().h(6).rounded(radius::xs).overflow_hidden().bg(theme::line());
        // At zero the fill is left out altogether and only the track shows.
        if (ratio > 0) {
            track = std::move(track).child(ui::div()
                                               .id("dash-coverage-fill")
                                               .w(ui::pct(ratio * 100))
                                               .h_full()
                                               .rounded(radius::xs)
                                               .bg(theme::coverage_fill()));
        }
        section = std::move(section)
                      .flex_col()
                      .gap(8)
                      .child(ui::div()
                                 .flex_row()
                                 .items_center()
                                 .justify_between()
                                 .text_size(ts::small)
                                 .child(ui::div()
                                            .font_weight(500)
                                            .text_color(theme::ink())
                                            .child(ui::text(i18n::tr(c.locale, "passive income coverage"))))
                                 .child(figure("dash-coverage-text", coverage->text, ts::small)))
                      .child(std::move(track));
        // The sentence quotes both amounts, so it is added only when the monthly spending is
        // known.
        if (figures.monthly_spending) {
            const format::Currency currency = c.currency;
            const std::string income = format::money(c.locale, figures.income.monthly_passive, currency);
            const std::string spending = format::money(c.locale, figures.monthly_spending, currency);
            section = std::move(section).child(
                ui::div()
                    .id("dash-coverage-detail")
                    .text_size(ts::small)
                    .line_height(19)
                    .text_color(theme::muted())
                    .child(ui::text(i18n::tr_params(
                        c.locale,
                        "{income} of {spending} in monthly spending · income converted at receipt-date rates.",
                        {{"income", income}, {"spending", spending}}))));
        }
        return section;
    }
    // Spending is there but coverage is not, so asking for the spending again would mislead.
    if (figures.has_spending) {
        return std::move(section)
            .text_size(ts::small)
            .text_color(theme::muted())
            .child(ui::text(i18n::tr(c.locale, "Exchange rates are needed to calculate coverage.")));
    }
    // Drawn as a link (underlined, with its arrow), told as one.
    return std::move(section).child(ui::div()
                                        .id("set-spending-income-link")
                                        .role(ui::Role::Link)
                                        .flex_row()
                                        .items_center()
                                        .gap(6)
                                        .text_size(ts::small)
                                        .text_color(theme::ink())
                                        .cursor_pointer()
                                        .on_click(on_view(c.weak, page_kit::go_to_page, Page::Income))
                                        .child(ui::div().underline().child(ui::text(i18n::tr(
                                            c.locale, "Set positive monthly spending in Income to see your level"))))
                                        .child(theme::icon("norvex/arrow-right.svg", theme::ink(), 13, 13)));
}

}  // namespace

// The share comes in tenths of a percent: 425 gives "42.5" and 1000 gives "100.0". A missing share
// shows the mark for an absent value, which keeps it apart from a real zero.
std::string share_text(Locale locale, std::optional<int128::i128> share_tenths) {
    if (!share_tenths) return std::string(format::ABSENT);
    const int128::i128 tenths = *share_tenths;
    // Whole and tenth from the magnitude, so that -5 is "-0.5", not "0.-5".
    const int128::u128 magnitude = int128::unsigned_abs(tenths);
    // The sign comes from the original value, since the magnitude no longer has it. Taking the
    // magnitude as unsigned also covers the lowest i128, whose negation would not fit.
    std::string text = tenths < 0 ? "-" : "";
    text += int128::to_string(magnitude / 10);
    text += '.';
    // The remainder is between 0 and 9, so adding it to '0' gives exactly one digit.
    text += static_cast<char>('0' + static_cast<int>(magnitude % 10));
    // The text built above always has a dot; the locale comes in only at this step.
    return format::format_percent(locale, text);
}

// Turns an amount into a flex weight. Zero and negative amounts weigh nothing, and asset_bar then
// shows them at their minimum width of 1. A float rounds large amounts, which does not matter for
// a width.
float segment_grow(int128::i128 value) {
    const float grow = static_cast<float>(value);
    return std::isfinite(grow) && grow > 0 ? grow : 0.0f;
}

// Returns all five steps whether or not there is a level. Without one, no step is reached or
// current and the whole ladder is faded.
std::vector<LadderStep> ladder_steps(Locale locale, std::optional<std::uint8_t> level) {
    std::vector<LadderStep> steps;
    for (const LevelStep& row : LEVELS) {
        LadderStep step;
        step.level = row.level;
        // The level is tested before it is read. At level 3 the steps 3, 2 and 1 are reached and
        // drawn in full, 5 and 4 are faded, and on the next line only 3 is current.
        step.reached = level && row.level <= *level;
        step.current = level && row.level == *level;
        step.bar_height = row.bar_height;
        step.alpha = step.reached ? 1.0f : FADED;
        // Gives "3 · first passive income" in English; the current step gets its marker added
        // after that.
        step.label = std::to_string(row.level) + " · " + i18n::tr(locale, row.name_key);
        // The marker wraps as a whole: its last word never stands alone.
        if (step.current) step.label += " " + ui::no_break("· " + i18n::tr(locale, "you are here"));
        steps.push_back(std::move(step));
    }
    return steps;
}

// Stacks the heading figures, the portfolio line, the bar and the legend. Each amount is formatted
// in the context's currency, and a missing one is left to format::money.
ui::Div net_worth_card(const CardContext& c) {
    const dashboard::DashboardView& figures = c.figures;
    const format::Currency currency = c.currency;
    const Locale locale = c.locale;
    ui::Div top =
        ui::div()
            .flex_row()
            .flex_wrap()
            .items_start()
            .justify_between()
            .gap(16)
            .child(ui::div()
                       .flex_col()
                       .gap(6)
                       .child(caption(i18n::tr(locale, "net worth"), ts::label).role(ui::Role::Heading))
                       .child(figure("dash-net-worth", format::money(locale, figures.balances.net_worth, currency),
                                     ts::net_worth)
                                  .line_height(48)
                                  .text_fit(ts::least_figure)
                                  .font_weight(400)))
            // Assets and debts side by side while both fit, else one under
            // the other: large forint figures never cross the card's border.
            .child(ui::div()
                       .max_w(ui::pct(100))
                       .flex_row()
                       .flex_wrap()
                       .justify_end()
                       .gap_x(16)
                       .gap_y(10)
                       .child(balance_column("dash-assets", i18n::tr(locale, "assets"),
                                             format::money(locale, figures.balances.assets_total, currency)))
                       .child(balance_column("dash-debts", i18n::tr(locale, "debts"),
                                             format::money(locale, figures.balances.debts_total, currency))));
    ui::Div card = theme::card()
                       .id("dash-net-worth-card")
                       .accessible_label(i18n::tr(locale, "net worth"))
                       .flex_col()
                       .child(std::move(top));
    // A snapshot without a portfolio summary has no line at all, not even an empty one.
    if (figures.portfolio_summary) card = std::move(card).child(portfolio_line(c, *figures.portfolio_summary));
    card = std::move(card).child(asset_bar(figures));
    // The bar above is drawn in any case, as a plain strip if need be. A legend without groups
    // would only add blank space.
    if (!figures.allocation.empty()) card = std::move(card).child(legend(c));
    return card;
}

// The text at the top and the ladder both read figures.level, so they cannot disagree about the
// step.
ui::Div level_card(const CardContext& c) {
    return theme::card()
        .id("dash-level-card")
        .accessible_label(i18n::tr(c.locale, "your level"))
        .flex_col()
        .child(ui::div()
                   .flex_row()
                   .flex_wrap()
                   .items_center()
                   .justify_between()
                   .gap(8)
                   .child(caption(i18n::tr(c.locale, "your level"), ts::label).role(ui::Role::Heading))
                   .child(figure("dash-level-text", level_text(c.figures, c.locale), ts::label)))
        .child(ladder(c))
        .child(coverage_section(c));
}

}  // namespace norvex::dashboard_cards
