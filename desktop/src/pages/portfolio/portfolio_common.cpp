// The small builders every part of the investments page uses: texts,
// colours, the legal footer, the detail panel, the tax calculation lines and
// the window of rows a long table builds.

#include <algorithm>
#include <cmath>

#include "money/format.h"
#include "money/format_dates.h"
#include "pages/portfolio/portfolio_parts.h"
#include "settings/i18n.h"
#include "tax/calculator.h"
#include "theme/theme.h"

namespace norvex::investments {

namespace ts = theme::text_size;

std::string tr(Locale locale, std::string_view key) { return i18n::tr(locale, key); }

// The count goes in twice: as text in the locale's number format, which replaces {count}, and as a
// plain number beside it.
std::string tr_count(Locale locale, std::string_view key, std::size_t count) {
    return i18n::tr_count(locale, key, count_text(locale, count), static_cast<double>(count));
}

std::string count_text(Locale locale, std::size_t count) {
    return format::format_decimal(locale, std::to_string(count));
}

std::string cash(Locale locale, std::optional<i128> cents, Currency currency) {
    return format::money(locale, cents, currency);
}

// Swaps one no-break space, the one between currency sign and amount, for an ordinary space, so
// that a narrow cell may break the line there. Spaces that group the digits stay unbroken.
std::string table_cash(Locale locale, std::optional<i128> cents, Currency currency) {
    static constexpr std::string_view NO_BREAK = "\u00A0";
    std::string text = cash(locale, cents, currency);
    // The sign leads in English ("HUF 1,234.00") and follows elsewhere
    // ("1 234,00 HUF", its digits grouped by the same space).
    const std::size_t at = locale == Locale::En ? text.find(NO_BREAK) : text.rfind(NO_BREAK);
    // The no-break space is more than one byte in UTF-8, so the replacement spans NO_BREAK.size()
    // and not a single char. A text without one is returned as it came.
    if (at != std::string::npos) text.replace(at, NO_BREAK.size(), " ");
    return text;
}

// Here the sign leads in every locale, followed by an ordinary space, unlike in cash. Without a
// decimal the absent mark stands alone, with no sign.
std::string price_text(Locale locale, Currency currency, const std::optional<std::string>& decimal) {
    if (!decimal) return std::string(format::ABSENT);
    return std::string(format::currency_sign(currency)) + " " +
           format::format_decimal(locale, format::display_decimal_raw(*decimal));
}

// Reads through position.ledger without a check, so the position must have one. A missing average
// cost becomes an empty optional, which price_text turns into the absent mark.
std::string average_price_text(Locale locale, const Position& position) {
    const std::optional<std::string> average =
        position.ledger->summary.average_cost
            ? std::optional<std::string>(position.ledger->summary.average_cost->text())
            : std::nullopt;
    return price_text(locale, position.currency, average);
}

// Zero and an absent amount share the neutral colour; only a real gain or loss is tinted.
ui::Hsla sign_colour(std::optional<i128> amount) {
    if (amount && *amount > 0) return theme::success();
    if (amount && *amount < 0) return theme::loss();
    return theme::ink();
}

ui::Hsla sign_colour_on_ink(std::optional<i128> amount) {
    if (amount && *amount > 0) return theme::on_ink_gain();
    if (amount && *amount < 0) return theme::on_ink_loss();
    return theme::paper();
}

std::string date_text(Locale locale, std::string_view date) { return format::format_date(locale, date); }

ui::Div render_page_footer(const NorvexView& view, std::string_view prefix, std::string credit_id) {
    const Locale locale = view.preferences.locale;
    return ui::div()
        .w_full()
        .mt(16)
        .pt(16)
        .border_t(1)
        .border_color(theme::line())
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap_x(24)
        .gap_y(12)
        .child(theme::legal_footer(prefix, view.preferences.server_url, locale))
        .child(theme::credit_link(std::move(credit_id), tr(locale, "A Zebrant product")));
}

// The column stops at 520 wide so that on a broad page a value stays near its label. Lines are
// drawn in the order given.
ui::Div render_detail_panel(const Lines& lines) {
    ui::Div column = ui::div().w_full().max_w(520).min_w(0).flex_col().gap(5).text_size(ts::note).line_height(20);
    for (const auto& [label, value] : lines) {
        // child() is called on the moved column and hands the result back, so it has to be
        // assigned again for the next turn of the loop.
        column = std::move(column).child(
            ui::div()
                .w_full()
                .min_w(0)
                .flex_row()
                .items_baseline()
                .justify_between()
                .gap(14)
                .child(ui::div().min_w(0).text_color(theme::muted()).child(ui::text(label)))
                .child(
                    ui::div().min_w(0).font_weight(500).text_right().text_color(theme::ink()).child(ui::text(value))));
    }
    return ui::div()
        .w_full()
        .min_w(0)
        .py(12)
        .px(16)
        .border_b(1)
        .border_color(theme::line())
        .bg(theme::sand())
        .child(std::move(column));
}

// Takes integer text with at most one leading sign: "+1250" is parsed as 1250 and "-300" keeps its
// minus. Missing or empty text, and text such as "12.50" or "abc", gives the absent mark and never
// reaches the parser.
std::string snapshot_money(Locale locale, Currency currency, const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::string(format::ABSENT);
    std::string_view digits = *text;
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    // The test for empty digits is needed because all_of is true for an empty range, so a lone "-"
    // would otherwise pass as a number.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::string(format::ABSENT);
    }
    std::string plain = *text;
    // Only the plus is dropped. The minus was removed from the digits view for the check alone and
    // must stay in the text that is parsed.
    if (plain.front() == '+') plain.erase(0, 1);
    const std::optional<i128> cents = tax::parse_cents(plain);
    return cash(locale, cents, currency);
}

