#pragma once
// The toast: the notice floating near the bottom-right corner of the
// workspace or, while the dialog that raised it is open, beneath that
// dialog's card, which leaves it the room: it never lies over a dialog's
// controls. The sign-in screens show their notice in the form instead.

#include <optional>
#include <string>

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex::page_kit {

// The toast's measures: its border, padding, round mark and text lines.
inline constexpr float TOAST_BORDER = 1;
inline constexpr float TOAST_PADDING_Y = 10;
inline constexpr float TOAST_MAX_WIDTH = 380;
inline constexpr float NOTICE_MARK_SIZE = 20;
inline constexpr float NOTICE_LINE_HEIGHT = 18;
// The height of a toast whose text takes two lines, as a short notice does
// in Hungarian or Romanian within the toast's width.
inline constexpr float TWO_LINE_TOAST_HEIGHT = 2 * (TOAST_BORDER + TOAST_PADDING_Y) + 2 * NOTICE_LINE_HEIGHT;

// The round mark before a notice's text: a tick, or "!" for a warning.
ui::Div notice_mark(bool warning);

// A notice's row: its mark, its text and, for a notice that stays until it
// is closed, `close`. A word too long for the line (a file's path) breaks,
// at a "/" where it can. The toast and the sign-in form's notice give it
// their own box.
ui::Div notice_body(const std::string& text, bool warning, std::optional<ui::Div> close = std::nullopt);

// The "×" of a notice that stays until the user closes it; none for one
// that clears itself, which a click anywhere on its box dismisses.
std::optional<ui::Div> notice_close(const NorvexView& view, ui::WeakEntity<NorvexView> weak);

// Tells the view that the notice was drawn, which starts its time: every
// element that shows the notice carries it.
ui::DrawnHandler notice_drawn(ui::WeakEntity<NorvexView> view);

// The toast of the view's notice, with the element id `id`.
ui::Div toast_card(std::string id, const NorvexView& view, ui::WeakEntity<NorvexView> weak);

// "workspace-toast", 28 px from the workspace's right edge and 24 px (92 px
// over a footer bar) from its bottom.
ui::Element render_toast(const NorvexView& view, bool above_footer, ui::WeakEntity<NorvexView> weak);

}  // namespace norvex::page_kit
