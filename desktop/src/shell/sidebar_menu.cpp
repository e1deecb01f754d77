// The user area at the foot of the sidebar: the avatar with its badge, the
// trigger and the user menu with the pages, the refresh, the lock, the
// sign-out, the update link and the version.

#include <string>
#include <vector>

#include "main/listeners.h"
#include "main/version.h"
#include "page_kit/navigation.h"
#include "settings/i18n.h"
#include "shell/shell_actions.h"
#include "shell/sidebar_parts.h"
#include "theme/theme.h"

namespace norvex::shell {

namespace {

using Weak = ui::WeakEntity<NorvexView>;
using page_kit::go_to_page;
namespace ts = theme::text_size;
namespace radius = theme::radius;

// The avatar, and the trigger's padding and gap around it: the name and
// what stands under it begin after them.
constexpr float AVATAR_SIZE = 18;
constexpr float TRIGGER_PADDING_X = 12;
constexpr float TRIGGER_GAP = 12;

// Texts of the menu taken by language rather than from the tables.
std::string by_locale(Locale locale, std::string_view en, std::string_view hu, std::string_view ro) {
    // There is no default, so a compiler that warns about unhandled enum values can point here
    // when a language is added. English leaves the switch and shares the final return, which also
    // gives any other value a text.
    switch (locale) {
    case Locale::Hu: return std::string(hu);
    case Locale::Ro: return std::string(ro);
    case Locale::En: break;
    }
    return std::string(en);
}

// False until the account is loaded, so neither the dot on the avatar nor the badge in the menu
// shows before then on account of imports.
bool has_pending_imports(const NorvexView& view) { return view.account && view.account->has_pending_imports; }

// The user icon with a dot: red for pending imports, else green for an
// update.
ui::Div avatar(const NorvexView& view) {
    // Kept in a local because it decides twice: whether there is a dot at all, and its colour.
    // With pending imports and an update at once the dot is red, and the update shows only as the
    // link in the menu.
    const bool pending_imports = has_pending_imports(view);
    ui::Div a = ui::div()
                    .id("user-avatar")
                    .size(AVATAR_SIZE)
                    .relative()
                    .flex_shrink_0()
                    .flex()
                    .items_center()
                    .justify_center()
                    .child(theme::icon("norvex/user.svg", theme::muted(), 17, 18));
    // The dot is placed against the relative avatar and overhangs it: with a width of 18, a size
    // of 8 and right at -3, it reaches from 13 to 21, so it covers only the icon's upper right
    // corner.
    if (pending_imports || view.update.update_available) {
        a = std::move(a).child(ui::div()
                                   .id("user-avatar-dot")
                                   .absolute()
                                   .top(-2)
                                   .right(-3)
                                   .size(8)
                                   .rounded(radius::pill)
                                   .bg(pending_imports ? theme::alert() : theme::success()));
    }
    return a;
}

// Filled by position in user_menu, so the order of the fields is part of its use. An entry that
// leaves out busy can be clicked.
struct MenuEntry {
    // Both this and icon are bare pointers that the entry does not own; string literals are
    // passed, which live as long as the program. The label is a std::string because it is
    // translated at run time.
    const char* id;
    const char* icon;
    std::string label;
    // Its action, which also closes the menu.
    ui::ClickHandler on_click;
    // What it starts is running: it says so and takes no click.
    bool busy = false;
};

// Takes the entry by value so that its handler and label can be moved into the element. The caller
// can still restyle the returned row, as user_menu does for the log-out entry.
ui::Div menu_item(MenuEntry entry, bool pending_badge) {
    ui::Div item = ui::div()
                       .id(entry.id)
                       .role(ui::Role::MenuItem)
                       .px(12)
                       .py(8)
                       .rounded(radius::sm)
                       .flex_row()
                       .items_center()
                       .gap(12)
                       .text_size(ts::menu)
                       .text_color(entry.busy ? theme::muted() : theme::ink())
                       .child(theme::icon(entry.icon, theme::muted(), 17, 17));
    // A busy row gets no click handler at all, so the one in the entry is simply dropped with it.
    // It also loses the pointer cursor and the hover colour, and is reported as disabled to a
    // screen reader.
    if (entry.busy) {
        item = std::move(item).accessible_states({.disabled = true});
    } else {
        item = std::move(item)
                   .cursor_pointer()
                   .hover(ui::HoverStyle().bg(theme::sand()))
                   .on_click(std::move(entry.on_click));
    }
    // The imports row alone can carry a badge. Its label sits in a box that grows, which pushes
    // the badge to the right edge, and min_w(0) lets that box shrink below the width of its text.
    // The string_view makes this a comparison of characters; two const char pointers would be
    // compared by address.
    if (std::string_view(entry.id) == "menu-imports") {
        item =
            std::move(item).child(ui::div().flex_grow().flex_shrink().min_w(0).child(ui::text(std::move(entry.label))));
        // The flag is passed in for each entry of the main list, but only takes effect here.
        if (pending_badge) item = std::move(item).child(ui::div().size(7).rounded(radius::pill).bg(theme::alert()));
    } else {
        item = std::move(item).child(ui::text(std::move(entry.label)));
    }
    return item;
}

// Call it only while update_available holds a value, since the version is read from it without a
// test; user_menu checks this first. A click leads to the settings page and starts no update by
// itself.
ui::Div update_link(const NorvexView& view, Weak weak) {
    // by_locale returns a std::string, so the version can be appended directly: with version 2.1.0
    // the English text reads "update available · v2.1.0".
    std::string text = by_locale(view.preferences.locale, "update available · v", "frissítés elérhető · v",
                                 "actualizare disponibilă · v") +
                       view.update.update_available->version;
    return ui::div()
        .id("menu-update-available")
        .mt(4)
        .mx(4)
        .px(10)
        .py(6)
        .rounded(radius::md)
        .border(1)
        .border_color(theme::update_border())
        .bg(theme::update_fill())
        .flex_row()
        .items_center()
        .justify_between()
        .gap(8)
        .text_size(ts::hint)
        .font_weight(500)
        .text_color(theme::success())
        .cursor_pointer()
        .hover(ui::HoverStyle().opacity(0.88f))
        .on_click(on_view(weak, go_to_page, Page::Settings))
        .child(ui::text(std::move(text)))
        .child(theme::icon("norvex/arrow-right.svg", theme::success(), 12, 12));
}

// Builds the menu anew on each render while it is open, so labels, badge and busy state follow the
// view. The entries are collected first and drawn by one loop in the order they were added;
// log-out, the update link and the version come after them with a look of their own.
ui::Div user_menu(const NorvexView& view, Weak weak) {
    const Locale locale = view.preferences.locale;
    std::vector<MenuEntry> entries;
    entries.push_back(
        {"menu-profile", "norvex/user.svg", i18n::tr(locale, "my profile"), on_view(weak, go_to_page, Page::Profile)});
    entries.push_back({"menu-settings", "norvex/settings.svg", i18n::tr(locale, "settings"),
                       on_view(weak, go_to_page, Page::Settings)});
    entries.push_back(
        {"menu-imports", "norvex/imports.svg", i18n::tr(locale, "imports"), on_view(weak, go_to_page, Page::Imports)});
    entries.push_back(
        {"menu-exports", "norvex/exports.svg", i18n::tr(locale, "exports"), on_view(weak, go_to_page, Page::Exports)});
    // While a load runs, the entry says so instead of starting another.
    entries.push_back({"menu-refresh", "norvex/refresh.svg",
                       view.account_loading
                           ? i18n::tr(locale, "refreshing data…")
                           : by_locale(locale, "refresh data", "adatok frissítése", "reîncarcă datele"),
                       on_view(weak, refresh_from_menu), view.account_loading});
    // Lock and log out are separate actions of the view: this one calls lock, the entry beneath
    // the dividing line calls sign_out.
    entries.push_back({"menu-lock", "norvex/lock.svg", by_locale(locale, "lock vault", "zárolás", "blochează"),
                       on_view(weak, &NorvexView::lock)});

    // The close handler names UserMenu, the same variant that the trigger toggles and user_area
    // tests; the three must stay in step.
    ui::Div menu = theme::popup_menu({.id = "user-menu-popup",
                                      .corner = ui::Corner::TopLeft,
                                      .offset = {0, 6},
                                      .width = 214,
                                      .padding = 6,
                                      .corner_radius = radius::xl,
                                      .gap = 3},
                                     on_view(weak, &NorvexView::close_popup, OpenPopup::UserMenu));
    const bool pending_imports = has_pending_imports(view);
    // Each entry is moved out, so the vector holds only emptied entries after the loop and must
    // not be read again.
    for (MenuEntry& entry : entries) menu = std::move(menu).child(menu_item(std::move(entry), pending_imports));

    // Kept out of the list because its row is restyled after menu_item returns. The calls override
    // what was set there, and their order counts: rounded(0) squares the corners so that the top
    // border runs straight, then rounded_b rounds the lower two again. Swapped, all four would be
    // square.
    MenuEntry logout{"menu-logout", "norvex/logout.svg", i18n::tr(locale, "log out"),
                     on_view(weak, &NorvexView::sign_out)};
    menu = std::move(menu).child(menu_item(std::move(logout), false)
                                     .pt(9)
                                     .pb(8)
                                     .border_t(1)
                                     .border_color(theme::line())
                                     .rounded(0)
                                     .rounded_b(radius::sm));
    // This test is what allows update_link to read the version.
    if (view.update.update_available) menu = std::move(menu).child(update_link(view, weak));
    return std::move(menu).child(ui::div()
                                     .px(12)
                                     .pt(4)
                                     .pb(2)
                                     .text_size(ts::fine)
                                     .text_color(theme::muted())
                                     .child(ui::text(std::string("Norvex Desktop v") + APP_VERSION)));
}

// Under the user's name while the account's data load: the first after
// unlocking, or a refresh.
ui::Div loading_line(const NorvexView& view) {
    // The presence of dashboard data tells the two cases apart: without it this is a first load
    // and the line says "loading data…", with it the old figures are still there and the line says
    // "refreshing data…".
    const Locale locale = view.preferences.locale;
    return ui::div()
        .id("user-menu-loading")
        .role(ui::Role::StaticText)
        .text_size(ts::hint)
        .line_height(16)
        .text_color(theme::muted())
        .truncate()
        .child(ui::text(i18n::tr(locale, view.dashboard ? "refreshing data…" : "loading data…")));
}

// Three conditions must hold together: a load is running, dashboard data from before is present,
// and the view has raised load_cancel_offered. A first load therefore never shows this link, even
// when the flag is set.
bool refresh_cancel_offered(const NorvexView& view) {
    return view.account_loading && view.dashboard && view.load_cancel_offered;
}

// Beneath the loading line, once a refresh has waited long: outside the
// menu's trigger, so that it is a control of its own, lined up with the
// name above it. Reached by Tab away from the line, it says what it cancels.
ui::Div refresh_cancel(const NorvexView& view, Weak weak) {
    const Locale locale = view.preferences.locale;
    // The left padding adds up to 12 + 18 + 12 = 42 px, the trigger's padding, the avatar and the
    // gap. It uses the same constants as the trigger, so a change to them moves the link along
    // with the name.
    return ui::div().pl(TRIGGER_PADDING_X + AVATAR_SIZE + TRIGGER_GAP).pb(6).flex_row().child(
        theme::link_button({.id = "cancel-refresh-btn",
                            .label = i18n::tr(locale, "cancel"),
                            .font_size = ts::hint,
                            .accessible_label = i18n::tr(locale, "cancel the refresh")},
                           on_view(std::move(weak), &NorvexView::cancel_refresh)));
}

// The menu is named for its user; the avatar alone shows no text.
std::string menu_trigger_label(const NorvexView& view) {
    // Falls back to the plain label both before the account is loaded and when the user's name is
    // empty, so that a screen reader does not hear a sentence that breaks off at the name.
    const Locale locale = view.preferences.locale;
    if (!view.account || view.account->user.name.empty()) return i18n::tr(locale, "User menu");
    return i18n::tr_params(locale, "User menu for {name}", {{"name", view.account->user.name}});
}

// The button that opens and closes the user menu. Collapsed, it is the avatar alone, with neither
// name nor loading line, so the label carries the user's name in both forms.
ui::Div menu_trigger(const NorvexView& view, bool collapsed, bool menu_open, Weak weak) {
    // Made once for both forms; only one of the two returns runs, so the handler is moved a single
    // time.
    ui::ClickHandler toggle = on_view(weak, &NorvexView::toggle_popup, OpenPopup::of(OpenPopup::UserMenu));
    if (collapsed) {
        return ui::div()
            .id("user-menu-trigger-collapsed")
            .role(ui::Role::Button)
            .accessible_label(menu_trigger_label(view))
            .accessible_states({.expanded = menu_open})
            .size(40)
            .rounded(radius::lg)
            .when(menu_open, [](ui::Div& d) { d.bg(theme::sand()); })
            .flex()
            .items_center()
            .justify_center()
            .cursor_pointer()
            .hover(ui::HoverStyle().bg(theme::sand()))
            .on_click(std::move(toggle))
            .child(avatar(view));
    }
    // Empty until the account is loaded: the name's line is still laid out, and the loading line
    // takes its place beneath it.
    std::string name = view.account ? view.account->user.name : std::string();
    // The name column may shrink (min_w(0)), so a long name is cut short instead of pushing the
    // chevron out. The chevron points up while the menu is closed, as the menu opens above the
    // trigger, and down while it is open; the investments group uses the two the other way round.
    return ui::div()
        .id("user-menu-trigger")
        .role(ui::Role::Button)
        .accessible_label(menu_trigger_label(view))
        .accessible_states({.expanded = menu_open})
        .w_full()
        .min_h(44)
        .px(TRIGGER_PADDING_X)
        .py(8)
        .rounded(radius::md)
        .when(menu_open, [](ui::Div& d) { d.bg(theme::sand()); })
        .flex_row()
        .items_center()
        .gap(TRIGGER_GAP)
        .cursor_pointer()
        .hover(ui::HoverStyle().bg(theme::sand()))
        .on_click(std::move(toggle))
        .child(avatar(view))
        .child(ui::div()
                   .flex_grow()
                   .flex_shrink()
                   .min_w(0)
                   .flex_col()
                   .child(ui::div()
                              .id("user-menu-name")
                              .mt(-1)
                              .text_size(ts::base)
                              .line_height(20)
                              .font_weight(500)
                              .text_color(theme::ink())
                              .truncate()
                              .child(ui::text(std::move(name))))
                   .when(view.account_loading, [&](ui::Div& d) { d.child(loading_line(view)); }))
        .child(theme::icon(menu_open ? "norvex/chevron-down.svg" : "norvex/chevron-up.svg", theme::muted(), 10, 10));
}

}  // namespace

// Puts the area together: the trigger, the menu when it is open, and the cancel link when one is
// offered. Trigger and menu share a relative wrapper so that the menu is placed against the
// trigger; the link stands outside it and does not shift that reference.
ui::Div user_area(const NorvexView& view, bool collapsed, Weak weak) {
    const bool menu_open = view.open_popup && view.open_popup->variant == OpenPopup::UserMenu;
    ui::Div popup =
        ui::div().id("sidebar-user-popup").relative().w_full().child(menu_trigger(view, collapsed, menu_open, weak));
    if (menu_open) popup = std::move(popup).child(user_menu(view, weak));
    // The border above is as wide as this box: 40 px under the collapsed buttons, the full width
    // otherwise. The cancel link needs the expanded form, since it lines up with a name that the
    // collapsed form does not draw. It is the last user of weak, which may therefore be moved.
    return ui::div()
        .when(collapsed, [](ui::Div& d) { d.w(40); })
        .when(!collapsed, [](ui::Div& d) { d.w_full(); })
        .pt(8)
        .border_t(1)
        .border_color(theme::line())
        .child(std::move(popup))
        .when(!collapsed && refresh_cancel_offered(view),
              [&](ui::Div& d) { d.child(refresh_cancel(view, std::move(weak))); });
}

}  // namespace norvex::shell
