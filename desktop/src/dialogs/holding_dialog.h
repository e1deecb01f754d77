#pragma once
// The holding dialog, which several pages open: its record (the dialog is
// open exactly while the view's portfolio dialogs hold it), its render and
// its actions.

#include <cstdint>
#include <optional>
#include <string>

#include "main/norvex_view.h"
#include "portfolio/portfolio.h"
#include "ui.h"

namespace norvex {

struct HoldingForm {
    std::optional<portfolio::PortfolioHolding> holding;
    std::string error;
    bool saving = false;
    std::uint64_t instance = 0;
};

ui::Element render_holding_dialog(NorvexView& view, const HoldingForm& form, NorvexView::Cx& cx);

// Opens the dialog to add a holding (none given) or to edit `holding`.
void open_holding_modal(NorvexView& view, std::optional<portfolio::PortfolioHolding> holding, NorvexView::Cx& cx);

}  // namespace norvex
