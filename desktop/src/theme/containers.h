#pragma once
// The kit's containers: the card, the notice box, the base of menu rows, the
// floating panel of drop-downs and menus, and the stand-ins of pages and
// dialogs whose content is still to come.

#include <string>

#include "theme/tokens.h"
#include "ui.h"

namespace norvex::theme {

// Empty containers with the kit's fixed look; the caller adds the rest.
ui::Div card();
ui::Div notice_box();
ui::Div menu_row();

// A menu row that offers one value of several (a language, a currency, a
// select's option), its label already in it: filled, bolder and ticked when
// chosen, and marked so, as an entry, for the keys and assistive technology:
// an opening menu takes the focus on its chosen entry and shows it.
ui::Div choice_entry(ui::Div row, bool chosen);

struct PopupMenuOptions {
    std::string id{};
    // Where the panel is placed against the element it belongs to (the UI
    // layer's anchored pop-up).
    ui::Corner corner = ui::Corner::BottomLeft;
    ui::Point offset{};
    // A fixed width, or none (0) to follow the content, at least `min_width`.
    float width = 0;
    float min_width = 0;
    float padding = 4;
    float corner_radius = radius::lg;
    // Between the rows.
    float gap = 2;
};

// The floating panel of a drop-down, flyout or menu: paper on a line-coloured
// border with the popup shadow, its rows in a column. A press anywhere
// outside it, and Escape while it is open, run `on_press_outside` (which
// closes it); that Escape goes no further, so a dialog under the drop-down
// stays open.
ui::Div popup_menu(PopupMenuOptions options, ui::MouseDownHandler on_press_outside);

// The title block at the head of a workspace page: the title above its
// muted subtitle; the title carries `title_id`.
ui::Div page_title_block(std::string title_id, std::string title, std::string subtitle);
// The same on one line where it fits, the subtitle after the title on its
// baseline: for a page's head in a short window.
ui::Div page_title_line(std::string title_id, std::string title, std::string subtitle);

// A page whose content is still to come: its title alone, with id `id`.
ui::Element page_placeholder(std::string id, std::string title);
// A dialog whose content is still to come: a frame holding its title, in the
// kit's dialog host with id `id`.
ui::Element dialog_placeholder(std::string id, std::string title, ui::App& app);

}  // namespace norvex::theme
