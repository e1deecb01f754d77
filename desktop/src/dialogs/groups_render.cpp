// The groups dialog: the list of groups with their move buttons and
// actions menus, the create and rename cards, the delete confirmation, the
// status and error lines and the footer.

#include <string>
#include <utility>

#include "dialogs/groups_dialog.h"
#include "dialogs/portfolio_modals.h"
#include "main/listeners.h"
#include "page_kit/modal_frame.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

namespace pm = portfolio_modals;
namespace ts = theme::text_size;

// Draws the groups dialog afresh from the view and its editor record. render_groups_dialog gathers
// both here with the window and the context, and the helpers below read them to build the body,
// the rows, the name card and the footer. Clicks are bound through a weak handle to the dialog's
// action functions, which do the changing; of the code here only close_group_actions_menu alters
// the editor. The members are references, so the struct must not outlive the render call that made
// it.
struct GroupsDialog {
    const NorvexView& view;
    const GroupsEditor& editor;
    ui::Window& window;
    NorvexView::Cx& cx;

    std::string tr(std::string_view key) const { return i18n::tr(view.preferences.locale, key); }
    // Click handlers run after the render has ended, so they get this weak handle instead of the
    // references above.
    pm::Weak weak() const { return cx.weak_entity(); }
    // Holds back moves and the actions menus while a request runs, a reload is required or a name
    // card is open. busy() alone would leave the other rows live during a rename.
    bool locked() const { return editor.busy() || editor.editing(); }
};

// Counts with a full pass over the portfolio's holdings, once for each row drawn. Gives 0 while
// the dashboard or its portfolio is absent, so the rows can still be drawn.
std::size_t holdings_in(const NorvexView& view, const std::string& group_id) {
    if (!view.dashboard || !view.dashboard->portfolio) return 0;
    std::size_t count = 0;
    for (const portfolio::PortfolioHolding& holding : view.dashboard->portfolio->portfolio.holdings) {
        // The comparison adds 0 or 1, and testing group_id first keeps an ungrouped holding from
        // being dereferenced. Holdings in g1, in no group and in g1 again give 2 for g1.
        count += holding.group_id && *holding.group_id == group_id;
    }
    return count;
}

// An arrow alone on screen: told as what it does to which group.
ui::Div move_button(const GroupsDialog& d, std::string id, std::string icon, std::string_view action,
                    const std::string& group, bool enabled, ui::ClickHandler on_click) {
    ui::Div button = ui::div()
                         .id(std::move(id))
                         .role(ui::Role::Button)
                         .accessible_label(i18n::tr_params(d.view.preferences.locale, action, {{"name", group}}))
                         .w(24)
                         .h(18)
                         .rounded(theme::radius::xs)
                         .flex()
                         .items_center()
                         .justify_center()
                         .child(theme::icon(std::move(icon), theme::muted(), 10, 10));
    // A disabled button returns before the click handler is attached. Callers may therefore pass a
    // handler whose target makes no sense, as the last row's down arrow does with an index one
    // past the end.
    if (!enabled) return std::move(button).opacity(0.3f).accessible_states({.disabled = true});
    return std::move(button).cursor_pointer().hover(ui::HoverStyle().bg(theme::sand())).on_click(std::move(on_click));
}

// Builds one line of an actions menu. The danger look is independent of enabled, so a disabled
// item keeps its text color and is merely dimmed.
ui::Div menu_item(std::string id, std::string label, bool enabled, bool danger, ui::ClickHandler on_click) {
    ui::Div item = ui::div()
                       .id(std::move(id))
                       .py(8)
                       .px(12)
                       .rounded(theme::radius::sm)
                       .text_size(ts::label)
                       .text_color(danger ? theme::danger() : theme::ink())
                       .child(ui::text(std::move(label)));
    // A disabled item gets neither the click handler nor the press handler, so presses on it are
    // not stopped here.
    if (!enabled) return std::move(item).opacity(0.45f);
    // Stopping the left press keeps it from travelling on to other elements; the action itself
    // waits for the click.
    return std::move(item)
        .cursor_pointer()
        .hover(ui::HoverStyle().bg(danger ? theme::danger_fill() : theme::sand()))
        .on_mouse_down(ui::MouseButton::Left,
                       [](const ui::MouseDownEvent&, ui::Window& w, ui::App&) { w.stop_propagation(); })
        .on_click(std::move(on_click));
}

