/*
 * Builds pop-overs, menus, tooltips and dialogs as plain elements, with their closing rules in the
 * handlers attached to them. Whether a pop-over or menu is open is kept in the window under its
 * id: the builders read it to decide whether to add the panel, and the handlers write it. The
 * panel becomes a child of its trigger, which is what it is anchored to. A dialog has no such flag
 * here; its handlers only call the callbacks in its options, which they share.
 */
#include "overlays.h"

#include <memory>
#include <utility>

#include "window.h"

namespace norvex::ui {
namespace {

void add_shadow(Div& d, const Theme& t) {
    if (t.shadows) d.shadow(BoxShadow{hsla(0, 0, 0, 0.12f), {0, 4}, 12, 0});
}

// Closes the pop-over on a press outside both the pop-up and its trigger
// (the trigger's own click toggles it).
MouseDownHandler close_outside(std::string id) {
    return [id = std::move(id)](const MouseDownEvent& e, Window& w, App&) {
        // Were the press on the trigger to close the pop-up here, the click that follows would
        // find it closed and open it again. When the window has no bounds for the id, the press
        // counts as outside.
        if (auto trigger = w.bounds_of(id); trigger && trigger->contains(e.position)) return;
        w.set_popover_open(id, false);
    };
}

KeyDownHandler close_on_escape(std::string id) {
    return [id = std::move(id)](const KeyDownEvent& e, Window& w, App&) {
        if (e.key != Key::Escape) return;
        w.set_popover_open(id, false);
        // Ends the key here, so that Escape in a pop-up inside a dialog closes the pop-up and does
        // not go on to cancel the dialog as well.
        w.stop_propagation();
    };
}

}  // namespace

Div popup(App& app, Corner anchor, Point offset) {
    const Theme& t = app.theme();
    Div d = div()
                .anchored(anchor, offset)
                .occlude()
                .bg(t.popover)
                .text_color(t.popover_foreground)
                .text_size(t.text_size)
                .border(1)
                .border_color(t.border)
                .rounded(t.radius)
                .p(4);
    add_shadow(d, t);
    return d;
}

Div popover(std::string id, Div trigger, ContentBuilder content, Window& window, App& app, Placement placement) {
    // Decides only what this build contains. The click handler asks the window again when it runs,
    // so it toggles the state of that moment and not this copy.
    const bool open = window.popover_open(id);
    Div d = std::move(trigger)
                .id(id)
                .relative()
                .accessible_states({.expanded = open})
                .on_click([id](const ClickEvent&, Window& w, App&) { w.set_popover_open(id, !w.popover_open(id)); });
    // A closed pop-over returns before `content` is called, so its content costs nothing until it
    // opens.
    if (!open) return d;
    return std::move(d).child(popup(app, placement.anchor, placement.offset)
                                  .id(id + "-popup")
                                  .on_mouse_down_out(close_outside(id))
                                  .on_key_down(close_on_escape(id))
                                  .child(content(window, app)));
}

Div tooltip_bubble(const std::string& id, std::string text, App& app) {
    const Theme& t = app.theme();
    return popup(app, Corner::BottomLeft, {0, 6})
        .id(id + "-tooltip")
        .role(Role::Tooltip)
        .px(8)
        .py(4)
        .text_size(t.text_size - 2)
        .whitespace_nowrap()
        .child(std::move(text));
}

Div dropdown_menu(std::string id, Div button, std::function<std::vector<MenuItem>()> items, Window& window, App& app,
                  Placement placement) {
    const bool open = window.popover_open(id);
    Div d = std::move(button)
                .id(id)
                .relative()
                .cursor_pointer()
                .accessible_states({.expanded = open})
                .on_click([id](const ClickEvent&, Window& w, App&) { w.set_popover_open(id, !w.popover_open(id)); });
    if (!open) return d;
    const Theme& t = app.theme();
    Div menu = popup(app, placement.anchor, placement.offset)
                   .id(id + "-menu")
                   .role(Role::Menu)
                   .flex_col()
                   .min_w(160)
                   .on_mouse_down_out(close_outside(id))
                   .on_key_down(close_on_escape(id));
    // Called after the check above, so the list is made afresh for each build of an open menu. The
    // entries are this function's own, and their labels and actions can be moved out.
    std::vector<MenuItem> entries = items();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        MenuItem& item = entries[i];
        Div row = div()
                      .id(id + "-item-" + std::to_string(i))
                      .role(Role::MenuItem)
                      .px(10)
                      .py(6)
                      .rounded(t.radius - 2)
                      .whitespace_nowrap();
        // A disabled row gets no click handler, and its action is dropped together with `entries`.
        if (item.disabled) {
            row = std::move(row).text_color(t.muted_foreground).opacity(0.6f).accessible_states({.disabled = true});
        } else {
            // `entries` ends with this function while the handler lives on, so the action moves to
            // shared storage, where copies of the handler refer to the same one.
            auto action = std::make_shared<std::function<void(Window&, App&)>>(std::move(item.action));
            row = std::move(row)
                      .cursor_pointer()
                      .hover(HoverStyle().bg(t.accent).text_color(t.accent_foreground))
                      .on_click([id, action](const ClickEvent&, Window& w, App& a) {
                          // Closed before the action runs, so whatever the action does to the
                          // pop-over state is not undone afterwards. An item with an empty action
                          // just closes the menu.
                          w.set_popover_open(id, false);
                          if (*action) (*action)(w, a);
                      });
        }
        menu = std::move(menu).child(std::move(row).child(std::move(item.label)));
    }
    return std::move(d).child(std::move(menu));
}

