// The sidebar of the workspace: brand, page navigation with the investments
// group, and the user area with its menu. Expanded (240 px) it shows icons
// and labels; collapsed (64 px) icons only, the investments pages in a
// flyout. Every listener holds a weak handle of the view.

#include <array>
#include <functional>
#include <string>

#include "main/norvex_view.h"
#include "main/version.h"
#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using Weak = ui::WeakEntity<NorvexView>;

ui::Hsla hex(std::uint32_t code) { return ui::rgb(code); }
const ui::Hsla INK = hex(0x0E1116);
const ui::Hsla MUTED = hex(0x666A71);
const ui::Hsla HIGHLIGHT = hex(0xEBE7DC);
const ui::Hsla BACKGROUND = hex(0xF4F1EA);
const ui::Hsla BORDER = hex(0xDDD9CC);
const ui::Hsla PAPER = hex(0xFCFBF7);
const ui::Hsla BADGE_RED = hex(0xDC2626);
const ui::Hsla GREEN = hex(0x187A43);

ui::Rgba rgba_of(std::uint32_t code) { return theme::rgb_hex(code); }

ui::BoxShadow popup_shadow() { return ui::BoxShadow{ui::hsla(0, 0, 0.04f, 0.07f), {0, 4}, 10, 0}; }

// Runs `f(view, cx)` as one update of the view and redraws; nothing when the
// view is gone.
ui::ClickHandler on_view(Weak weak, std::function<void(NorvexView&, NorvexView::Cx&)> f) {
    return [weak, f = std::move(f)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
        weak.update(app, [&](NorvexView& view, NorvexView::Cx& cx) {
            f(view, cx);
            cx.notify();
        });
    };
}

void go_to_page(NorvexView& view, Page page) {
    if (page == Page::Portfolio) view.selected_holding.reset();
    view.page = page;
    view.open_popup.reset();
}

bool is_investments_page(Page page) { return page == Page::Portfolio || page == Page::Brokers || page == Page::Tax; }

bool popup_is(const NorvexView& view, OpenPopup::Variant variant) {
    return view.open_popup && view.open_popup->variant == variant;
}

// Texts of the menu taken by language rather than from the tables.
std::string by_locale(Locale locale, std::string_view en, std::string_view hu, std::string_view ro) {
    switch (locale) {
    case Locale::Hu: return std::string(hu);
    case Locale::Ro: return std::string(ro);
    case Locale::En: break;
    }
    return std::string(en);
}

struct GroupPage {
    const char* label;
    Page page;
    const char* expanded_id;
    const char* flyout_id;
};
const std::array<GroupPage, 3> GROUP_PAGES{{
    {"overview", Page::Portfolio, "nav-sub-overview", "nav-flyout-overview"},
    {"brokers", Page::Brokers, "nav-sub-brokers", "nav-flyout-brokers"},
    {"tax", Page::Tax, "nav-sub-tax", "nav-flyout-tax"},
}};

// The button that collapses the expanded sidebar or expands the collapsed
// one; the choice is kept in the preferences.
ui::Div toggle_button(const char* id, float size, float radius, bool collapse, Weak weak) {
    return ui::div()
        .id(id)
        .size(size)
        .rounded(radius)
        .flex()
        .items_center()
        .justify_center()
        .cursor_pointer()
        .hover(ui::HoverStyle().bg(HIGHLIGHT))
        .on_click(on_view(weak,
                          [collapse](NorvexView& v, NorvexView::Cx&) {
                              v.preferences.sidebar_collapsed = collapse;
                              v.preferences.save();
                              v.open_popup.reset();
                              if (!collapse && is_investments_page(v.page)) v.investments_expanded = true;
                          }))
        .child(theme::panel_icon(rgba_of(0x666A71)));
}

ui::Div header(const NorvexView& view, bool collapsed, Weak weak) {
    if (collapsed) {
        return ui::div()
            .flex_col()
            .items_center()
            .gap(20)
            .child(theme::brand_mark(28))
            .child(toggle_button("sidebar-toggle-collapsed", 40, 8, false, weak));
    }
    return ui::div()
        .flex_row()
        .min_h(32)
        .px(8)
        .items_center()
        .justify_between()
        .gap(8)
        .child(theme::brand_header(view.display_font_family, false))
        .child(toggle_button("sidebar-toggle-expanded", 32, 6, true, weak));
}