// A press outside the open menu closes it; a press on its own button is left
// to the button's click, which closes it too.
ui::MouseDownHandler close_menu_outside(pm::Weak weak, std::string key) {
    // The handle and the key are captured by value because the handler outlives this call.
    return [weak, key](const ui::MouseDownEvent& event, ui::Window& window, ui::App& app) {
        // Looks the button up by the id that actions() gives it, so the two strings must stay
        // alike. The bounds are read at the time of the press, and a button without bounds makes
        // the press count as outside.
        const std::optional<ui::Bounds> button = window.bounds_of("grp-actions-btn-" + key);
        if (button && button->contains(event.position)) return;
        // Reuses the button's own toggle. Without the early return above, a press on the button
        // would toggle here and its click would toggle a second time, leaving the menu open.
        on_view(weak, &toggle_group_actions, key)(event, window, app);
    };
}

// Draws a group's menu button and, when the group's id is the one in actions_open, the menu
// itself. That field holds a single id, so opening one menu takes the place of another. The index
// i is the group's place in editor.groups and yields the targets of the moves.
ui::Div actions(const GroupsDialog& d, const portfolio::PortfolioGroup& group, std::size_t i) {
    const std::string key = group.id;
    const std::size_t n = d.editor.groups.size();
    ui::Div button = ui::div()
                         .id("grp-actions-btn-" + key)
                         .size(36)
                         .rounded(theme::radius::md)
                         .flex()
                         .items_center()
                         .justify_center()
                         .text_size(theme::text_size::heading)
                         .text_color(theme::ink())
                         .child(ui::text("⋯"));
    // While locked, the button stays in place without a handler, so the row keeps its layout.
    if (!d.locked()) {
        button = std::move(button)
                     .cursor_pointer()
                     .hover(ui::HoverStyle().bg(theme::sand()))
                     .on_click(on_view(d.weak(), &toggle_group_actions, key));
    }
    ui::Div popup = ui::div().id("grp-actions-pop-" + key).relative().child(std::move(button));
    // The lock is tested as well as the id, so a menu still marked as open disappears once a
    // request starts or a name card opens. An empty actions_open is unequal to every key.
    if (d.locked() || d.editor.actions_open != key) return popup;
    // The move items pass a target index, not a direction. With three groups, the one at 1 offers
    // the targets 0 and 2, while the one at 0 has its up item disabled and the one at 2 its down
    // item. The index is unsigned, so i - 1 would wrap to a huge number at 0; the handler is built
    // even for a disabled item, hence the choice of 0 there.
    ui::Div menu =
        theme::popup_menu(
            {.id = "grp-actions-menu-" + key, .corner = ui::Corner::BottomRight, .offset = {0, 4}, .min_width = 180},
            close_menu_outside(d.weak(), key))
            .child(menu_item("grp-act-ren-" + key, d.tr("rename group"), true, false,
                             on_view(d.weak(), &start_rename_group, key)))
            .child(menu_item("grp-act-up-" + key, d.tr("move up"), i > 0, false,
                             on_view(d.weak(), &move_group, key, i == 0 ? 0 : i - 1)))
            .child(menu_item("grp-act-down-" + key, d.tr("move down"), i + 1 < n, false,
                             on_view(d.weak(), &move_group, key, i + 1)))
            .child(menu_item("grp-act-del-" + key, d.tr("delete group"), true, true,
                             on_view(d.weak(), &request_delete_group, key)));
    return std::move(popup).child(std::move(menu));
}

// Lays out one group: arrows, then name and count, then the actions button. The arrows call
// move_group with the same targets as the menu's items. Element ids come from the group's id and
// not from its index, so a row keeps its identity when it moves.
ui::Div group_row(const GroupsDialog& d, const portfolio::PortfolioGroup& group, std::size_t i) {
    const std::string& key = group.id;
    const std::size_t n = d.editor.groups.size();
    const std::size_t count = holdings_in(d.view, key);
    return ui::div()
        .id("grp-row-" + key)
        .w_full()
        .py(10)
        .px(14)
        .rounded(theme::radius::lg)
        .border(1)
        .border_color(theme::line())
        .bg(theme::paper())
        .flex_row()
        .items_center()
        .gap(10)
        .child(ui::div()
                   .flex_col()
                   .gap(1)
                   .child(move_button(d, "grp-q-up-" + key, "norvex/chevron-up.svg", "move {name} up", group.name,
                                      i > 0 && !d.locked(), on_view(d.weak(), &move_group, key, i == 0 ? 0 : i - 1)))
                   .child(move_button(d, "grp-q-dn-" + key, "norvex/chevron-down.svg", "move {name} down", group.name,
                                      i + 1 < n && !d.locked(), on_view(d.weak(), &move_group, key, i + 1))))
        .child(
            ui::div()
                .flex_1()
                .min_w(0)
                .flex_col()
                .gap(2)
                .child(ui::div().id("grp-name-" + key).text_size(ts::base).font_weight(500).child(ui::text(group.name)))
                .child(ui::div()
                           .id("grp-count-" + key)
                           .text_size(ts::small)
                           .text_color(theme::muted())
                           .child(ui::text(i18n::tr_count(d.view.preferences.locale, "{count} holdings",
                                                          std::to_string(count), static_cast<double>(count))))))
        .child(actions(d, group, i));
}

