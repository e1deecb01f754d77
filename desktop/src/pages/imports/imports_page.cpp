// The imports page: its header, the guide, the notice and error boxes, then
// the list of pending imports or the open proposal, and the legal footer.

#include "pages/imports/imports_page.h"

#include <array>
#include <string>
#include <utility>

#include "main/listeners.h"
#include "money/format_dates.h"
#include "page_kit/navigation.h"
#include "pages/imports/imports_parts.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace views {

// Maps a currency code to its position in CODES, from 0 to 5, so "USD" gives 2. The comparison is
// exact, so "usd" or an empty code matches nothing. The order of the table is the meaning of the
// result: moving an entry changes the number for that currency and breaks the pairing with SYMBOLS
// in currency_symbol.
std::uint8_t currency_index(std::string_view code) {
    static constexpr std::array<std::string_view, 6> CODES = {"EUR", "RON", "USD", "GBP", "CHF", "HUF"};
    for (std::uint8_t i = 0; i < CODES.size(); ++i) {
        if (CODES[i] == code) return i;
    }
    // 255 means not found. It lies far outside the table, so a caller must compare the result with
    // its own table size before using it as an index.
    return 255;
}

}  // namespace views

namespace views::imports {

// Turns a stored import state into the phrase that is then passed to tr() for display. The list,
// the proposal header and the result card all use it, so a state reads the same in each. An
// unrecognised or empty state falls through to "waiting for proposal". The returned views point at
// string literals and stay valid for the life of the program.
std::string_view proposal_status_label(std::string_view state) {
    if (state == "mapping") return "review positions";
    if (state == "transactions") return "review transactions";
    if (state == "expired") return "expired";
    if (state == "rejected") return "rejected";
    if (state == "committed") return "saved";
    return "waiting for proposal";
}

// Looks up what to print for a currency code. SYMBOLS runs parallel to CODES in currency_index, so
// an entry added, removed or moved in one needs the same change in the other. "EUR" gives index 0
// and "€", while "RON" gives index 1 and is printed as the code itself.
std::string currency_symbol(std::string_view code, std::string_view fallback) {
    static constexpr std::array<std::string_view, 6> SYMBOLS = {"€", "RON", "$", "GBP", "CHF", "HUF"};
    const std::uint8_t index = currency_index(code);
    // The bounds test also handles the not-found value: "JPY" gives 255, which is not below 6, so
    // the fallback is used. Building a std::string copies the text, so the result does not depend
    // on how long the fallback's storage lives.
    return std::string(index < SYMBOLS.size() ? SYMBOLS[index] : fallback);
}

// Translates for the locale held in this frame. The keys used on these pages are the English
// phrases themselves, so rewording a literal at a call site also changes the key that is looked
// up.
std::string Frame::tr(std::string_view key) const { return i18n::tr(locale, key); }

ui::Div line(std::string text, float size, ui::Hsla color) {
    return ui::div().w_full().min_w(0).text_size(size).text_color(color).child(ui::text(std::move(text)));
}

}  // namespace views::imports