ui::Div group_page_row(const NorvexView& view, const GroupPage& row, bool in_flyout, Weak weak) {
    const bool current = view.page == row.page;
    const Page page = row.page;
    return ui::div()
        .id(in_flyout ? row.flyout_id : row.expanded_id)
        .w_full()
        .min_h(in_flyout ? 32 : 30)
        .pl(in_flyout ? 12 : 41)
        .pr(12)
        .rounded(6)
        .when(current, [](ui::Div& d) { d.bg(HIGHLIGHT); })
        .flex()
        .items_center()
        .text_size(13.5f)
        .font_weight(current ? 500 : 400)
        .text_color(current ? INK : MUTED)
        .cursor_pointer()
        .hover(ui::HoverStyle().bg(HIGHLIGHT).text_color(INK))
        .on_click(on_view(weak, [page](NorvexView& v, NorvexView::Cx&) { go_to_page(v, page); }))
        .child(ui::text(i18n::tr(view.preferences.locale, row.label)));
}

ui::Div investments_group(const NorvexView& view, bool collapsed, Weak weak) {
    const bool active = is_investments_page(view.page);
    const Locale locale = view.preferences.locale;
    if (collapsed) {
        const bool flyout_open = popup_is(view, OpenPopup::InvestmentsFlyout);
        const bool highlighted = active || flyout_open;
        ui::Div button = ui::div()
                             .id("nav-investments-collapsed")
                             .size(40)
                             .rounded(8)
                             .when(highlighted, [](ui::Div& d) { d.bg(HIGHLIGHT); })
                             .flex()
                             .items_center()
                             .justify_center()
                             .cursor_pointer()
                             .hover(ui::HoverStyle().bg(HIGHLIGHT))
                             .on_click(on_view(weak,
                                               [](NorvexView& v, NorvexView::Cx&) {
                                                   v.toggle_popup(OpenPopup::of(OpenPopup::InvestmentsFlyout));
                                               }))
                             .child(theme::icon("norvex/portfolio.svg",
                                                highlighted ? rgba_of(0x0E1116) : rgba_of(0x666A71), 17, 17));
        ui::Div wrapper = ui::div().id("sidebar-investments-popup").relative().child(std::move(button));
        if (flyout_open) {
            ui::Div flyout = ui::div()
                                 .id("sidebar-investments-flyout")
                                 .anchored(ui::Corner::BottomLeft, {48, -40})
                                 .w(160)
                                 .p(4)
                                 .rounded(8)
                                 .border(1)
                                 .border_color(BORDER)
                                 .bg(PAPER)
                                 .shadow(popup_shadow())
                                 .flex_col()
                                 .gap(2)
                                 .on_mouse_down_out([weak](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                                     weak.update(app, [](NorvexView& v, NorvexView::Cx& cx) {
                                         if (!popup_is(v, OpenPopup::InvestmentsFlyout)) return;
                                         v.open_popup.reset();
                                         cx.notify();
                                     });
                                 });
            for (const GroupPage& row : GROUP_PAGES)
                flyout = std::move(flyout).child(group_page_row(view, row, true, weak));
            wrapper = std::move(wrapper).child(std::move(flyout));
        }
        return wrapper;
    }
    const ui::Hsla color = active ? INK : MUTED;
    ui::Div group = ui::div().w_full().flex_col().gap(2).child(
        ui::div()
            .id("nav-investments-toggle")
            .w_full()
            .h(36)
            .px(12)
            .rounded(6)
            .flex_row()
            .items_center()
            .gap(12)
            .cursor_pointer()
            .hover(ui::HoverStyle().bg(HIGHLIGHT))
            .text_color(color)
            .on_click(
                on_view(weak, [](NorvexView& v, NorvexView::Cx&) { v.investments_expanded = !v.investments_expanded; }))
            .child(theme::icon("norvex/portfolio.svg", ui::to_rgba(color), 17, 17))
            .child(ui::div()
                       .flex_grow()
                       .flex_shrink()
                       .text_size(15)
                       .font_weight(active ? 500 : 400)
                       .child(ui::text(i18n::tr(locale, "investments"))))
            .child(theme::icon(view.investments_expanded ? "norvex/chevron-up.svg" : "norvex/chevron-down.svg",
                               ui::to_rgba(color), 10, 10)));
    if (view.investments_expanded) {
        for (const GroupPage& row : GROUP_PAGES) group = std::move(group).child(group_page_row(view, row, false, weak));
    }
    return group;
}

