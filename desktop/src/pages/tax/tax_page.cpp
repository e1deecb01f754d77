// The annual tax page's render: the loading and unavailable states, the
// header with the year and residence menus, the partial notice, the sales to
// review, the four totals and the breakdown.

#include <algorithm>
#include <string>
#include <utility>

#include "main/listeners.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "page_kit/load_cancel.h"
#include "pages/tax/tax_breakdown.h"
#include "pages/tax/tax_page.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using P = TaxPage;
using Weak = ui::WeakEntity<NorvexView>;
namespace ts = theme::text_size;

// The English texts passed here are lookup keys, so rewording one at a call site also changes
// which translation is found.
std::string tr(const NorvexView& view, std::string_view key) { return i18n::tr(view.preferences.locale, key); }

// The view holds a single open popup, so at most one of the two header menus counts as open in a
// render.
bool menu_open(const NorvexView& view, OpenPopup::Variant variant) {
    return view.open_popup && view.open_popup->variant == variant;
}

ui::Div title_block(const NorvexView& view) {
    return theme::page_title_block("page-title-4", tr(view, "annual tax"),
                                   tr(view, "Investment income and estimated tax still due"));
}

// The loading and the unavailable card share this frame and its id, so the page keeps one state
// card whose content changes.
ui::Div state_card_frame() { return theme::card().id("tax-state-card").w_full().px(40).py(32).flex_col().gap(8); }

// Serves two waits: the account load, reached through state_card, and the computing of the
// figures, where render calls it directly.
ui::Div loading_card(const NorvexView& view, Weak weak) {
    return page_kit::with_load_cancel(state_card_frame().child(ui::div()
                                                                   .text_size(ts::base)
                                                                   .text_color(theme::muted())
                                                                   .child(ui::text(tr(view, "loading tax calculations…")))),
                                      view, std::move(weak));
}

// Chosen when there is no portfolio to show. A load still running gives the loading card;
// otherwise the card tells of the failure and its button starts the account load again through
// retry_account_load.
ui::Div state_card(const NorvexView& view, Weak weak) {
    if (view.account_loading) return loading_card(view, weak);
    return state_card_frame()
        .child(ui::div()
                   .text_size(ts::label)
                   .text_color(theme::error_text())
                   .child(ui::text(tr(view, "Portfolio unavailable"))))
        .child(theme::link_button({.id = "tax-retry-btn", .label = tr(view, "try again")},
                                  on_view(weak, &P::retry_account_load)));
}

// Builds one header menu from a trigger and its choice list. `stem` gives the menu's id and, with
// "-trigger", the id of the box it belongs to, so each menu needs a stem of its own. `choose` is
// called with the view, the id of the picked option and the context.
template <class Choose>
ui::Div header_menu(const NorvexView& view, std::string stem, OpenPopup::Variant variant, std::string label,
                    std::vector<theme::ChoiceOption> options, std::string chosen, std::string row_prefix,
                    float min_width, Weak weak, Choose choose) {
    const bool open = menu_open(view, variant);
    const std::string trigger_id = stem + "-trigger";
    ui::Div trigger = theme::select_trigger({.id = trigger_id, .label = std::move(label), .open = open},
                                            on_view(weak, &NorvexView::toggle_popup, OpenPopup::of(variant)));
    // The list is handed over only while the menu is open; the closed trigger needs no more than
    // its label, which was passed separately.
    if (!open) options.clear();
    return theme::choice_menu(
        {.id = stem,
         .options = std::move(options),
         .chosen = std::move(chosen),
         .open = open,
         .row_id_prefix = std::move(row_prefix),
         .box_id = trigger_id,
         .min_width = min_width},
        std::move(trigger),
        [weak, choose](std::string id, ui::Window&, ui::App& app) {
            // The handler runs long after this function has returned, so it owns copies of `weak`
            // and `choose` and reaches the view through the weak handle. Capturing by reference is
            // fine in the inner lambda, which is used within the update call.
            weak.update(app, [&](NorvexView& v, NorvexView::Cx& cx) { choose(v, id, cx); });
        },
        on_view(weak, &NorvexView::close_popup, variant));
}

// Puts the visible label before its control and ties the same text to the control's node.
ui::Div labelled_control(std::string label, ui::Div control) {
    // Must come before the moves below: afterwards both the control and the label have been given
    // away.
    ui::label_first_control(control.node_ref(), label);
    return ui::div()
        .flex_row()
        .items_center()
        .gap(6)
        .child(ui::div().text_size(ts::label).font_weight(500).child(ui::text(std::move(label))))
        .child(std::move(control));
}

