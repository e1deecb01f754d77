// The open proposal's frame: the way back, its date and state, then one body
// chosen by its state (loading, finished, waiting for the proposal, or the two
// review steps), and the reject section while it can still be rejected.

#include <string>
#include <utility>

#include "main/listeners.h"
#include "money/format_dates.h"
#include "pages/imports/imports_parts.h"
#include "settings/i18n.h"

namespace norvex::views::imports {

namespace {

using P = ImportsPage;
namespace ts = theme::text_size;

// Builds the top row: the link back to the list on the left, the creation date and state label on
// the right. The Div builder calls are made on moved values, so a conditional addition must assign
// the result back to meta, or the added child is lost.
ui::Div header_row(const Frame& f, const PendingImport& import) {
    const bool terminal = is_terminal_import_state(import.state);
    ui::Div meta = ui::div().flex_row().flex_wrap().items_center().gap(16).text_size(ts::label).child(
        ui::div()
            .id("imports-proposal-meta")
            .text_color(theme::muted())
            .child(ui::text(format::format_date(f.locale, import.created_at) + " · " +
                            f.tr(proposal_status_label(import.state)))));
    // An import in a terminal state gets no replace link, only its date and label. The true passed
    // to upload_import_proposal marks this as a replacement; the page header's open button calls
    // the same method with false.
    if (!terminal) {
        meta = std::move(meta).child(theme::link_button({.id = "imports-replace-file",
                                                         .label = f.tr("replace proposal file"),
                                                         .font_size = ts::label,
                                                         .disabled = f.review.busy},
                                                        on_view(f.weak, &P::upload_import_proposal, true)));
    }
    return ui::div()
        .w_full()
        .min_w(0)
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap(16)
        .child(ui::div()
                   .id("imports-back-to-list")
                   .flex_row()
                   .items_center()
                   .gap(6)
                   .text_size(ts::menu)
                   .text_color(theme::ink())
                   .cursor_pointer()
                   .hover(ui::HoverStyle().text_color(theme::success()))
                   .on_click(on_view(f.weak, &P::back_to_list))
                   .child(theme::icon("norvex/arrow-left.svg", theme::ink(), 14, 14))
                   .child(ui::text(f.tr("all imports"))))
        .child(std::move(meta));
}

// Shared body-text style for the result card, the waiting card and the step header. It returns a
// plain Div so that a caller can keep chaining, as step_header does to cap the width at 740.
ui::Div paragraph(std::string text) {
    return ui::div()
        .w_full()
        .min_w(0)
        .text_size(ts::base)
        .line_height(22)
        .text_color(theme::muted())
        .child(ui::text(std::move(text)));
}

// Closing card for an import that can no longer change, reached only after render_proposal has
// tested for a terminal state. Only "committed" gets the success title and text. Another terminal
// state uses its status label as the title, so "expired" shows "expired" above the sentence saying
// nothing will be added.
ui::Div result_card(const Frame& f, const PendingImport& import) {
    const bool committed = import.state == "committed";
    return theme::card()
        .id("imports-result")
        .w_full()
        .flex_col()
        .items_start()
        .gap(16)
        .child(ui::div()
                   .id("imports-result-title")
                   .text_size(ts::result_title)
                   .font_weight(500)
                   .text_color(theme::ink())
                   .child(ui::text(f.tr(committed ? "import complete" : proposal_status_label(import.state)))))
        .child(paragraph(f.tr(committed ? "The approved transactions and their new positions were saved together."
                                        : "This proposal will not add anything to your portfolio.")))
        .child(
            theme::secondary_button({.id = "imports-view-portfolio", .label = f.tr("view portfolio"), .compact = true},
                                    on_view(f.weak, &P::view_portfolio)));
}

// Shown when the import exists but its proposal is not there yet. The refresh button simply opens
// the same import again by its id, and is disabled while another action is busy.
ui::Div waiting_card(const Frame& f, const PendingImport& import) {
    return theme::card()
        .id("imports-waiting")
        .w_full()
        .flex_col()
        .items_start()
        .gap(14)
        .child(paragraph(f.tr("Waiting for your assistant to submit an encrypted proposal. Refresh this page when "
                              "it is ready.")))
        .child(theme::secondary_button(
            {.id = "imports-refresh-waiting", .label = f.tr("refresh"), .compact = true, .disabled = f.review.busy},
            on_view(f.weak, &P::open_import, import.id)));
}

// Draws one step marker. Active swaps the colours to paper text on an ink fill; inactive is muted
// text on paper with a line border. No click handler is set here, so the caller decides whether a
// pill can be pressed.
ui::Div pill(std::string text, bool active) {
    return ui::div()
        .px(16)
        .py(7)
        .rounded(theme::radius::pill)
        .border(1)
        .border_color(active ? theme::ink() : theme::line())
        .bg(active ? theme::ink() : theme::paper())
        .text_color(active ? theme::paper() : theme::muted())
        .text_size(ts::note)
        .font_weight(500)
        .child(ui::text(std::move(text)));
}

// Shows the two review steps as pills, with step 0 lighting the first and step 1 the second. Only
// the first pill is ever clickable, since it leads back to the positions; the second is just a
// marker and offers no way forward.
ui::Div step_row(const Frame& f) {
    const std::uint8_t step = f.review.step;
    ui::Div first = pill(f.tr("1 · positions"), step == 0).id("imports-step-1-pill");
    // On step 1 the first pill is inactive and would have muted text. The ink colour set here
    // replaces that, so it stands out from a plain inactive pill as the way back.
    if (step == 1) first = std::move(first).text_color(theme::ink());
    // While an action is busy the pill gets neither pointer cursor nor click handler, so the step
    // cannot be switched from here in the middle of it.
    if (!f.review.busy) {
        first = std::move(first).cursor_pointer().on_click(on_view(f.weak, &P::back_to_positions));
        // The hover fill is added on step 1 only. On step 0 the pill is already filled with ink,
        // and the sand colour would sit behind its paper-coloured text.
        if (step == 1) first = std::move(first).hover(ui::HoverStyle().bg(theme::sand()));
    }
    return ui::div()
        .w_full()
        .min_w(0)
        .flex_row()
        .flex_wrap()
        .items_center()
        .justify_between()
        .gap(12)
        .child(ui::div()
                   .flex_row()
                   .items_center()
                   .gap(10)
                   .child(std::move(first))
                   .child(theme::icon("norvex/arrow-right.svg", theme::muted(), 13, 13))
                   .child(pill(f.tr("2 · transactions"), step == 1)))
        .child(ui::div()
                   .text_size(ts::note)
                   .text_color(theme::muted())
                   .child(ui::text(f.tr("Nothing is saved until your final approval."))));
}

// Titles the step with the name of the proposal's source and picks the instructions for the step.
// It dereferences review.proposal without a test, so it may only be called once the proposal is
// known to be present, as render_proposal ensures.
ui::Div step_header(const Frame& f) {
    const bool positions = f.review.step == 0;
    return ui::div()
        .w_full()
        .min_w(0)
        .flex_col()
        .gap(6)
        .child(ui::div()
                   .id("imports-step-title")
                   .text_size(ts::review_title)
                   .line_height(30)
                   .font_weight(500)
                   .text_color(theme::ink())
                   .child(ui::text(f.review.proposal->source.name)))
        .child(paragraph(f.tr(positions ? "Check every investment, including existing positions. Choose the broker "
                                          "and group before reviewing its transactions."
                                        : "Review the buys and sells below. Positions with unresolved problems are "
                                          "excluded from this import."))
                   .max_w(740));
}

}  // namespace

// Puts the header row first and then picks a single body by testing the state in a fixed order:
// loading, terminal, no proposal, then the review steps. The caller must have checked that
// review.import is set, because it is dereferenced at once; body() in the page file does this.
ui::Element render_proposal(const Frame& f) {
    const ImportReview& review = f.review;
    const PendingImport& import = *review.import;
    ui::Div root = ui::div().id("imports-proposal").w_full().min_w(0).flex_col().gap(24).child(header_row(f, import));
    // Loading is tested before anything else, so neither a review step nor the reject section is
    // drawn while the import is being loaded.
    if (review.loading) {
        return std::move(root).child(theme::card()
                                         .id("imports-loading")
                                         .w_full()
                                         .text_size(ts::base)
                                         .text_color(theme::muted())
                                         .child(ui::text(f.tr("loading imports…"))));
    }
    // This has to come before the proposal test. A rejected or expired import without a proposal
    // would otherwise get the waiting card and a reject section, although it is already closed.
    if (is_terminal_import_state(import.state)) return std::move(root).child(result_card(f, import));
    if (!review.proposal) return std::move(root).child(waiting_card(f, import)).child(render_reject_section(f));
    // The steps need the prepared data and the context as well as the proposal. If either is
    // absent, the page shows just the header row and the reject section.
    if (review.prepared && review.context) {
        root = std::move(root).child(step_row(f)).child(step_header(f));
        // Step 0 draws the positions; any other value draws the transactions, the same split that
        // step_header uses for its text.
        root = std::move(root).child(review.step == 0 ? render_positions_step(f) : render_transactions_step(f));
    }
    return std::move(root).child(render_reject_section(f));
}

// Rejecting takes three actions: open the section, tick the consent box, then press confirm. The
// toggle row is always drawn, and its chevron points down when open and right when closed.
ui::Element render_reject_section(const Frame& f) {
    const ImportReview& review = f.review;
    ui::Div section =
        ui::div()
            .id("imports-reject")
            .w_full()
            .min_w(0)
            .pt(20)
            .border_t(1)
            .border_color(theme::line())
            .flex_col()
            .items_start()
            .gap(14)
            .child(ui::div()
                       .id("imports-reject-toggle")
                       .flex_row()
                       .items_center()
                       .gap(6)
                       .text_size(ts::label)
                       .text_color(theme::muted())
                       .cursor_pointer()
                       .hover(ui::HoverStyle().text_color(theme::ink()))
                       .on_click(on_view(f.weak, &P::toggle_reject_open))
                       .child(theme::icon(review.reject_open ? "norvex/chevron-down.svg" : "norvex/chevron-right.svg",
                                          theme::muted(), 11, 11))
                       .child(ui::text(f.tr("reject this import"))));
    // While closed, only the toggle row is returned, so the consent box and the confirm button do
    // not exist in the tree.
    if (!review.reject_open) return section;
    // The confirm button stays disabled until consent is ticked, and also while an action is busy.
    // With consent given but busy set, it is still disabled.
    return std::move(section).child(
        ui::div()
            .w_full()
            .min_w(0)
            .flex_row()
            .flex_wrap()
            .items_center()
            .gap(16)
            .child(theme::checkbox({.id = "imports-reject-consent",
                                    .label = f.tr("Discard this proposal without changing my portfolio."),
                                    .checked = review.reject_consent,
                                    .font_size = ts::label},
                                   on_view(f.weak, &P::toggle_reject_consent)))
            .child(theme::secondary_button({.id = "imports-confirm-reject-btn",
                                            .label = f.tr("confirm rejection"),
                                            .compact = true,
                                            .disabled = review.busy || !review.reject_consent},
                                           on_view(f.weak, &P::reject_import))));
}

}  // namespace norvex::views::imports