ui::Div avatar(const NorvexView& view) {
    const bool pending_imports = view.account && view.account->has_pending_imports;
    ui::Div a = ui::div()
                    .id("user-avatar")
                    .size(18)
                    .relative()
                    .flex_shrink_0()
                    .flex()
                    .items_center()
                    .justify_center()
                    .child(theme::icon("norvex/user.svg", rgba_of(0x666A71), 17, 18));
    if (pending_imports || view.update.update_available) {
        a = std::move(a).child(ui::div()
                                   .id("user-avatar-dot")
                                   .absolute()
                                   .top(-2)
                                   .right(-3)
                                   .size(8)
                                   .rounded(99)
                                   .bg(pending_imports ? BADGE_RED : GREEN));
    }
    return a;
}

struct MenuEntry {
    const char* id;
    const char* icon;
    std::string label;
    std::function<void(NorvexView&, NorvexView::Cx&)> act;
};

ui::Div menu_item(const MenuEntry& entry, bool pending_badge, Weak weak) {
    auto act = entry.act;
    ui::Div item = ui::div()
                       .id(entry.id)
                       .px(12)
                       .py(8)
                       .rounded(5)
                       .flex_row()
                       .items_center()
                       .gap(12)
                       .text_size(14.5f)
                       .text_color(INK)
                       .cursor_pointer()
                       .hover(ui::HoverStyle().bg(HIGHLIGHT))
                       .on_click([weak, act](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                           weak.update(app, [&](NorvexView& v, NorvexView::Cx& cx) {
                               v.open_popup.reset();
                               act(v, cx);
                               cx.notify();
                           });
                       })
                       .child(theme::icon(entry.icon, rgba_of(0x666A71), 17, 17));
    if (std::string_view(entry.id) == "menu-imports") {
        item = std::move(item).child(ui::div().flex_grow().flex_shrink().min_w(0).child(ui::text(entry.label)));
        if (pending_badge) item = std::move(item).child(ui::div().size(7).rounded(99).bg(BADGE_RED));
    } else {
        item = std::move(item).child(ui::text(entry.label));
    }
    return item;
}

