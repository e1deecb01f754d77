#pragma once
// The screens, pages and dialogs whose content comes with their own work:
// each shows its title and nothing else until then.

#include <string_view>

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex::shell {

// The English title key of a page of the workspace.
std::string_view page_title_key(Page page);

// The page's title in the view's language, id "page-title-{number}".
ui::Element render_page_placeholder(NorvexView& view, Page page);

// A dialog frame holding only its title; id "{id}".
ui::Element render_dialog_placeholder(NorvexView& view, std::string id, std::string_view title_key, ui::App& app);

}  // namespace norvex::shell