// The menus show the year and profile of the computed figures, not the page's stored choices,
// which may no longer be on offer.
ui::Div header(const NorvexView& view, const AnnualTaxFigures& figures, Weak weak) {
    const Locale locale = view.preferences.locale;
    std::vector<theme::ChoiceOption> years;
    // The option's id is the year in digits, and the choose handler below turns it back into a
    // number. An id in another form would make std::stol throw or give a wrong year.
    for (std::int32_t year : figures.years)
        years.push_back({.id = std::to_string(year), .label = std::to_string(year)});
    ui::Div controls = ui::div().flex_row().flex_wrap().items_center().gap(16).child(labelled_control(
        tr(view, "year"), header_menu(view, "tax-year", OpenPopup::TaxYear, std::to_string(figures.year),
                                      std::move(years), std::to_string(figures.year), "tax-yr-opt-", 96, weak,
                                      [](NorvexView& v, const std::string& id, NorvexView::Cx& cx) {
                                          v.tax_page->choose_year(v, static_cast<std::int32_t>(std::stol(id)), cx);
                                      })));
    // Without a profile there is nothing to choose between, so the residence menu is left out and
    // the settings button follows the year menu.
    if (!figures.profiles.empty()) {
        std::vector<theme::ChoiceOption> profiles;
        // The id stays the raw key, such as "RO/RON", because choose_profile gets it back; only
        // the label is put into the reader's language.
        for (const std::string& key : figures.profiles)
            profiles.push_back({.id = key, .label = group_label(locale, key)});
        controls = std::move(controls).child(
            labelled_control(tr(view, "residence"),
                             header_menu(view, "tax-prof", OpenPopup::TaxProfile, group_label(locale, figures.profile),
                                         std::move(profiles), figures.profile, "tax-prof-opt-", 180, weak,
                                         [](NorvexView& v, const std::string& id, NorvexView::Cx& cx) {
                                             v.tax_page->choose_profile(v, id, cx);
                                         })));
    }
    controls = std::move(controls).child(
        theme::secondary_button({.id = "tax-open-settings-btn", .label = tr(view, "tax settings"), .compact = true},
                                on_view(weak, &P::open_tax_settings)));
    return ui::div()
        .w_full()
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap(16)
        .child(title_block(view))
        .child(std::move(controls));
}

// A long list of sales to review scrolls in a box of its own, which builds
// only the rows in view: an account can hold thousands of them.
constexpr float REVIEW_ROW_HEIGHT = 24;
constexpr std::size_t REVIEW_ROWS_SHOWN = 10;

// The height is fixed and the row may not shrink, because sales_to_review works out positions by
// multiplying REVIEW_ROW_HEIGHT. A row of another height would shift the list against its scroll
// offset.
ui::Div review_row(const NorvexView& view, const tax::UnreviewedSale& sale, Weak weak) {
    const std::string label = format::format_date(view.preferences.locale, sale.date) + " · " + sale.label + " · " +
                              tr(view, "sale tax requires review");
    return ui::div()
        .h(REVIEW_ROW_HEIGHT)
        .flex_shrink_0()
        .flex_row()
        .items_center()
        .child(theme::link_button({.id = "tax-review-sale-" + sale.trade_id, .label = label},
                                  on_view(weak, &P::review_sale, sale.holding_id, sale.trade_id)));
}

ui::Div sales_to_review(const NorvexView& view, const AnnualTaxFigures& figures, const ui::ScrollHandle& scroll,
                        Weak weak) {
    const std::vector<tax::UnreviewedSale>& sales = figures.sales_to_review;
    ui::Div column = ui::div().id("tax-review-sales").w_full().flex_col();
    // Up to ten sales are laid out in full, with no scroll box; from the eleventh on, the windowed
    // list below takes over.
    if (sales.size() <= REVIEW_ROWS_SHOWN) {
        for (const tax::UnreviewedSale& sale : sales) column = std::move(column).child(review_row(view, sale, weak));
        return column;
    }
    const float box_height = REVIEW_ROW_HEIGHT * static_cast<float>(REVIEW_ROWS_SHOWN);
    // A negative offset is taken as the top, since converting a negative number to an unsigned
    // index would be undefined.
    const float offset = std::max(0.0f, scroll.offset().y);
    // The row at the top edge: an offset of 100 gives 100 / 24, cut to 4. The cap at the list's
    // size keeps the index in range when the offset is still that of a longer list.
    const std::size_t first = std::min(sales.size(), static_cast<std::size_t>(offset / REVIEW_ROW_HEIGHT));
    // One row more than fits, because a partly scrolled first row uncovers part of an eleventh.
    // With first at 4 this gives 15, so rows 4 to 14 cover 96 to 360 and the box shows 100 to 340.
    const std::size_t last = std::min(sales.size(), first + REVIEW_ROWS_SHOWN + 1);
    // An empty block as high as the skipped rows stands first, so the built rows sit where they
    // would in the full list.
    ui::Div list = ui::div()
                       .id("tax-review-scroll")
                       .w_full()
                       .h(box_height)
                       .overflow_y_scroll()
                       .track_scroll(scroll)
                       .flex_col()
                       .child(ui::div().flex_shrink_0().h(REVIEW_ROW_HEIGHT * static_cast<float>(first)));
    for (std::size_t i = first; i < last; ++i) list = std::move(list).child(review_row(view, sales[i], weak));
    // The closing block stands for the rows after the window. Both blocks and the built rows add
    // up to the sale count times 24, so the scroll range does not change as the window moves.
    list =
        std::move(list).child(ui::div().flex_shrink_0().h(REVIEW_ROW_HEIGHT * static_cast<float>(sales.size() - last)));
    return std::move(column).child(std::move(list));
}