namespace {

std::string country_or_unknown(Locale locale, std::string_view code) {
    if (auto name = format::country_name(locale, code)) return std::string(*name);
    return tr(locale, "unknown");
}

std::string percent_or_absent(Locale locale, std::string_view rate) {
    return rate.empty() ? std::string(format::ABSENT) : format::format_percent(locale, rate);
}

}  // namespace

// Builds label and value pairs in display order. A null snapshot gives no lines at all, while a
// single missing value keeps its line and shows the absent mark.
Lines render_tax_details(Locale locale, const tax::TaxSnapshot* snapshot) {
    Lines lines;
    if (snapshot == nullptr) return lines;
    const tax::TaxInputs& inputs = snapshot->inputs;
    // Every amount below is shown in the event's currency; the filing currency appears only in the
    // exchange-rate label.
    const Currency currency = snapshot->event.currency;
    const auto amount = [&](const std::optional<std::string>& text) { return snapshot_money(locale, currency, text); };
    lines.emplace_back(tr(locale, "tax residence / source"), country_or_unknown(locale, inputs.residence) + " / " +
                                                                 country_or_unknown(locale, inputs.source));
    lines.emplace_back(tr(locale, "tax base"), amount(snapshot->base));
    lines.emplace_back(tr(locale, "resident rate"), percent_or_absent(locale, inputs.policy.rate));
    lines.emplace_back(tr(locale, "calculated tax"), amount(snapshot->calculated));
    // For other kinds of withholding the line is left out, not shown as absent.
    if (inputs.policy.withholding == "domestic" || inputs.policy.withholding == "mixed") {
        lines.emplace_back(tr(locale, "resident portion of withholding"), amount(snapshot->domestic));
    }
    lines.emplace_back(tr(locale, "eligible foreign credit"), amount(snapshot->credit));
    lines.emplace_back(tr(locale, "still due"), amount(snapshot->due));
    lines.emplace_back(tr(locale, "net to Income"), amount(snapshot->income));
    lines.emplace_back(i18n::tr_params(locale, "Filing rate · {filing} / {currency}",
                                       {{"filing", std::string(format::currency_sign(inputs.filing))},
                                        {"currency", std::string(format::currency_sign(currency))}}),
                       inputs.fx.empty() ? std::string(format::ABSENT) : format::format_decimal(locale, inputs.fx));
    // Needs all three: the per-sale regime, a sale and a day limit. With band_days "365" and
    // long_rate "10" the English text reads "From day 365: 10%".
    if (inputs.policy.regime == tax::Regime::PerSale && snapshot->event.kind == tax::TaxEventKind::Sale &&
        !inputs.policy.band_days.empty()) {
        lines.emplace_back(tr(locale, "long holding rate"),
                           i18n::tr_params(locale, "From day {days}: {rate}%",
                                           {{"days", inputs.policy.band_days},
                                            {"rate", format::format_decimal(locale, inputs.policy.long_rate)}}));
    }
    if (!snapshot->review.empty()) {
        std::string joined;
        // The review items are translation keys, so each is translated on its own before being
        // joined with commas.
        for (const std::string& item : snapshot->review) {
            if (!joined.empty()) joined += ", ";
            joined += tr(locale, item);
        }
        lines.emplace_back(tr(locale, "needs review"), std::move(joined));
    }
    return lines;
}

