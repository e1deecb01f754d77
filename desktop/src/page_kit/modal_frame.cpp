#include "page_kit/modal_frame.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "page_kit/toast.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex::page_kit {

namespace {

constexpr float ERROR_LINE_HEIGHT = 20;
constexpr float ERROR_LINE_GAP = 16;
// Between the card and the notice beneath it.
constexpr float NOTICE_GAP = 12;
// What a dialog keeps beneath its card for its notice.
constexpr float NOTICE_ROOM = NOTICE_GAP + TWO_LINE_TOAST_HEIGHT;
// How much sooner than the card the room that balances the notice's gives
// way in a short window: the card keeps its height and moves up instead.
constexpr float BALANCE_GIVES_WAY_FIRST = 1000;

ui::Div close_control(const ModalConfig& config, const std::string& close_label, ui::ClickHandler on_close) {
    return close_glyph(
        {.id = config.id + "-close", .label = close_label, .enabled = !config.saving || config.closes_while_saving},
        std::move(on_close));
}

// Closes the dialog's open drop-down or its own menu; answers whether one
// was open.
bool close_open_menu(NorvexView& view, const std::function<bool(NorvexView&)>& close_own_menu) {
    bool was_open = view.open_popup.has_value();
    view.open_popup.reset();
    if (close_own_menu && close_own_menu(view)) was_open = true;
    return was_open;
}

}  // namespace

ui::Div close_glyph(CloseGlyph glyph, ui::ClickHandler on_close) {
    ui::Div control = ui::div()
                          .id(std::move(glyph.id))
                          .role(ui::Role::Button)
                          .tooltip(glyph.label)
                          .accessible_label(glyph.label)
                          .flex_shrink_0()
                          .size(32)
                          .rounded(theme::radius::md)
                          .flex()
                          .items_center()
                          .justify_center()
                          .text_color(theme::ink())
                          .child(ui::div().text_size(theme::text_size::glyph).line_height(25).child(ui::text("×")));
    if (!glyph.enabled) {
        return std::move(control).opacity(0.5f).cursor(ui::Cursor::NotAllowed).accessible_states({.disabled = true});
    }
    return std::move(control).cursor_pointer().hover(ui::HoverStyle().bg(theme::sand())).on_click(std::move(on_close));
}

CloseListeners close_listeners(CloseAction close, ui::WeakEntity<NorvexView> view,
                               std::function<bool(NorvexView&)> close_own_menu) {
    auto action = std::make_shared<CloseAction>(std::move(close));
    auto own_menu = std::make_shared<std::function<bool(NorvexView&)>>(std::move(close_own_menu));
    CloseListeners listeners;
    // The "×" closes an open menu first, as Escape does. A press on it that
    // fell outside an open menu has closed that menu already (the menu hears
    // such presses first): that click was the menu's.
    listeners.close_control = [view, action, own_menu](const ui::ClickEvent& event, ui::Window&, ui::App& app) {
        view.update(app, [&](NorvexView& v, NorvexView::Cx& cx) {
            if (close_open_menu(v, *own_menu) || event.down.outside_popup) {
                cx.notify();
                return;
            }
            (*action)(v, cx);
        });
    };
    listeners.dismiss = [view, action, own_menu](ui::Window&, ui::App& app) {
        view.update(app, [&](NorvexView& v, NorvexView::Cx& cx) {
            if (close_open_menu(v, *own_menu)) {
                cx.notify();
                return;
            }
            (*action)(v, cx);
        });
    };
    return listeners;
}

