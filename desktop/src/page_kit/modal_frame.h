#pragma once
// The common frame of the workspace's form dialogs: a dimmed backdrop and a
// centred card with the title, a close control, the dialog's scrolling body,
// an optional error line and the dialog's footer. The kit's dialog host
// owns the layer, the keys and the focus.

#include <functional>
#include <optional>
#include <string>

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex::page_kit {

struct ModalConfig {
    // The button row; it never shrinks.
    std::optional<ui::Element> footer;
    std::string title;  // already translated
    std::string error;  // already translated; empty: no error line
    // The card's element id; the close control, the body and the backdrop
    // take "{id}-close", "{id}-scroll" and "{id}-backdrop".
    std::string id;
    // The form's instance: a notice the dialog raised about this form is
    // drawn beneath the card (NoticeOrigin).
    std::uint64_t instance = 0;
    float width = 576;
    // While saving neither the close control nor Escape closes the dialog.
    bool saving = false;
    // The close control works while saving too: the dialog's request runs
    // on without it (Escape still waits).
    bool closes_while_saving = false;
    bool close_on_backdrop = false;
    // Keeps the room of a notice beneath the card while none is shown, and
    // as much above it: a dialog whose notices come and go as the user works
    // in it (the groups dialog) stays still and centred as they do.
    bool notice_room = false;
    // A menu of the dialog's own, not a popup of the view (a group's
    // actions menu): Escape closes it first. Answers whether one was open.
    std::function<bool(NorvexView&)> close_own_menu = {};
};

// The frame's "×", for a panel that closes like a dialog; its tooltip and
// accessible label are `label` (the translated "close").
struct CloseGlyph {
    std::string id;
    std::string label;
    bool enabled = true;
};
ui::Div close_glyph(CloseGlyph glyph, ui::ClickHandler on_close);

// The caller's routine that drops its dialog's form.
using CloseAction = std::function<void(NorvexView&, NorvexView::Cx&)>;

struct CloseListeners {
    // The close control: as the dismiss, and a press on it that closed an
    // open menu (it fell outside the menu) closes nothing more.
    ui::ClickHandler close_control;
    // The host's close (Escape): closes an open drop-down (or the dialog's
    // own menu) first and the dialog only when none was open.
    std::function<void(ui::Window&, ui::App&)> dismiss;
};
CloseListeners close_listeners(CloseAction close, ui::WeakEntity<NorvexView> view,
                               std::function<bool(NorvexView&)> close_own_menu = {});

ui::Element modal_frame(ModalConfig config, ui::Element body, CloseAction close, const NorvexView& view,
                        NorvexView::Cx& cx);

}  // namespace norvex::page_kit