namespace {

using Weak = ui::WeakEntity<NorvexView>;
using P = ImportsPage;
using views::imports::Frame;
namespace ts = theme::text_size;

// Builds the title block and the button that opens an import file. The title may grow and shrink
// between 280 and 640, and the row wraps when the button no longer fits beside it.
ui::Div header(const Frame& f) {
    // Opening a file needs both a personal key and an account, and no other action in progress. If
    // one of these is missing the button is still drawn, but disabled.
    const bool open_disabled = f.review.busy || !f.view.personal_key || !f.view.account;
    return ui::div()
        .w_full()
        .min_w(0)
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap(16)
        .mb(8)
        .child(theme::page_title_block("page-title-11", f.tr("imports"),
                                       f.tr("Bring your investment history from your assistant. Review positions "
                                            "first, then transactions."))
                   .flex_grow(1)
                   .flex_shrink(1)
                   .flex_basis(0)
                   .min_w(280)
                   .max_w(640))
        .child(theme::primary_button({.id = "imports-open-file-btn",
                                      .label = f.tr("open import file"),
                                      .compact = true,
                                      .disabled = open_disabled},
                                     on_view(f.weak, &P::upload_import_proposal, false)));
}

// Draws the message with a reload link beside it. The text goes through tr(), so callers pass the
// untranslated key. The Div is returned without an id because render() adds one, together with the
// scrolling into view.
ui::Div error_box(const Frame& f, const std::string& text) {
    return ui::div()
        .w_full()
        .min_w(0)
        .flex_row()
        .flex_wrap()
        .items_center()
        .gap(12)
        .p(16)
        .rounded(theme::radius::lg)
        .border(1)
        .border_color(theme::error_box_border())
        .bg(theme::error_box_fill())
        .child(ui::div()
                   .flex_grow(1)
                   .flex_shrink(1)
                   .flex_basis(0)
                   .min_w(0)
                   .text_size(ts::label)
                   .line_height(20)
                   .text_color(theme::error_text())
                   .child(ui::text(f.tr(text))))
        .child(theme::link_button(
            {.id = "imports-error-reload", .label = f.tr("reload"), .font_size = ts::label, .disabled = f.review.busy},
            on_view(f.weak, &P::reload_after_error)));
}

// Shows the state as text, with a small alert-coloured dot in front while the import is still
// open. Terminal imports lose the dot and are muted, which makes the ones that still need
// attention stand out.
ui::Div status_cell(const Frame& f, const PendingImport& import) {
    const bool terminal = is_terminal_import_state(import.state);
    // Never narrower than its longest word, so the status stays clear of the
    // link beside it; the columns of set widths give up room first.
    ui::Div cell = ui::div().flex_grow(1).flex_shrink(1).flex_basis(0).flex_row().items_center().gap(8);
    if (!terminal) cell = std::move(cell).child(ui::div().size(7).rounded(theme::radius::pill).bg(theme::alert()));
    return std::move(cell).child(ui::div()
                                     .text_color(terminal ? theme::muted() : theme::ink())
                                     .child(ui::text(f.tr(views::imports::proposal_status_label(import.state)))));
}

// Builds one line of the list. The row index only makes the element ids distinct, as in
// "import-proposal-row-0"; opening uses the import's own id. The row and the link at its end both
// call open_import with that id. The cell widths of 160, 200, flexible and 150 must stay equal to
// those in column_header.
ui::Div proposal_row(const Frame& f, const PendingImport& import, std::size_t i) {
    const std::string suffix = std::to_string(i);
    ui::Div row = ui::div()
                      .id("import-proposal-row-" + suffix)
                      .w_full()
                      .flex_row()
                      .items_center()
                      .gap(16)
                      .px(24)
                      .py(14)
                      .text_size(ts::menu)
                      .cursor_pointer()
                      .hover(ui::HoverStyle().bg(theme::sand()))
                      .on_click(on_view(f.weak, &P::open_import, import.id));
    // The first row needs no top border, since the column header above it already draws a bottom
    // one; a border here would double the line.
    if (i > 0) row = std::move(row).border_t(1).border_color(theme::line());
    return std::move(row)
        .child(ui::div()
                   .flex_basis(160)
                   .font_weight(500)
                   .text_color(theme::ink())
                   .child(ui::text(format::format_date(f.locale, import.created_at))))
        .child(ui::div()
                   .flex_basis(200)
                   .text_color(theme::ink())
                   .child(ui::text(f.tr(import.connection_id ? "connected assistant" : "JSON file"))))
        .child(status_cell(f, import))
        .child(ui::div().flex_basis(150).flex_row().justify_end().child(theme::link_button(
            {.id = "import-open-link-" + suffix, .label = f.tr("open proposal"), .font_size = ts::label},
            on_view(f.weak, &P::open_import, import.id))));
}

// Repeats the layout of proposal_row, with the same padding of 24, gap of 16 and cell widths, so
// the headings line up with the cells below. The last cell is empty but must stay: it holds the
// 150 taken by the open link, and without it the status column would be wider here than in the
// rows.
ui::Div column_header(const Frame& f) {
    return ui::div()
        .w_full()
        .flex_row()
        .items_center()
        .gap(16)
        .px(24)
        .py(11)
        .border_b(1)
        .border_color(theme::line())
        .bg(theme::table_header_fill())
        .text_size(ts::hint)
        .font_weight(500)
        .text_color(theme::muted())
        .child(ui::div().flex_basis(160).child(ui::text(f.tr("created"))))
        .child(ui::div().flex_basis(200).child(ui::text(f.tr("source"))))
        .child(ui::div().flex_grow(1).flex_shrink(1).flex_basis(0).child(ui::text(f.tr("status"))))
        .child(ui::div().flex_basis(150));
}

// Draws the card that holds the list: a title with a refresh link, then either the empty text or
// the column headings, the rows and perhaps a load-more button. Refresh navigates to the Imports
// page again instead of calling a method of ImportsPage, and is disabled while loading or busy.
ui::Div list_card(const Frame& f) {
    const ImportReview& review = f.review;
    ui::Div card = ui::div()
                       .id("imports-list")
                       .w_full()
                       .min_w(0)
                       .flex_col()
                       .rounded(theme::radius::card)
                       .border(1)
                       .border_color(theme::line())
                       .bg(theme::paper())
                       .overflow_hidden()
                       .child(ui::div()
                                  .w_full()
                                  .flex_row()
                                  .items_center()
                                  .justify_between()
                                  .gap(12)
                                  .px(24)
                                  .py(18)
                                  .border_b(1)
                                  .border_color(theme::line())
                                  .child(ui::div()
                                             .text_size(ts::heading)
                                             .font_weight(500)
                                             .text_color(theme::ink())
                                             .child(ui::text(f.tr("your import proposals"))))
                                  .child(theme::link_button({.id = "imports-list-refresh",
                                                             .label = f.tr("refresh"),
                                                             .font_size = ts::label,
                                                             .disabled = review.loading || review.busy},
                                                            on_view(f.weak, page_kit::go_to_page, Page::Imports))));
    // An empty list returns here, so no column headings are drawn over nothing and no load-more
    // button follows the explanation.
    if (review.pending_imports.empty()) {
        return std::move(card).child(
            ui::div()
                .id("imports-empty")
                .w_full()
                .min_w(0)
                .flex_col()
                .gap(8)
                .p(24)
                .child(ui::div()
                           .text_size(ts::base)
                           .text_color(theme::ink())
                           .child(ui::text(f.tr("No import proposals yet."))))
                .child(ui::div()
                           .w_full()
                           .min_w(0)
                           .max_w(620)
                           .text_size(ts::label)
                           .line_height(21)
                           .text_color(theme::muted())
                           .child(ui::text(f.tr("Open the JSON file prepared by your assistant, or let a connected "
                                                "assistant submit an encrypted proposal. Your original PDF or "
                                                "spreadsheet stays with your assistant.")))));
    }
    card = std::move(card).child(column_header(f));
    // The index restarts at 0 on each render and follows the list order, so a row's element id
    // belongs to its place in the list and not to a particular import.
    for (std::size_t i = 0; i < review.pending_imports.size(); ++i)
        card = std::move(card).child(proposal_row(f, review.pending_imports[i], i));
    // A set next_cursor means there are further entries to fetch, so the button appears only then.
    if (review.next_cursor) {
        card = std::move(card).child(
            ui::div()
                .w_full()
                .p(20)
                .border_t(1)
                .border_color(theme::line())
                .flex_row()
                .items_center()
                .child(theme::secondary_button(
                    {.id = "imports-load-more", .label = f.tr("load more"), .compact = true, .disabled = review.busy},
                    on_view(f.weak, &P::load_imports))));
    }
    return card;
}

// Chooses the main part of the page: the loading card, the open proposal or the list. An open
// import takes precedence over the list.
ui::Element body(const Frame& f) {
    const ImportReview& review = f.review;
    // The loading card is used only when there is nothing else to show. With entries already
    // present, a reload leaves them visible. With an import open, render_proposal draws its own
    // loading card under the header row, so the way back stays available.
    if (review.loading && review.pending_imports.empty() && !review.import) {
        return theme::card()
            .id("imports-loading")
            .w_full()
            .text_size(ts::base)
            .text_color(theme::muted())
            .child(ui::text(f.tr("loading imports…")));
    }
    // This test is what allows render_proposal to dereference review.import without checking it.
    if (review.import) return views::imports::render_proposal(f);
    return list_card(f);
}

// Places the legal links and the credit at opposite ends of a row. The two gaps differ because the
// row can wrap: 24 separates items side by side, and 12 separates the lines once they are stacked.
ui::Div footer(const Frame& f) {
    return ui::div()
        .w_full()
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap_x(24)
        .gap_y(12)
        .mt(16)
        .pt(16)
        .border_t(1)
        .border_color(theme::line())
        .child(theme::legal_footer("imports", f.view.preferences.server_url, f.locale))
        .child(theme::credit_link("imports-zbr-credit", f.tr("A Zebrant product")));
}

}  // namespace