ui::Div user_menu(const NorvexView& view, Weak weak) {
    const Locale locale = view.preferences.locale;
    const bool pending_imports = view.account && view.account->has_pending_imports;
    std::vector<MenuEntry> entries;
    entries.push_back({"menu-profile", "norvex/user.svg", i18n::tr(locale, "my profile"),
                       [](NorvexView& v, NorvexView::Cx&) { v.page = Page::Profile; }});
    entries.push_back({"menu-settings", "norvex/settings.svg", i18n::tr(locale, "settings"),
                       [](NorvexView& v, NorvexView::Cx&) { v.page = Page::Settings; }});
    entries.push_back({"menu-imports", "norvex/imports.svg", i18n::tr(locale, "imports"),
                       [](NorvexView& v, NorvexView::Cx&) { v.page = Page::Imports; }});
    entries.push_back({"menu-exports", "norvex/exports.svg", i18n::tr(locale, "exports"),
                       [](NorvexView& v, NorvexView::Cx&) { v.page = Page::Exports; }});
    entries.push_back({"menu-refresh", "norvex/refresh.svg",
                       by_locale(locale, "refresh data", "adatok frissítése", "reîncarcă datele"),
                       [](NorvexView& v, NorvexView::Cx& cx) { v.refresh_data(cx); }});
    entries.push_back({"menu-lock", "norvex/lock.svg", by_locale(locale, "lock vault", "zárolás", "blochează"),
                       [](NorvexView& v, NorvexView::Cx& cx) { v.lock(cx); }});

    ui::Div menu = ui::div()
                       .id("user-menu-popup")
                       .anchored(ui::Corner::TopLeft, {0, 6})
                       .w(214)
                       .p(6)
                       .rounded(10)
                       .border(1)
                       .border_color(BORDER)
                       .bg(PAPER)
                       .shadow(popup_shadow())
                       .flex_col()
                       .gap(3)
                       .on_mouse_down_out([weak](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                           weak.update(app, [](NorvexView& v, NorvexView::Cx& cx) {
                               if (!popup_is(v, OpenPopup::UserMenu)) return;
                               v.open_popup.reset();
                               cx.notify();
                           });
                       });
    for (const MenuEntry& entry : entries) menu = std::move(menu).child(menu_item(entry, pending_imports, weak));

    MenuEntry logout{"menu-logout", "norvex/logout.svg", i18n::tr(locale, "log out"),
                     [](NorvexView& v, NorvexView::Cx& cx) { v.sign_out(cx); }};
    menu = std::move(menu).child(
        menu_item(logout, false, weak).pt(9).pb(8).border_t(1).border_color(BORDER).rounded(0).rounded_b(5));

    if (view.update.update_available) {
        std::string text =
            by_locale(locale, "update available · v", "frissítés elérhető · v", "actualizare disponibilă · v") +
            view.update.update_available->version;
        menu = std::move(menu).child(ui::div()
                                         .id("menu-update-available")
                                         .mt(4)
                                         .mx(4)
                                         .px(10)
                                         .py(6)
                                         .rounded(6)
                                         .border(1)
                                         .border_color(hex(0x5C9B73))
                                         .bg(hex(0xEAF4EC))
                                         .flex_row()
                                         .items_center()
                                         .justify_between()
                                         .gap(8)
                                         .text_size(12.5f)
                                         .font_weight(500)
                                         .text_color(GREEN)
                                         .cursor_pointer()
                                         .hover(ui::HoverStyle().opacity(0.88f))
                                         .on_click(on_view(weak,
                                                           [](NorvexView& v, NorvexView::Cx&) {
                                                               v.open_popup.reset();
                                                               v.page = Page::Settings;
                                                           }))
                                         .child(ui::text(std::move(text)))
                                         .child(theme::icon("norvex/arrow-right.svg", rgba_of(0x187A43), 12, 12)));
    }
    menu = std::move(menu).child(ui::div().px(12).pt(4).pb(2).text_size(11.5f).text_color(MUTED).child(
        ui::text(std::string("Norvex Desktop v") + APP_VERSION)));
    return menu;
}

ui::Div user_area(const NorvexView& view, bool collapsed, Weak weak) {
    const bool menu_open = popup_is(view, OpenPopup::UserMenu);
    ui::ClickHandler toggle =
        on_view(weak, [](NorvexView& v, NorvexView::Cx&) { v.toggle_popup(OpenPopup::of(OpenPopup::UserMenu)); });
    ui::Div trigger;
    if (collapsed) {
        trigger = ui::div()
                      .id("user-menu-trigger-collapsed")
                      .size(40)
                      .rounded(8)
                      .when(menu_open, [](ui::Div& d) { d.bg(HIGHLIGHT); })
                      .flex()
                      .items_center()
                      .justify_center()
                      .cursor_pointer()
                      .hover(ui::HoverStyle().bg(HIGHLIGHT))
                      .on_click(std::move(toggle))
                      .child(avatar(view));
    } else {
        std::string name = view.account ? view.account->user.name : std::string();
        trigger = ui::div()
                      .id("user-menu-trigger")
                      .w_full()
                      .min_h(44)
                      .px(12)
                      .py(8)
                      .rounded(6)
                      .when(menu_open, [](ui::Div& d) { d.bg(HIGHLIGHT); })
                      .flex_row()
                      .items_center()
                      .gap(12)
                      .cursor_pointer()
                      .hover(ui::HoverStyle().bg(HIGHLIGHT))
                      .on_click(std::move(toggle))
                      .child(avatar(view))
                      .child(ui::div()
                                 .id("user-menu-name")
                                 .flex_grow()
                                 .flex_shrink()
                                 .min_w(0)
                                 .mt(-1)
                                 .text_size(15)
                                 .line_height(20)
                                 .font_weight(500)
                                 .text_color(INK)
                                 .truncate()
                                 .child(ui::text(std::move(name))))
                      .child(theme::icon(menu_open ? "norvex/chevron-down.svg" : "norvex/chevron-up.svg",
                                         rgba_of(0x666A71), 10, 10));
    }
    ui::Div popup = ui::div().id("sidebar-user-popup").relative().w_full().child(std::move(trigger));
    if (menu_open) popup = std::move(popup).child(user_menu(view, weak));
    return ui::div()
        .when(collapsed, [](ui::Div& d) { d.w(40); })
        .when(!collapsed, [](ui::Div& d) { d.w_full(); })
        .pt(8)
        .border_t(1)
        .border_color(BORDER)
        .child(std::move(popup));
}

}  // namespace

