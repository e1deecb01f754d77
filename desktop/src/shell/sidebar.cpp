// The sidebar of the workspace: brand, page navigation with the investments
// group, and the user area with its menu (sidebar_menu.cpp). Expanded
// (240 px) it shows icons and labels; collapsed (64 px) icons only, the
// investments pages in a flyout. Every listener holds a weak handle of the
// view.

#include <array>
#include <string>

#include "main/listeners.h"
#include "page_kit/navigation.h"
#include "settings/i18n.h"
#include "shell/shell_actions.h"
#include "shell/sidebar_parts.h"
#include "theme/theme.h"

namespace norvex {

namespace {

using Weak = ui::WeakEntity<NorvexView>;
namespace ts = theme::text_size;
namespace radius = theme::radius;

// False when nothing is open: the optional is tested before its variant is read. The view holds a
// single open popup, so the flyout and the user menu are never open together.
bool popup_is(const NorvexView& view, OpenPopup::Variant variant) {
    return view.open_popup && view.open_popup->variant == variant;
}

// One page of the investments group. It carries two ids because group_page_row draws the same
// entry either beneath the expanded group or in the collapsed sidebar's flyout.
struct GroupPage {
    const char* label;
    Page page;
    const char* expanded_id;
    const char* flyout_id;
};
// Must name the same pages as shell::is_investments_page: a page listed only here would not light
// up its group, and one known only there would light it up without having a row. The order is the
// drawing order in both forms of the sidebar.
const std::array<GroupPage, 3> GROUP_PAGES{{
    {"overview", Page::Portfolio, "nav-sub-overview", "nav-flyout-overview"},
    {"brokers", Page::Brokers, "nav-sub-brokers", "nav-flyout-brokers"},
    {"tax", Page::Tax, "nav-sub-tax", "nav-flyout-tax"},
}};

// The button that collapses the expanded sidebar or expands the collapsed
// one.
ui::Div toggle_button(const char* id, float size, float corner_radius, bool collapse, Locale locale, Weak weak) {
    // The flag collapse is the state the click leads to, not the present one: it picks the label
    // and is handed on to set_sidebar_collapsed. The expanded header therefore passes true and the
    // collapsed header false.
    return ui::div()
        .id(id)
        .role(ui::Role::Button)
        .accessible_label(i18n::tr(locale, collapse ? "collapse sidebar" : "expand sidebar"))
        .size(size)
        .rounded(corner_radius)
        .flex()
        .items_center()
        .justify_center()
        .cursor_pointer()
        .hover(ui::HoverStyle().bg(theme::sand()))
        .on_click(on_view(weak, shell::set_sidebar_collapsed, collapse))
        .child(theme::panel_icon(theme::muted()));
}

// Collapsed, the brand mark stands above the toggle, since the narrow bar has no room for the two
// side by side; expanded, they share a row with the toggle pushed to its right end. The two
// toggles have different ids and sizes but the same action.
ui::Div header(const NorvexView& view, bool collapsed, Weak weak) {
    if (collapsed) {
        return ui::div()
            .flex_col()
            .items_center()
            .gap(20)
            .child(theme::brand_mark(28))
            .child(toggle_button("sidebar-toggle-collapsed", 40, radius::lg, false, view.preferences.locale, weak));
    }
    return ui::div()
        .flex_row()
        .min_h(32)
        .px(8)
        .items_center()
        .justify_between()
        .gap(8)
        .child(theme::brand_header(view.display_font_family, false))
        .child(toggle_button("sidebar-toggle-expanded", 32, radius::md, true, view.preferences.locale, weak));
}

// Draws one page of the group for either place; in_flyout picks the id, the role, the height and
// the indent. Beneath the expanded group the left padding is 41: the group button's padding of 12,
// its icon of 17 and its gap of 12, so that the page's label begins exactly under the word
// "investments".
ui::Div group_page_row(const NorvexView& view, const GroupPage& row, bool in_flyout, Weak weak) {
    const bool current = view.page == row.page;
    return ui::div()
        .id(in_flyout ? row.flyout_id : row.expanded_id)
        .role(in_flyout ? ui::Role::MenuItem : ui::Role::Button)
        .accessible_states({.selected = current})
        .w_full()
        .min_h(in_flyout ? 32 : 30)
        .pl(in_flyout ? 12 : 41)
        .pr(12)
        .rounded(radius::md)
        .when(current, [](ui::Div& d) { d.bg(theme::sand()); })
        .flex()
        .items_center()
        .text_size(ts::note)
        .font_weight(current ? 500 : 400)
        .text_color(current ? theme::ink() : theme::muted())
        .cursor_pointer()
        .hover(ui::HoverStyle().bg(theme::sand()).text_color(theme::ink()))
        .on_click(on_view(weak, page_kit::go_to_page, row.page))
        .child(ui::text(i18n::tr(view.preferences.locale, row.label)));
}

// Collapsed: one button whose flyout lists the group's pages.
ui::Div collapsed_investments_group(const NorvexView& view, bool active, Weak weak) {
    // The button is lit for two reasons: one of the group's pages is shown, or its flyout is open.
    // The second keeps it lit while the user chooses, even when the current page is outside the
    // group.
    const bool flyout_open = popup_is(view, OpenPopup::InvestmentsFlyout);
    const bool highlighted = active || flyout_open;
    ui::Div button =
        ui::div()
            .id("nav-investments-collapsed")
            .role(ui::Role::Button)
            .accessible_label(i18n::tr(view.preferences.locale, "investments"))
            .accessible_states({.expanded = flyout_open})
            .size(40)
            .rounded(radius::lg)
            .when(highlighted, [](ui::Div& d) { d.bg(theme::sand()); })
            .flex()
            .items_center()
            .justify_center()
            .cursor_pointer()
            .hover(ui::HoverStyle().bg(theme::sand()))
            .on_click(on_view(weak, &NorvexView::toggle_popup, OpenPopup::of(OpenPopup::InvestmentsFlyout)))
            .child(theme::icon("norvex/portfolio.svg", highlighted ? theme::ink() : theme::muted(), 17, 17));
    // The flyout becomes a child of this relative wrapper, beside the button and not inside it, so
    // the rows are not part of the button's own click area.
    ui::Div wrapper = ui::div().id("sidebar-investments-popup").relative().child(std::move(button));
    if (!flyout_open) return wrapper;
    // The offset follows from the button's size of 40: 48 is its width and 8 px of space, and -40
    // takes back its height, so the flyout stands next to the button. If the button's size
    // changes, both numbers must change with it.
    ui::Div flyout = theme::popup_menu(
        {.id = "sidebar-investments-flyout", .corner = ui::Corner::BottomLeft, .offset = {48, -40}, .width = 160},
        on_view(weak, &NorvexView::close_popup, OpenPopup::InvestmentsFlyout));
    for (const GroupPage& row : GROUP_PAGES) flyout = std::move(flyout).child(group_page_row(view, row, true, weak));
    return std::move(wrapper).child(std::move(flyout));
}

// Whether the group is active depends on the page alone, and both forms use it. The collapsed form
// shows its pages by the open popup and ignores investments_expanded, which matters only to the
// expanded form.
ui::Div investments_group(const NorvexView& view, bool collapsed, Weak weak) {
    const bool active = shell::is_investments_page(view.page);
    if (collapsed) return collapsed_investments_group(view, active, weak);
    // The label inherits this colour from the row, but the two icons take theirs as an argument,
    // so it is worked out once for all three.
    const ui::Hsla color = active ? theme::ink() : theme::muted();
    ui::Div group = ui::div().w_full().flex_col().gap(2).child(
        ui::div()
            .id("nav-investments-toggle")
            .role(ui::Role::Button)
            .accessible_states({.expanded = view.investments_expanded})
            .w_full()
            .h(36)
            .px(12)
            .rounded(radius::md)
            .flex_row()
            .items_center()
            .gap(12)
            .cursor_pointer()
            .hover(ui::HoverStyle().bg(theme::sand()))
            .text_color(color)
            .on_click(on_view(weak, shell::toggle_investments_group))
            .child(theme::icon("norvex/portfolio.svg", color, 17, 17))
            .child(ui::div()
                       .flex_grow()
                       .flex_shrink()
                       .text_size(ts::base)
                       .font_weight(active ? 500 : 400)
                       .child(ui::text(i18n::tr(view.preferences.locale, "investments"))))
            .child(theme::icon(view.investments_expanded ? "norvex/chevron-up.svg" : "norvex/chevron-down.svg", color,
                               10, 10)));
    // The rows depend only on the flag, not on the page: the group can stand open while the
    // dashboard is shown, and can be closed on one of its own pages, where the coloured heading
    // still tells that the page lies within.
    if (view.investments_expanded) {
        for (const GroupPage& row : GROUP_PAGES) group = std::move(group).child(group_page_row(view, row, false, weak));
    }
    return group;
}

}  // namespace

// Builds what both forms share first, then gives the item its collapsed or expanded shape. The
// accessible label is set in the shared part because the collapsed item has only an icon and would
// otherwise have no name for a screen reader.
ui::Div NorvexView::render_nav_item(bool collapsed, Locale locale, std::string element_id, Page page,
                                    std::string icon_path, std::string_view label_key, bool active,
                                    ui::WeakEntity<NorvexView> view) {
    const ui::Hsla color = active ? theme::ink() : theme::muted();
    ui::Div item = ui::div()
                       .id(std::move(element_id))
                       .role(ui::Role::Button)
                       .accessible_label(i18n::tr(locale, label_key))
                       .accessible_states({.selected = active})
                       .rounded(collapsed ? radius::lg : radius::md)
                       .when(active, [](ui::Div& d) { d.bg(theme::sand()); })
                       .cursor_pointer()
                       .hover(ui::HoverStyle().bg(theme::sand()))
                       .on_click(on_view(view, page_kit::go_to_page, page));
    // This branch returns, so icon_path and item are each moved just once, here or below.
    if (collapsed) {
        return std::move(item).size(40).flex().items_center().justify_center().child(
            theme::icon(std::move(icon_path), color, 17, 17));
    }
    return std::move(item)
        .w_full()
        .h(36)
        .px(12)
        .flex_row()
        .items_center()
        .gap(12)
        .child(theme::icon(std::move(icon_path), color, 17, 17))
        .child(ui::div()
                   .text_size(ts::base)
                   .font_weight(active ? 500 : 400)
                   .text_color(color)
                   .child(ui::text(i18n::tr(locale, label_key))));
}

// Reads the collapsed flag once and hands it to each part, so that header, navigation and user
// area agree on one form within a render. Each part gets its own copy of the weak handle, as its
// listeners outlive this call.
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
    // Collapsed, the side padding is dropped and the children are centred: 16 px on both sides
    // would leave 32 of the 64 px, less than the 40 px buttons need. The empty flex_1 child takes
    // up the spare height and so keeps the user area at the foot, and flex_shrink_0 keeps a wide
    // page from squeezing the bar.
    return ui::div()
        .id("sidebar")
        .w(collapsed ? theme::page_layout::sidebar_collapsed_width : theme::page_layout::sidebar_width)
        .flex_shrink_0()
        .h_full()
        .border_r(1)
        .border_color(theme::line())
        .bg(theme::panel())
        .py(24)
        .px(collapsed ? 0 : 16)
        .flex_col()
        .gap(collapsed ? 20 : 32)
        .when(collapsed, [](ui::Div& d) { d.items_center(); })
        .child(header(*this, collapsed, weak))
        .child(std::move(nav))
        .child(ui::div().flex_1())
        .child(shell::user_area(*this, collapsed, weak));
}

}  // namespace norvex