ui::Element modal_frame(ModalConfig config, ui::Element body, CloseAction close, const NorvexView& view,
                        NorvexView::Cx& cx) {
    CloseListeners listeners = close_listeners(std::move(close), cx.weak_entity(), std::move(config.close_own_menu));
    ui::Window* window = cx.app().window_showing(cx.entity_id());
    const std::string close_label = i18n::tr(view.preferences.locale, "close");

    ui::Div header = ui::div().flex_row().items_center().justify_between().gap(12).flex_shrink_0().pt(24).px(31).child(
        ui::div()
            .id(config.id + "-title")
            .role(ui::Role::Heading)
            .min_w(0)
            .flex_grow(1)
            .flex_shrink()
            .flex_basis(0)
            .text_size(theme::text_size::dialog_title)
            .line_height(26)
            .font_weight(500)
            .text_color(theme::ink())
            .child(ui::text(config.title)));
    header = std::move(header).child(close_control(config, close_label, listeners.close_control).relative());

    ui::Div scroll =
        ui::div().id(config.id + "-scroll").min_h(0).flex_shrink().overflow_y_scroll().child(std::move(body));
    if (!config.error.empty()) {
        // An error the user has to act on is scrolled into view when it
        // appears or says something else (another message, or the same in
        // another language, which may stand lower).
        scroll = std::move(scroll).child(ui::div()
                                             .id(config.id + "-error")
                                             .reveal_when_shown(config.error)
                                             .px(31)
                                             .pb(ERROR_LINE_GAP)
                                             .text_size(theme::text_size::label)
                                             .line_height(ERROR_LINE_HEIGHT)
                                             .text_color(theme::error_text())
                                             .child(ui::text(config.error)));
    } else if (config.footer) {
        // A form keeps the room of a one-line error while it has none, so
        // that the dialog, centred, stays where it is when one appears.
        scroll = std::move(scroll).child(
            ui::div().id(config.id + "-error-room").flex_shrink_0().h(ERROR_LINE_HEIGHT + ERROR_LINE_GAP));
    }

    ui::Div card = ui::div()
                       .id(config.id)
                       .role(ui::Role::Dialog)
                       .accessible_label(config.title)
                       .occlude()
                       .track_focus(view.modal_focus)
                       .w(config.width)
                       .max_w(ui::pct(100))
                       .max_h(ui::pct(100))
                       .flex_col()
                       .overflow_hidden()
                       .rounded(theme::radius::card)
                       .border(1)
                       .border_color(theme::line())
                       .bg(theme::paper())
                       .shadow(theme::dialog_shadow())
                       .child(std::move(header))
                       .child(std::move(scroll));
    if (config.footer) card = std::move(card).child(ui::div().flex_shrink_0().child(std::move(*config.footer)));
    // This dialog's own notice goes beneath the card, whose body gives up the
    // room, so that it never lies over the dialog's controls. Only the notice
    // stands at the end: a column with its items at the end would end every
    // line of the dialog's texts there too.
    ui::Div content = ui::div().max_w(ui::pct(100)).flex_col();
    const bool notice_shown = view.notice_beneath(config.id, config.instance);
    if (notice_shown || config.notice_room) {
        // As much room above the card as beneath it keeps the card itself in
        // the middle, wherever the notice comes and goes.
        content = std::move(content).child(ui::div()
                                               .id(config.id + "-notice-balance")
                                               .min_h(0)
                                               .h(NOTICE_ROOM)
                                               .flex_shrink(BALANCE_GIVES_WAY_FIRST));
    }
    content = std::move(content).child(std::move(card).min_h(0).flex_shrink());
    if (notice_shown || config.notice_room) {
        ui::Div room = ui::div().id(config.id + "-notice-room").flex_shrink_0().min_h(NOTICE_ROOM).pt(NOTICE_GAP);
        if (notice_shown) {
            room = std::move(room).flex_col().child(
                page_kit::toast_card(config.id + "-toast", view, cx.weak_entity())
                    .self_end());
        }
        content = std::move(content).child(std::move(room));
    }
    // The host's content box has no definite height for a percentage to
    // refer to, so the dialog is also held to the window less the host's padding.
    if (window != nullptr) content = std::move(content).max_h(std::max(0.0f, window->viewport().height - 36));

    ui::Div backdrop =
        ui::div()
            .id(config.id + "-backdrop")
            // Pointer users close the dialog here; everyone else has its
            // close button and Escape.
            .role(ui::Role::Hidden)
            .absolute()
            .inset_0()
            .bg(theme::backdrop())
            .on_scroll_wheel([](const ui::ScrollWheelEvent&, ui::Window& w, ui::App&) { w.stop_propagation(); });

    const bool saving = config.saving;
    ui::DialogOptions options;
    options.id = config.id;
    options.backdrop = ui::Element(std::move(backdrop));
    options.padding = ui::Edges<float>{18, 16, 18, 16};
    options.close_on_backdrop = config.close_on_backdrop;
    options.on_confirm = [](ui::Window&, ui::App&) { return false; };
    options.can_cancel = [saving](ui::Window&, ui::App&) { return !saving; };
    options.on_close = std::move(listeners.dismiss);
    return ui::dialog_host(std::move(options), ui::Element(std::move(content)), cx.app());
}

}  // namespace norvex::page_kit
