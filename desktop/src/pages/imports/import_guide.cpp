// The import guide card: folded, only its toggle row; unfolded, the intro,
// the steps, the format rules and the example with its copy button.

#include "pages/imports/import_guide.h"

#include <string>
#include <utility>

#include "main/listeners.h"
#include "pages/imports/imports_parts.h"
#include "theme/theme.h"

namespace norvex::views::import_guide {

namespace {

using P = ImportsPage;
namespace ts = theme::text_size;

// Copies the view into a string for the element, so the caller's text has to live only for the
// call. That is what allows format_block to pass a string it has just joined.
ui::Div text_block(std::string_view text, float size, float line_height, ui::Hsla color) {
    return ui::div()
        .w_full()
        .min_w(0)
        .text_size(size)
        .line_height(line_height)
        .text_color(color)
        .child(ui::text(std::string(text)));
}

// One style for the headings of the steps, the format rules and the example, so the unfolded parts
// look alike.
ui::Div heading(std::string_view text) {
    return ui::div()
        .text_size(ts::guide_heading)
        .line_height(22)
        .font_weight(500)
        .text_color(theme::ink())
        .child(ui::text(std::string(text)));
}

// The stored steps carry their own numbers ("1. ", "2. ", "3. "), so this block must not number
// them again.
ui::Div steps_block(const ImportGuideTexts& texts) {
    ui::Div block = ui::div().w_full().min_w(0).flex_col().gap(6).child(heading(texts.steps_heading));
    // The range comes from the texts' fixed array of three; an entry left out there would show as
    // an empty line, not as a shorter list.
    for (std::string_view step : texts.steps)
        block = std::move(block).child(text_block(step, ts::note, 20, theme::ink()));
    return block;
}

// Two levels of spacing show what belongs together: 12 between sections, 4 between a section's
// title and its items.
ui::Div format_block(const ImportGuideTexts& texts) {
    ui::Div block = ui::div().w_full().min_w(0).flex_col().gap(12).child(heading(texts.format_heading));
    for (const ImportGuideSection& section : texts.sections) {
        ui::Div column =
            ui::div().w_full().min_w(0).flex_col().gap(4).child(ui::div()
                                                                    .text_size(ts::label)
                                                                    .line_height(20)
                                                                    .font_weight(500)
                                                                    .text_color(theme::ink())
                                                                    .child(ui::text(std::string(section.title))));
        // The bullet is added here and is not part of the stored texts. The item is turned into a
        // string first, because the bullet literal and a string_view are joined as strings. The
        // left padding of 12 sets the items in from the title.
        for (std::string_view item : section.items)
            column = std::move(column).child(text_block("• " + std::string(item), ts::note, 20, theme::muted()).pl(12));
        // The column is moved in only after its items are complete; `column` is a fresh element
        // for the next section.
        block = std::move(block).child(std::move(column));
    }
    return block;
}

// `copied` changes nothing but the button's label; the button keeps its id and stays clickable, so
// the example can be copied again. The text column may shrink to 240, after which the wrapping row
// puts the button below it. The JSON sits in a box at most 360 high that scrolls by itself, so the
// long example does not stretch the card.
ui::Div example_block(const ImportGuideTexts& texts, bool copied, const ui::WeakEntity<NorvexView>& weak) {
    return ui::div()
        .w_full()
        .min_w(0)
        .flex_col()
        .gap(10)
        .child(ui::div()
                   .w_full()
                   .min_w(0)
                   .flex_row()
                   .flex_wrap()
                   .items_center()
                   .justify_between()
                   .gap(12)
                   .child(ui::div()
                              .flex_grow(1)
                              .flex_shrink(1)
                              .flex_basis(0)
                              .min_w(240)
                              .flex_col()
                              .gap(2)
                              .child(heading(texts.example_heading))
                              .child(text_block(texts.example_hint, ts::hint, 18, theme::muted())))
                   .child(theme::secondary_button({.id = "imports-guide-copy-json",
                                                   .label = std::string(copied ? texts.copied_label : texts.copy_label),
                                                   .compact = true},
                                                  on_view(weak, &P::copy_import_example))))
        .child(ui::div()
                   .id("imports-guide-example-scroll")
                   .w_full()
                   .min_w(0)
                   .max_h(360)
                   .overflow_y_scroll()
                   .p(16)
                   .rounded(theme::radius::lg)
                   .border(1)
                   .border_color(theme::line())
                   .bg(theme::sand())
                   .font_family(theme::code_font)
                   .text_size(ts::hint)
                   .line_height(19)
                   .text_color(theme::ink())
                   .child(ui::div().id("imports-guide-example").child(ui::text(std::string(example_proposal())))));
}

}  // namespace

// Keeps no state of its own: whether the card is open and whether the example was copied come from
// the caller, and a click only reports back through the weak handle. The new look therefore
// appears when the page renders again with changed flags.
ui::Element render_import_guide(Locale locale, bool guide_open, bool guide_copied, ui::WeakEntity<NorvexView> weak) {
    // A reference is enough, because the texts live in static storage for the whole run.
    const ImportGuideTexts& texts = guide_texts(locale);
    // The toggle row is built in both states. Its expanded state for assistive tools and its
    // chevron come from the same flag, so they cannot disagree.
    ui::Div card =
        theme::card()
            .id("imports-guide")
            .w_full()
            .min_w(0)
            .flex_col()
            .gap(18)
            .child(ui::div()
                       .id("imports-guide-toggle")
                       .accessible_states({.expanded = guide_open})
                       .w_full()
                       .min_w(0)
                       .flex_row()
                       .items_center()
                       .gap(8)
                       .cursor_pointer()
                       .hover(ui::HoverStyle().text_color(theme::success()))
                       .on_click(on_view(weak, &P::toggle_guide))
                       .child(theme::icon(guide_open ? "norvex/chevron-down.svg" : "norvex/chevron-right.svg",
                                          theme::muted(), 11, 11))
                       .child(ui::div().text_size(ts::label).line_height(20).font_weight(500).underline().child(
                           ui::text(std::string(texts.title)))));
    // Folded, the card ends here and none of the longer blocks are built. Unfolded, they are added
    // to this same card, so its id and toggle stay the same across the change.
    if (!guide_open) return card;
    return std::move(card)
        .child(text_block(texts.intro, ts::label, 21, theme::muted()).max_w(860).id("imports-guide-intro"))
        .child(steps_block(texts))
        .child(format_block(texts))
        .child(example_block(texts, guide_copied, weak));
}

}  // namespace norvex::views::import_guide