// Assembles the page from top to bottom from the current review state. Notice and error boxes are
// added only when they have text, and they go between the guide and the body, so the order of
// these statements is the order on screen.
ui::Element ImportsPage::render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx) {
    // The Frame bundles what the drawing functions need for this one pass. It is filled by
    // position, so the values must follow the order of its fields. Event handlers are bound to the
    // weak entity and not to this local object, which ends with the call.
    const Frame f{view, review, view.preferences.locale, cx.weak_entity(), window, cx};
    ui::Div page =
        ui::div()
            .id("imports-page")
            .w_full()
            .min_w(0)
            .flex_col()
            .pt(32)
            .pr(40)
            .pb(36)
            .pl(40)
            .gap(16)
            .child(header(f))
            .child(views::import_guide::render_import_guide(f.locale, review.guide_open, review.guide_copied, f.weak));
    if (!review.notice.empty()) {
        page = std::move(page).child(theme::notice_box().id("imports-notice").child(ui::text(f.tr(review.notice))));
    }
    // Only one error is shown at a time. If both are set, error wins and review_error appears only
    // once error is empty.
    const std::string& error = review.error.empty() ? review.review_error : review.error;
    // It stands above the proposal the user acted on, maybe far below: it
    // is scrolled into view when it appears, and again for a new message.
    if (!error.empty()) page = std::move(page).child(error_box(f, error).id("imports-error").reveal_when_shown(error));
    return std::move(page).child(body(f)).child(footer(f));
}

// Opens or closes the import guide, and forgets the copied mark when closing so that the guide
// does not reopen still showing it.
void ImportsPage::toggle_guide(NorvexView&, NorvexView::Cx& cx) {
    // This reads guide_open before it is flipped, so true here means the guide is about to close.
    // Placed after the flip, it would clear the mark on opening instead.
    if (review.guide_open) review.guide_copied = false;
    review.guide_open = !review.guide_open;
    cx.notify();
}

// Puts the example proposal text on the clipboard and sets the flag that render() passes to the
// guide. toggle_guide clears the flag again when the guide is closed.
void ImportsPage::copy_import_example(NorvexView&, NorvexView::Cx& cx) {
    const std::shared_ptr<ui::Clipboard>& clipboard = cx.app().services().clipboard;
    // The clipboard service is held by a shared pointer that can be empty, so it is tested before
    // the call; without the test an absent clipboard would mean a null dereference.
    if (clipboard) clipboard->write_text(views::import_guide::example_proposal());
    review.guide_copied = true;
    cx.notify();
}

}  // namespace norvex