ui::Div totals(const NorvexView& view, const AnnualTaxFigures& figures, Weak weak) {
    // `value` refers into `figures`, which outlives this local table; a Metric must not be kept
    // beyond the call.
    struct Metric {
        std::string_view label;
        TaxMetric metric;
        const std::optional<int128::i128>& value;
    };
    const Metric metrics[] = {{"calculated tax", TaxMetric::Calculated, figures.calculated},
                              {"actually withheld", TaxMetric::Withheld, figures.withheld},
                              {"foreign credit", TaxMetric::Credit, figures.credit},
                              {"still due", TaxMetric::Due, figures.due}};
    ui::Div row = ui::div()
                      .id("tax-totals")
                      .w_full()
                      .py(16)
                      .border_t(1)
                      .border_b(1)
                      .border_color(theme::line())
                      .flex_row()
                      .gap(16);
    // Each column starts from a zero basis and grows equally, so the four stay the same width
    // whatever the length of their amounts. The button's id comes from the untranslated label and
    // does not change with the language.
    for (const Metric& metric : metrics) {
        row = std::move(row).child(
            ui::div()
                .flex_grow(1)
                .flex_basis(0)
                .min_w(0)
                .flex_col()
                .gap(4)
                .child(
                    ui::div().text_size(ts::label).text_color(theme::muted()).child(ui::text(tr(view, metric.label))))
                .child(ui::div().flex_row().child(
                    theme::link_button({.id = "tax-metric-" + std::string(metric.label),
                                        .label = format::money(view.preferences.locale, metric.value, figures.currency),
                                        .font_size = ts::metric},
                                       on_view(weak, &P::open_metric, metric.metric)))));
    }
    return row;
}

ui::Div footer(const NorvexView& view) {
    return ui::div()
        .w_full()
        .mt(16)
        .pt(16)
        .border_t(1)
        .border_color(theme::line())
        .flex_row()
        .flex_wrap()
        .items_center()
        .gap_x(24)
        .gap_y(12)
        .child(theme::legal_footer("tax", view.preferences.server_url, view.preferences.locale))
        .child(theme::credit_link("tax-zbr-credit", tr(view, "A Zebrant product")));
}

}  // namespace

// Checks from the least to the most complete state: no portfolio, then figures not ready, then the
// full page. The first two return early with the title and one card, without header or footer.
ui::Element TaxPage::render(NorvexView& view, ui::Window&, NorvexView::Cx& cx) {
    const Weak weak = cx.weak_entity();
    ui::Div page = ui::div().id("tax-page").w_full().pt(32).px(40).pb(36).flex_col().gap(16);
    if (!view.dashboard || !view.dashboard->portfolio) {
        // The title stays, so the page is known by it while its data come.
        return std::move(page).child(title_block(view)).child(state_card(view, weak));
    }
    // Asked for where the data or a choice changes; until the worker's
    // result is in, the page shows its loading card.
    if (figures(view) == nullptr) return std::move(page).child(title_block(view)).child(loading_card(view, weak));
    // The check above has ruled out null, and nothing in between changes the data or the choices
    // the figures belong to.
    const AnnualTaxFigures& shown = *figures(view);
    page = std::move(page).child(header(view, shown, weak));
    if (shown.partial) {
        page = std::move(page).child(
            theme::card()
                .id("tax-partial")
                .w_full()
                .child(
                    ui::div()
                        .text_size(ts::label)
                        .text_color(theme::muted())
                        .child(ui::text(tr(
                            view,
                            "Partial estimate. Review the marked transactions or conflicting annual rates below.")))));
    }
    if (!shown.sales_to_review.empty()) page = std::move(page).child(sales_to_review(view, shown, review_scroll, weak));
    // Without groups there is nothing to total, so the row is dropped, while the breakdown card
    // and the footer are added in either case.
    if (!shown.groups.empty()) page = std::move(page).child(totals(view, shown, weak));
    return std::move(page)
        .child(tax_breakdown::breakdown_card(view.preferences.locale, shown, expanded_tax_groups, weak))
        .child(footer(view));
}

}  // namespace norvex
