/*
 * Draws the breakdown of one year's tax from figures that are already computed. breakdown_card
 * makes the frame and one group_block per group; a block is a clickable header and, when its key
 * is among the expanded ones, the group's issues, totals and records. Card carries the locale, the
 * currency and the weak view handle through all helpers. No tax is calculated here beyond one
 * subtraction, and clicks lead back to TaxPage, which toggles a group or opens a record's holding.
 */
#include "pages/tax/tax_breakdown.h"

#include <algorithm>
#include <string>
#include <utility>

#include "main/listeners.h"
#include "money/format.h"
#include "money/format_dates.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::tax_breakdown {

namespace {

using int128::i128;
using P = TaxPage;
using Weak = ui::WeakEntity<NorvexView>;
namespace ts = theme::text_size;

// What all helpers need for one drawing. The currency is the one of the chosen profile and applies
// to group amounts; record_block uses the currency of the event instead.
struct Card {
    Locale locale;
    format::Currency currency;
    Weak weak;

    std::string tr(std::string_view key) const { return i18n::tr(locale, key); }
    // Group amounts are whole cents. None stands for an amount that is not to be stated, as for
    // the due sum of an incomplete group.
    std::string money(std::optional<i128> cents) const { return format::money(locale, cents, currency); }
    // An empty code yields the translated `empty` text, and a code without a known name is shown
    // as it is, so the title does not end up with a gap.
    std::string country(std::string_view code, std::string_view empty) const {
        if (code.empty()) return tr(empty);
        std::optional<std::string_view> name = format::country_name(locale, code);
        return std::string(name ? *name : code);
    }
};

// A group counts as complete when it has no messages and at least one included record. Only then
// does the card state its due amount and totals. TaxPage's figures use the same rule for the page
// totals, so the two have to change together.
bool complete(const tax::AnnualTaxGroup& group) { return group.messages.empty() && group.count > 0; }

// Returns a translation key, not finished text; group_header passes it through tr.
std::string_view kind_label(tax::AnnualTaxGroupKind kind) {
    switch (kind) {
    case tax::AnnualTaxGroupKind::Annual: return "annually assessed sales";
    case tax::AnnualTaxGroupKind::Dividend: return "dividends";
    case tax::AnnualTaxGroupKind::PerSale: break;
    }
    return "sales assessed per gain";
}

// The whole row is the click target and hands the group's key to TaxPage::toggle_group.
// breakdown_card looks for the same key in its expanded list.
ui::Div group_header(const Card& c, const tax::AnnualTaxGroup& group, bool expanded) {
    std::string title = c.country(group.source, "source country unknown") + " · " + c.tr(kind_label(group.kind));
    if (!group.asset_class.empty()) title += " · " + c.tr(group.asset_class);
    // Included records out of all records of the group: with 3 of 5 included, the English text
    // reads "· 3 / 5 included".
    const std::string count =
        "· " + std::to_string(group.count) + " / " + std::to_string(group.records.size()) + " " + c.tr("included");
    // An incomplete group passes none instead of group.due, so that a sum lacking some of its
    // records is not presented as the amount to pay.
    const std::string due = c.money(complete(group) ? std::optional<i128>(group.due) : std::nullopt) + " " +
                            c.tr("due in") + " " + c.country(group.residence, "unconfirmed residence");
    return ui::div()
        .id("tax-grp-" + group.key)
        .w_full()
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap(10)
        .text_size(ts::menu)
        .cursor_pointer()
        .on_click(on_view(c.weak, &P::toggle_group, group.key))
        .child(ui::div()
                   .flex_row()
                   .flex_wrap()
                   .items_center()
                   .gap(10)
                   .child(theme::icon(expanded ? "norvex/chevron-down.svg" : "norvex/chevron-right.svg", theme::muted(),
                                      11, 11))
                   .child(ui::div().font_weight(600).text_color(theme::ink()).child(ui::text(std::move(title))))
                   .child(ui::div().text_color(theme::muted()).child(ui::text(count))))
        .child(ui::div().id("tax-grp-due-" + group.key).font_weight(500).text_color(theme::ink()).child(ui::text(due)));
}

// The label is a translation key and is translated here; callers pass the English text.
ui::Div total_row(const Card& c, std::string_view label, i128 amount) {
    return ui::div()
        .w_full()
        .flex_row()
        .justify_between()
        .gap(16)
        .text_size(ts::label)
        .child(ui::div().text_color(theme::muted()).child(ui::text(c.tr(label))))
        .child(ui::div().font_weight(500).text_color(theme::ink()).child(ui::text(c.money(amount))));
}

// Expects a complete group, which group_block checks beforehand. Each kind gets the first amount,
// tax, withheld, credit and due; the annual kind alone adds losses and the two reserve rows.
ui::Div group_totals(const Card& c, const tax::AnnualTaxGroup& group) {
    const bool annual = group.kind == tax::AnnualTaxGroupKind::Annual;
    ui::Div column = ui::div().id("tax-grp-totals-" + group.key).w_full().max_w(560).pl(18).flex_col().gap(5);
    column = std::move(column).child(
        total_row(c, group.kind == tax::AnnualTaxGroupKind::Dividend ? "taxable dividends" : "gains", group.gains));
    // Added between gains and tax, so the amounts read from the gains and losses down to what is
    // still due.
    if (annual) column = std::move(column).child(total_row(c, "eligible losses", group.losses));
    column = std::move(column)
                 .child(total_row(c, "calculated tax", group.calculated))
                 .child(total_row(c, "actually withheld", group.withheld))
                 .child(total_row(c, "foreign credit", group.credit))
                 .child(total_row(c, "still due", group.due));
    if (!annual) return column;
    // Positive when more was reserved on the transactions than the year requires: 12000 cents
    // reserved and 10000 due leave 2000. A negative result means the reserves fall short by that
    // amount.
    return std::move(column)
        .child(total_row(c, "reserved on transactions", group.reserved))
        .child(total_row(c, "reserved minus annual amount due", group.reserved - group.due));
}

// One sale or dividend: a linked line with date and label, its stored amounts and, if needed, a
// note on what to review. Clicking the line passes the record's key and holding to
// TaxPage::open_record.
ui::Div record_block(const Card& c, const tax::AnnualTaxRecord& record) {
    const tax::TaxSnapshot& snapshot = record.snapshot;
    // The snapshot's amounts are shown in the currency of the event, which can differ from the
    // card's currency. Comparing them with the group totals by eye works only when the two are the
    // same.
    const format::Currency event_currency = snapshot.event.currency;
    // The snapshot keeps cents as optional text. signed_money parses it, and an absent value
    // reaches the formatter as none rather than as zero.
    auto amount = [&](const std::optional<std::string>& cents) {
        return signed_money(c.locale, event_currency, cents);
    };
    // Named placeholders let a translation put the six amounts in a different order.
    const std::string amounts = i18n::tr_params(
        c.locale, "Base {base} · tax {tax} · withheld {withheld} · credit {credit} · due {due} · Income {income}",
        {{"base", amount(snapshot.base)},
         {"tax", amount(snapshot.calculated)},
         {"withheld", amount(snapshot.event.withheld)},
         {"credit", amount(snapshot.credit)},
         {"due", amount(snapshot.due)},
         {"income", amount(snapshot.income)}});
    ui::Div block = ui::div()
                        .w_full()
                        .pl(18)
                        .pt(10)
                        .border_t(1)
                        .border_color(theme::line())
                        .flex_col()
                        .gap(4)
                        .child(ui::div()
                                   .id("tax-rec-" + record.key)
                                   .flex_row()
                                   .items_center()
                                   .gap(5)
                                   .text_size(ts::label)
                                   .text_color(theme::ink())
                                   .cursor_pointer()
                                   .on_click(on_view(c.weak, &P::open_record, record.key, record.holding_id))
                                   .child(ui::div().underline().child(ui::text(
                                       format::format_date(c.locale, snapshot.event.date) + " · " + record.label)))
                                   .child(theme::icon("norvex/arrow-right.svg", theme::ink(), 13, 13)))
                        .child(ui::div()
                                   .id("tax-rec-amounts-" + record.key)
                                   .text_size(ts::note)
                                   .line_height(20)
                                   .text_color(theme::muted())
                                   .child(ui::text(amounts)));
    // A stale record shows only the request to recalculate, and its stored review entries are left
    // out. Otherwise the entries are translated one by one and joined with ", ".
    std::string detail;
    if (record.stale) {
        detail = c.tr("trade history changed. Reopen and recalculate this sale");
    } else {
        for (const std::string& entry : snapshot.review) {
            if (!detail.empty()) detail += ", ";
            detail += c.tr(entry);
        }
    }
    // An empty detail means there is nothing to review, so the block ends without the red line.
    if (detail.empty()) return block;
    return std::move(block).child(ui::div()
                                      .id("tax-rec-review-" + record.key)
                                      .text_size(ts::note)
                                      .text_color(theme::error_text())
                                      .child(ui::text(c.tr("Needs review ·") + " " + detail)));
}

// An open group shows its issues first, then totals, then records. The header is there in both
// states, as it is what opens and closes the group.
ui::Div group_block(const Card& c, const tax::AnnualTaxGroup& group, bool expanded) {
    ui::Div block = ui::div()
                        .w_full()
                        .py(14)
                        .border_b(1)
                        .border_color(theme::line())
                        .flex_col()
                        .gap(10)
                        .child(group_header(c, group, expanded));
    if (!expanded) return block;
    for (const std::string& issue : group.messages) {
        block = std::move(block).child(
            ui::div().text_size(ts::note).text_color(theme::error_text()).child(ui::text(c.tr(issue))));
    }
    // With an issue present or no record included, the totals are left out, but the records still
    // follow so that the user can open the ones in question.
    if (complete(group)) block = std::move(block).child(group_totals(c, group));
    for (const tax::AnnualTaxRecord& record : group.records) block = std::move(block).child(record_block(c, record));
    return block;
}

}  // namespace