// Serves both creating and renaming, which share name_input and the save action; the flag changes
// just the ids and the button's label. save_group isn't told which card was used and has to learn
// it from the editor.
ui::Div name_card(const GroupsDialog& d, bool rename) {
    // The name is judged after trimming, so a name of three spaces leaves the save button
    // disabled.
    const bool empty = d.editor.name_input.read().trimmed_text().empty();
    const std::string stem = rename ? "grp-rename" : "grp-create";
    // A running save takes precedence over the kind of card. The value is still a translation key,
    // which goes through tr below.
    const std::string save = d.editor.saving ? "saving…" : rename ? "save changes" : "add group";
    // Cancel is disabled only by a running request, but save also by needs_reload: once the groups
    // have changed elsewhere, the name can be abandoned but not sent.
    return ui::div()
        .id(stem + "-card")
        .w_full()
        .p(14)
        .rounded(theme::radius::lg)
        .border(1)
        .border_color(theme::line())
        .bg(theme::paper())
        .flex_col()
        .gap(12)
        .child(pm::labeled_field(d.tr("group name"),
                                 pm::modal_input(stem + "-input", d.editor.name_input, d.window, d.cx.app())))
        .child(ui::div()
                   .flex_row()
                   .justify_end()
                   .gap(8)
                   .child(theme::secondary_button(
                       {.id = stem + "-cancel", .label = d.tr("cancel"), .disabled = d.editor.saving},
                       on_view(d.weak(), &cancel_group_edit)))
                   .child(theme::primary_button(
                       {.id = stem + "-save", .label = d.tr(save), .disabled = d.editor.busy() || empty},
                       on_view(d.weak(), &save_group))));
}

// The shared form of the hint, empty, status, error and note lines. The zero minimum width lets a
// long text wrap within the column instead of widening it, and callers can add to the returned
// element.
ui::Div line(std::string id, std::string text, float size, ui::Hsla color) {
    return ui::div()
        .id(std::move(id))
        .w_full()
        .min_w(0)
        .text_size(size)
        .text_color(color)
        .child(ui::text(std::move(text)));
}

// Shows either the question about a pending deletion or the list with its create card or button.
// The status and error lines follow in both cases, so an error set while the question is up
// appears beneath it.
ui::Div groups_body(const GroupsDialog& d) {
    const GroupsEditor& editor = d.editor;
    const Locale locale = d.view.preferences.locale;
    ui::Div column = ui::div().w_full().min_w(0).flex_col().gap(14).pt(22).px(31).pb(26);
    if (editor.pending_delete) {
        // Taken from the list stored with the pending deletion, not recounted from the dashboard
        // as the rows do.
        const std::size_t count = editor.pending_delete->holding_ids.size();
        column =
            std::move(column)
                .child(ui::div()
                           .id("grp-del-question")
                           .w_full()
                           .text_size(ts::section)
                           .font_weight(500)
                           .child(ui::text(i18n::tr_params(locale, "Delete the group “{name}”?",
                                                           {{"name", editor.pending_delete->group.name}}))))
                .child(ui::div()
                           .id("grp-del-consequence")
                           .w_full()
                           .text_size(ts::menu)
                           .line_height(21)
                           .child(ui::text(i18n::tr_count(
                               locale,
                               "{count} holdings will move to Ungrouped. Their transactions and income will be kept.",
                               std::to_string(count), static_cast<double>(count)))));
    } else {
        column = std::move(column).child(
            line("grp-hint",
                 d.tr("Drag groups to reorder them, or use Move up and Move down in the menu. Changes to the order are "
                      "saved automatically."),
                 ts::note, theme::muted())
                .line_height(20));
        // Left out while a group is being created, since the create card already stands where this
        // text would send the user.
        if (editor.groups.empty() && !editor.creating) {
            column =
                std::move(column).child(line("grp-empty", d.tr("No groups yet. Add a group to organize your holdings."),
                                             ts::label, theme::muted())
                                            .py(10));
        }
        for (std::size_t i = 0; i < editor.groups.size(); ++i) {
            const portfolio::PortfolioGroup& group = editor.groups[i];
            // Should both edits be marked, creating wins and the row stays a plain row; otherwise
            // two cards would show the same name_input.
            const bool renamed = editor.renaming == group.id && !editor.creating;
            column = std::move(column).child(renamed ? name_card(d, true) : group_row(d, group, i));
        }
        if (editor.creating) {
            column = std::move(column).child(name_card(d, false));
        } else {
            // A rename in progress disables this button, because both edits would write to the one
            // name_input.
            column = std::move(column).child(ui::div().flex_row().child(
                theme::secondary_button({.id = "grp-start-create-btn",
                                         .label = d.tr("add group"),
                                         .disabled = editor.busy() || editor.renaming.has_value()},
                                        on_view(d.weak(), &start_create_group))));
        }
        column = std::move(column).child(line("grp-note",
                                              d.tr("Ungrouped always appears last and cannot be renamed or deleted."),
                                              ts::small, theme::muted()));
    }
    if (!editor.status.empty())
        column = std::move(column).child(line("grp-status", editor.status, ts::note, theme::ink()));
    if (!editor.error.empty()) {
        // The translated text is needed twice, as the line's content and as the argument of
        // reveal_when_shown, so it is kept in a variable and copied into the line. The status
        // above is shown as stored.
        std::string text = d.tr(editor.error);
        column =
            std::move(column).child(line("grp-error", text, ts::note, theme::error_text()).reveal_when_shown(text));
    }
    return column;
}

