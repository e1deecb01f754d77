#pragma once
// The page dispatch: the page the workspace draws with its footer, the
// dialog layer, and the page hooks the session asks for (main/page_hooks.h),
// each answered by asking every page.
//
// A page's state struct (pages/<page>/<page>_page.h) takes part through
// these members; an optional one is called only when the page declares it,
// and then it must have exactly this form:
//
//   static P create(NorvexView& view, NorvexView::Cx& cx);        required
//   ui::Element render(NorvexView& view, ui::Window& window,       required of a page
//                      NorvexView::Cx& cx);
//   std::optional<ui::Element> render_footer(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
//   InputSet inputs;                           its placeholders follow the language
//   void reset();                              stops running work, wipes secrets
//   void account_data_loaded(NorvexView& view, jobs::AccountData& data, NorvexView::Cx& cx);
//   void locale_changed(NorvexView& view, NorvexView::Cx& cx);
//   void data_refreshed(NorvexView& view, NorvexView::Cx& cx);
//   bool has_open_dialog() const;              holds back the reload on window activation

#include <optional>
#include <vector>

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex::shell {

struct PageContent {
    ui::Element page;
    std::optional<ui::Element> footer;
};

// The current page's element and its footer bar, if it has one.
PageContent render_page(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);

// Every present dialog record gives its dialog, in this order (later ones
// drawn above earlier ones): asset or debt, income, price, broker, holding,
// trade, dividend, groups. The price history is drawn apart, above all.
std::vector<ui::Element> render_dialog_layer(NorvexView& view, NorvexView::Cx& cx);

}  // namespace norvex::shell