// `expanded` holds group keys. The figures are only read, and the card's currency comes from them
// and not from the caller.
ui::Div breakdown_card(Locale locale, const AnnualTaxFigures& figures, const std::vector<std::string>& expanded,
                       Weak weak) {
    const Card c{locale, figures.currency, weak};
    ui::Div card = theme::card()
                       .id("tax-breakdown")
                       .w_full()
                       .flex_col()
                       .child(ui::div()
                                  .w_full()
                                  .pb(12)
                                  .border_b(1)
                                  .border_color(theme::line())
                                  .flex_row()
                                  .items_center()
                                  .gap(10)
                                  .child(ui::div()
                                             .text_size(ts::card_title)
                                             .font_weight(500)
                                             .text_color(theme::ink())
                                             .child(ui::text(c.tr("annual breakdown"))))
                                  .child(ui::div()
                                             .id("tax-breakdown-year")
                                             .text_size(ts::small)
                                             .text_color(theme::muted())
                                             .child(ui::text(std::to_string(figures.year) + " · " +
                                                             std::string(format::currency_sign(figures.currency))))));
    // Without groups the heading with year and currency stays and a single sentence takes the
    // place of the blocks.
    if (figures.groups.empty()) {
        return std::move(card).child(
            ui::div()
                .id("tax-breakdown-empty")
                .py(20)
                .text_size(ts::label)
                .text_color(theme::muted())
                .child(ui::text(c.tr("No saved tax calculations for this year and residence."))));
    }
    for (const tax::AnnualTaxGroup& group : figures.groups) {
        // Keys in `expanded` that match no group of these figures have no effect, so keys left
        // from another year or profile need no clearing before drawing.
        const bool open = std::find(expanded.begin(), expanded.end(), group.key) != expanded.end();
        card = std::move(card).child(group_block(c, group, open));
    }
    return card;
}

}  // namespace norvex::tax_breakdown
