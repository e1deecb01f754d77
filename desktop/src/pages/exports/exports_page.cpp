/*
 * Builds the export page as one tree of elements from the locale's guide texts, the view's
 * preferences and personal key, and the page's own export state. render fetches the texts once per
 * call and hands them down to the helpers, which keep nothing between calls. The export state is
 * only read here, so a new state shows up at the next render: it picks the button's label, blocks
 * the button while work runs and adds or leaves out the outcome line. A click goes through a weak
 * handle to export_financial_data.
 */
#include "pages/exports/exports_page.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "main/listeners.h"
#include "settings/i18n.h"
#include "takeout/guide.h"
#include "theme/theme.h"

namespace norvex {

namespace {

namespace ts = theme::text_size;
// The header, the privacy text, the saved notice and the cards share this cap, so their edges line
// up in a wide window.
constexpr float CONTENT_WIDTH = 960;
// The sections of the file, in the order the page explains them.
constexpr std::array<std::string_view, 7> SECTION_KEYS{"profile",  "inventory", "portfolio", "income",
                                                       "spending", "tax",       "planning"};

// The zero minimum width lets the block become narrower than its longest line, so long guide texts
// wrap instead of widening the column.
ui::Div paragraph(std::string text, ui::Hsla color) {
    return ui::div().w_full().min_w(0).text_color(color).child(ui::text(std::move(text)));
}

// Returns the card still open for building: callers chain their content on, and it lands below the
// heading with the card's gap of 14 between children.
ui::Div guide_card(std::string heading) {
    return theme::card()
        .w_full()
        .max_w(CONTENT_WIDTH)
        .flex_col()
        .gap(14)
        .child(
            ui::div().text_size(ts::card_title).line_height(26).font_weight(500).child(ui::text(std::move(heading))));
}

// Sets only the font and its size; callers add what differs, a fixed width for a section key or a
// line height for the example.
ui::Div code_text(std::string text) {
    return ui::div().font_family(theme::code_font).text_size(ts::hint).child(ui::text(std::move(text)));
}

// The key column has a fixed width of 100 and does not flex, so the descriptions of all rows start
// at the same place whatever the key's length.
ui::Div section_row(std::string_view key, const takeout_guide::Guide& guide) {
    // A key without a text in this locale still gets its row, with an empty description, rather
    // than failing the page.
    auto text = guide.sections.find(std::string(key));
    return ui::div()
        .w_full()
        .flex_row()
        .gap(16)
        .child(code_text(std::string(key)).w(100).flex_none())
        .child(ui::div().flex_grow(1).min_w(0).child(ui::text(text == guide.sections.end() ? "" : text->second)));
}

// The button is disabled while an export runs, so a second click cannot start another, and also
// without a personal key, since the export has to decrypt the account's data.
ui::Div header(const NorvexView& view, const ExportsPage& page, const takeout_guide::Guide& guide,
               ui::WeakEntity<NorvexView> weak) {
    const bool working = page.export_state == ExportState::Working;
    return ui::div()
        .w_full()
        .max_w(CONTENT_WIDTH)
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap(16)
        .child(theme::page_title_block("page-title-12", i18n::tr(view.preferences.locale, "exports"), guide.intro)
                   .flex_grow(1)
                   .min_w(280)
                   .max_w(640))
        .child(theme::primary_button({.id = "export-financial-data",
                                      .label = working ? guide.working : guide.action,
                                      .compact = true,
                                      .disabled = working || !view.personal_key},
                                     on_view(weak, &ExportsPage::export_financial_data)));
}

// Idle and Working give no element at all rather than an empty one, so the page's column does not
// show an extra gap of 16.
std::optional<ui::Div> outcome_line(ExportState state, const takeout_guide::Guide& guide) {
    // There is no default case, so a compiler that checks enum switches can point here when a
    // state is added.
    switch (state) {
    case ExportState::Saved:
        return theme::notice_box().id("export-saved").max_w(CONTENT_WIDTH).child(ui::text(guide.saved));
    case ExportState::Failed: return paragraph(guide.failure, theme::error_text()).id("export-failed");
    case ExportState::Idle:
    case ExportState::Working: break;
    }
    return std::nullopt;
}

ui::Div structure_card(const takeout_guide::Guide& guide) {
    ui::Div card = guide_card(guide.structure).child(paragraph(guide.format, theme::muted()));
    ui::Div rows = ui::div().flex_col().gap(10);
    // child() is called on a moved builder and hands the builder back, so each step has to assign
    // the result to `rows` again.
    for (std::string_view key : SECTION_KEYS) rows = std::move(rows).child(section_row(key, guide));
    return std::move(card).child(std::move(rows));
}

// Takes the whole LocaleGuide because the example is stored beside the texts, not among them.
ui::Div extract_card(const takeout_guide::LocaleGuide& guide) {
    const takeout_guide::Guide& texts = guide.texts;
    return guide_card(texts.extract)
        .child(paragraph(texts.relations, theme::ink()))
        .child(paragraph(texts.example_hint, theme::muted()))
        .child(ui::div()
                   .id("export-example")
                   .w_full()
                   .p(16)
                   .rounded(theme::radius::lg)
                   .border(1)
                   .border_color(theme::line())
                   .bg(theme::sand())
                   .child(code_text(std::string(guide.example)).line_height(19)))
        .child(paragraph(texts.compatibility, theme::muted()));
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
        .gap(24)
        .child(theme::legal_footer("exports", view.preferences.server_url, view.preferences.locale))
        .child(theme::credit_link("exports-product-credit", i18n::tr(view.preferences.locale, "A Zebrant product")));
}

}  // namespace

// A new page starts from the field defaults: Idle, with export and account numbers 0.
ExportsPage ExportsPage::create(NorvexView&, NorvexView::Cx&) { return {}; }

ui::Element ExportsPage::render(NorvexView& view, ui::Window&, NorvexView::Cx& cx) {
    const takeout_guide::LocaleGuide guide = takeout_guide::guide(view.preferences.locale);
    ui::Div page = ui::div()
                       .id("exports-page")
                       .w_full()
                       .pt(32)
                       .pb(36)
                       .px(40)
                       .flex_col()
                       .gap(16)
                       .text_size(ts::label)
                       .line_height(20)
                       .text_color(theme::ink())
                       .child(header(view, *this, guide.texts, cx.weak_entity()))
                       .child(paragraph(guide.texts.privacy, theme::muted()).max_w(CONTENT_WIDTH));
    // The outcome goes between the privacy text and the cards, close to the button that caused it.
    if (std::optional<ui::Div> outcome = outcome_line(export_state, guide.texts)) {
        page = std::move(page).child(std::move(*outcome));
    }
    // `page` is used up here; the order of the calls is the order on screen.
    return std::move(page).child(structure_card(guide.texts)).child(extract_card(guide)).child(footer(view));
}

}  // namespace norvex