// Puts the reload button, when one is needed, ahead of the buttons that answer the deletion or
// close the dialog. Cancel and done are disabled by saving alone, so a required reload still
// leaves a way out.
ui::Div groups_footer(const GroupsDialog& d) {
    const GroupsEditor& editor = d.editor;
    ui::Div row = ui::div()
                      .w_full()
                      .flex_row()
                      .flex_wrap()
                      .items_center()
                      .justify_end()
                      .gap(10)
                      .py(18)
                      .px(24)
                      .border_t(1)
                      .border_color(theme::line());
    if (editor.needs_reload) {
        row = std::move(row).child(
            theme::secondary_button({.id = "grp-reload-btn", .label = d.tr("reload groups"), .disabled = editor.saving},
                                    on_view(d.weak(), &reload_groups)));
    }
    // Confirming is disabled by needs_reload too, so a deletion can't be sent while the groups are
    // known to be out of date. The label follows saving alone.
    if (editor.pending_delete) {
        return std::move(row)
            .child(theme::secondary_button({.id = "grp-del-cancel", .label = d.tr("cancel"), .disabled = editor.saving},
                                           on_view(d.weak(), &cancel_delete_group)))
            .child(theme::danger_button({.id = "grp-del-confirm",
                                         .label = d.tr(editor.saving ? "deleting…" : "delete group"),
                                         .disabled = editor.busy()},
                                        on_view(d.weak(), &delete_group)));
    }
    return std::move(row).child(
        theme::secondary_button({.id = "grp-done-btn", .label = d.tr("done"), .disabled = editor.saving},
                                on_view(d.weak(), &close_groups_modal)));
}

}  // namespace

// The modal frame receives this as close_own_menu. The state is read before the reset, as
// afterwards it would say closed in every case. With no groups dialog open the answer is false. It
// takes no context and asks for no redraw itself.
bool close_group_actions_menu(NorvexView& view) {
    if (!view.portfolio_dialogs || !view.portfolio_dialogs->groups_editor) return false;
    std::optional<std::string>& menu = view.portfolio_dialogs->groups_editor->actions_open;
    const bool was_open = menu.has_value();
    menu.reset();
    return was_open;
}

// Looks up the window that shows the view, as the text inputs need one to be drawn. When no window
// shows it, an empty element is returned and nothing else is built.
ui::Element render_groups_dialog(NorvexView& view, const GroupsEditor& editor, NorvexView::Cx& cx) {
    ui::Window* window = cx.app().window_showing(cx.entity_id());
    if (window == nullptr) return ui::div();
    const GroupsDialog d{view, editor, *window, cx};
    // The frame's error is left empty because groups_body draws the error line itself. The title
    // follows pending_delete, the same field that chooses the body and the footer, so the three
    // change together.
    return page_kit::modal_frame({.footer = groups_footer(d),
                                  .title = d.tr(editor.pending_delete ? "delete group" : "manage groups"),
                                  .error = "",
                                  .id = std::string(GROUPS_CARD_ID),
                                  .instance = editor.instance,
                                  .width = 576,
                                  .saving = editor.saving,
                                  .notice_room = true,
                                  .close_own_menu = &close_group_actions_menu},
                                 groups_body(d), view_action(&close_groups_modal), view, cx);
}

}  // namespace norvex