// ---- rows in view ---------------------------------------------------------------

std::string page_scroll_id(const PortfolioPage& page) {
    // Each holding has its own id and the overview another, so bounds and scroll positions looked
    // up by id are not shared between them.
    return page.selected_holding ? "holding-scroll-" + *page.selected_holding : "investments-overview-scroll";
}

// Picks the half-open range first to last of rows to build, and sums the heights left out on each
// side. With 100 rows of 40, a viewport of 800, the list at 200 and an offset of 2000, from is
// 1200 and to is 3200: rows 29 to 79 are built, with 1160 above and 800 below, which still adds up
// to 4000.
RowWindow rows_in_view(const PortfolioPage& page, ui::Window& window, std::string_view scroll_id,
                       std::string_view list_id, const std::vector<float>& heights) {
    // A screen above and below the visible part, so that a scroll shows
    // rows already built.
    constexpr float OVERSCAN = 600;
    const std::optional<ui::Bounds> area = window.bounds_of(scroll_id);
    const std::optional<ui::Bounds> list = window.bounds_of(list_id);
    // Until the scroll area has bounds, the height of the whole window stands in for it.
    const float viewport = area ? area->height : window.viewport().height;
    // The list's top in the scrolled content, as the last frame placed it
    // at the offset it was drawn at.
    float list_top = 0;
    const std::optional<ui::Point> drawn = window.drawn_scroll_of(scroll_id);
    // Adding the drawn offset cancels the scroll contained in the list's position: a list at -300
    // in an area at 100, drawn at offset 600, starts at 200. The page's own offset may have moved
    // since that frame, so it can't be used here.
    if (area && list && drawn) list_top = list->y - area->y + drawn->y;
    const float offset = page.scroll_offset;
    const float from = offset - list_top - OVERSCAN;
    const float to = offset - list_top + viewport + OVERSCAN;

    RowWindow rows;
    float y = 0;
    std::size_t i = 0;
    // Skips rows that end before the range. One that ends exactly at its start is still built.
    for (; i < heights.size() && y + heights[i] < from; ++i) y += heights[i];
    rows.first = i;
    rows.above = y;
    for (; i < heights.size() && y < to; ++i) y += heights[i];
    rows.last = i;
    for (; i < heights.size(); ++i) rows.below += heights[i];
    return rows;
}

// list_id must be the id given to rows_in_view, which finds the list's position by it. The rows
// must also come out as tall as the heights measured there, or the content shifts while scrolling.
ui::Div windowed_list(std::string list_id, const RowWindow& rows, const std::function<ui::Element(std::size_t)>& row) {
    ui::Div list = ui::div().id(std::move(list_id)).w_full().flex_col();
    // The empty blocks stand in for rows not built and keep the scroll length unchanged; without
    // flex_shrink_0 the column could squeeze them.
    if (rows.above > 0) list = std::move(list).child(ui::div().w_full().h(rows.above).flex_shrink_0());
    for (std::size_t i = rows.first; i < rows.last; ++i) list = std::move(list).child(row(i));
    if (rows.below > 0) list = std::move(list).child(ui::div().w_full().h(rows.below).flex_shrink_0());
    return list;
}

}  // namespace norvex::investments