ui::Div NorvexView::render_nav_item(bool collapsed, Locale locale, std::string element_id, Page page,
                                    std::string icon_path, std::string_view label_key, bool active,
                                    ui::WeakEntity<NorvexView> view) {
    const std::uint32_t code = active ? 0x0E1116 : 0x666A71;
    ui::Div item = ui::div()
                       .id(std::move(element_id))
                       .rounded(collapsed ? 8 : 6)
                       .when(active, [](ui::Div& d) { d.bg(HIGHLIGHT); })
                       .cursor_pointer()
                       .hover(ui::HoverStyle().bg(HIGHLIGHT))
                       .on_click(on_view(view, [page](NorvexView& v, NorvexView::Cx&) { go_to_page(v, page); }));
    if (collapsed) {
        return std::move(item).size(40).flex().items_center().justify_center().child(
            theme::icon(std::move(icon_path), rgba_of(code), 17, 17));
    }
    return std::move(item)
        .w_full()
        .h(36)
        .px(12)
        .flex_row()
        .items_center()
        .gap(12)
        .child(theme::icon(std::move(icon_path), rgba_of(code), 17, 17))
        .child(ui::div()
                   .text_size(15)
                   .font_weight(active ? 500 : 400)
                   .text_color(hex(code))
                   .child(ui::text(i18n::tr(locale, label_key))));
}

ui::Element NorvexView::render_sidebar(Cx& cx) {
    const bool collapsed = preferences.sidebar_collapsed;
    const Locale locale = preferences.locale;
    Weak weak = cx.weak_entity();
    ui::Div nav = ui::div()
                      .w_full()
                      .flex_col()
                      .gap(4)
                      .when(collapsed, [](ui::Div& d) { d.items_center(); })
                      .child(render_nav_item(collapsed, locale, "nav-dashboard", Page::Dashboard,
                                             "norvex/dashboard.svg", "dashboard", page == Page::Dashboard, weak))
                      .child(render_nav_item(collapsed, locale, "nav-inventory", Page::Inventory,
                                             "norvex/inventory.svg", "inventory", page == Page::Inventory, weak))
                      .child(investments_group(*this, collapsed, weak))
                      .child(render_nav_item(collapsed, locale, "nav-income", Page::Income, "norvex/income.svg",
                                             "income", page == Page::Income, weak));
    return ui::div()
        .id("sidebar")
        .w(collapsed ? 64 : 240)
        .flex_shrink_0()
        .h_full()
        .border_r(1)
        .border_color(BORDER)
        .bg(BACKGROUND)
        .py(24)
        .px(collapsed ? 0 : 16)
        .flex_col()
        .gap(collapsed ? 20 : 32)
        .when(collapsed, [](ui::Div& d) { d.items_center(); })
        .child(header(*this, collapsed, weak))
        .child(std::move(nav))
        .child(ui::div().flex_1())
        .child(user_area(*this, collapsed, weak));
}

}  // namespace norvex