Div dialog_host(DialogOptions options, Element content, App& app) {
    // The handlers outlive this call, so they hold the options jointly.
    auto o = std::make_shared<DialogOptions>(std::move(options));
    // The one way out for both Escape and the backdrop. Without `can_cancel` nothing is refused.
    // Nothing here takes the dialog down: that is left to `on_close`.
    auto cancel = [o](Window& w, App& a) {
        if (o->can_cancel && !o->can_cancel(w, a)) return;
        if (o->on_close) o->on_close(w, a);
    };
    Element backdrop =
        o->backdrop ? std::move(*o->backdrop) : Element(div().absolute().inset_0().bg(app.theme().overlay));
    // Moving the element out leaves the optional engaged with a moved-from value; the reset
    // empties it, as the options live on in the handlers.
    o->backdrop.reset();
    // A press on the backdrop is the pointer's way out; assistive technology
    // has the dialog's own controls and Escape.
    Div back = div().absolute().inset_0().role(Role::Hidden).child(std::move(backdrop));
    if (o->close_on_backdrop) {
        back = std::move(back).on_click([cancel](const ClickEvent&, Window& w, App& a) { cancel(w, a); });
    }
    Div host = div()
                   .id(o->id + "-host")
                   .dialog_layer()
                   .occlude()
                   .flex()
                   .items_center()
                   .justify_center()
                   .pt(o->padding.top)
                   .pr(o->padding.right)
                   .pb(o->padding.bottom)
                   .pl(o->padding.left)
                   .on_scroll_wheel([](const ScrollWheelEvent&, Window& w, App&) { w.stop_propagation(); })
                   .on_key_down([o, cancel](const KeyDownEvent& e, Window& w, App& a) {
                       if (e.key == Key::Escape) {
                           cancel(w, a);
                           // Escape ends here even when `can_cancel` refused, so that a refusal
                           // does not pass the key on to a handler further out.
                           w.stop_propagation();
                       } else if (e.key == Key::Enter && o->on_confirm) {
                           if (o->on_confirm(w, a)) {
                               // Confirming goes straight to `on_close` without asking
                               // `can_cancel`, which guards only the ways of cancelling.
                               if (o->on_close) o->on_close(w, a);
                               w.stop_propagation();
                           }
                       }
                   });
    // The content sits above the backdrop, centred, and stays as wide and
    // tall as the host allows. It stays centred as its height changes (a
    // card that loads, a confirmation in place of a form): a dialog whose
    // parts come and go reserves their room itself, so that nothing moves
    // under the pointer.
    return std::move(host)
        .child(std::move(back))
        .child(div().relative().max_w(pct(100)).max_h(pct(100)).flex().flex_col().child(std::move(content)));
}

}  // namespace norvex::ui
