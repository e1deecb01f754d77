#pragma once
// The broker dialog: its record (the dialog is open exactly while the
// brokers page holds it) and its render. It shows its title until its
// content is written.

#include "main/norvex_view.h"
#include "ui.h"

namespace norvex {

struct BrokerForm {};

ui::Element render_broker_dialog(NorvexView& view, const BrokerForm& form, NorvexView::Cx& cx);

}  // namespace norvex
