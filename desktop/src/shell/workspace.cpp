// The workspace shell of the unlocked session: the sidebar beside a main
// column that scrolls the current page, the page's footer bar, every open
// dialog in a fixed order, the toast and, above everything, the price
// history dialog. It draws from the view's state alone.
//
// The UI layer draws pop-ups above dialogs, so the toast also stays above the
// price history dialog.

#include <string>
#include <vector>

#include "main/norvex_view.h"
#include "theme/theme.h"
#include "shell/placeholders.h"

namespace norvex {

namespace {

ui::Hsla hex(std::uint32_t code) { return ui::rgb(code); }

struct PageContent {
    ui::Element page;
    std::optional<ui::Element> footer;
};

PageContent render_page(NorvexView& view, NorvexView::Cx&) {
    // The investments overview and the tax settings page bring a footer bar
    // once their content is drawn; until then every page is its title.
    return {shell::render_page_placeholder(view, view.page), std::nullopt};
}

std::string scroll_area_id(const NorvexView& view) {
    if (view.page == Page::Portfolio) {
        if (view.selected_holding) return "holding-scroll-" + *view.selected_holding;
        return "investments-overview-scroll";
    }
    return "workspace-main-scroll-" + std::to_string(static_cast<unsigned>(view.page));
}

// Every present dialog record gives its dialog, in this order; later ones
// are drawn above earlier ones.
std::vector<ui::Element> dialog_layer(NorvexView& view, ui::App& app) {
    struct Dialog {
        bool open;
        const char* id;
        const char* title;
    };
    const Dialog dialogs[] = {
        {view.inventory_form.has_value(), "inventory-modal", "asset or debt"},
        {view.income_form.has_value(), "income-modal", "income"},
        {view.price_form.has_value(), "price-modal", "update price"},
        {view.broker_form.has_value(), "broker-modal", "broker"},
        {view.holding_form.has_value(), "holding-modal", "holding"},
        {view.trade_form.has_value(), "trade-modal", "trade"},
        {view.dividend_form.has_value(), "dividend-modal", "dividend"},
        {view.groups_editor.has_value(), "groups-modal", "groups"},
    };
    std::vector<ui::Element> out;
    for (const Dialog& d : dialogs) {
        if (d.open) out.push_back(shell::render_dialog_placeholder(view, d.id, d.title, app));
    }
    return out;
}

// The toast floats in the pop-up layer, which is drawn above the dialogs; its
// transparent wrapper keeps it 28 px from the right edge and 24 px (92 px
// over a footer bar) from the bottom.
ui::Element render_toast(const std::string& text, bool above_footer, ui::WeakEntity<NorvexView> weak) {
    ui::Div toast = ui::div()
                        .id("workspace-toast")
                        .max_w(380)
                        .py(10)
                        .px(14)
                        .rounded(10)
                        .border(1)
                        .border_color(hex(0xC6D6CB))
                        .bg(theme::paper())
                        .shadow(ui::BoxShadow{ui::hsla(0, 0, 0.04f, 0.16f), {0, 12}, 28, 0})
                        .flex_row()
                        .items_center()
                        .gap(10)
                        .cursor_pointer()
                        .on_click([weak](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                            weak.update(app, [](NorvexView& v, NorvexView::Cx& cx) {
                                v.notice.reset();
                                cx.notify();
                            });
                        })
                        .child(ui::div()
                                   .size(20)
                                   .flex_shrink_0()
                                   .rounded(99)
                                   .bg(hex(0xE6F4EC))
                                   .flex()
                                   .items_center()
                                   .justify_center()
                                   .child(theme::icon("norvex/check.svg", theme::rgb_hex(0x187A43), 10.5f, 10.5f)))
                        .child(ui::div()
                                   .min_w(0)
                                   .text_size(13.5f)
                                   .line_height(18)
                                   .font_weight(500)
                                   .text_color(theme::ink())
                                   .child(ui::text(text)));
    return ui::div()
        .id("workspace-toast-layer")
        .anchored(ui::Corner::BottomRight, {0, 0})
        .pr(28)
        .pb(above_footer ? 92 : 24)
        .child(std::move(toast));
}

}  // namespace

ui::Element NorvexView::render_workspace(ui::Window& window, Cx& cx) {
    ui::Element sidebar = render_sidebar(cx);
    PageContent content = render_page(*this, cx);

    ui::Div scroll = ui::div()
                         .id(scroll_area_id(*this))
                         .flex_1()
                         .min_w(0)
                         .min_h(0)
                         .overflow_y_scroll()
                         .child(std::move(content.page));
    if (page == Page::Portfolio && !selected_holding) scroll = std::move(scroll).track_scroll(workspace_scroll);

    const bool has_footer = content.footer.has_value();
    ui::Div main_column = ui::div().flex_1().min_w(0).h_full().flex_col().child(std::move(scroll));
    if (content.footer) main_column = std::move(main_column).child(std::move(*content.footer));

    ui::Div shell = ui::div()
                        .id("workspace-shell")
                        .relative()
                        .size_full()
                        .bg(hex(0xF4F1EA))
                        .flex_row()
                        .child(std::move(sidebar))
                        .child(std::move(main_column))
                        .children(dialog_layer(*this, cx.app()));
    if (notice) shell = std::move(shell).child(render_toast(*notice, has_footer, cx.weak_entity()));
    if (!price_history.instrument_id.empty()) {
        shell = std::move(shell).child(
            shell::render_dialog_placeholder(*this, "price-history-modal", "price history", cx.app()));
    }
    (void)window;
    return shell;
}

}  // namespace norvex
