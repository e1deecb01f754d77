#include "pages/brokers/broker_dialog.h"

#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

ui::Element render_broker_dialog(NorvexView& view, const BrokerForm&, NorvexView::Cx& cx) {
    return theme::dialog_placeholder("broker-modal", i18n::tr(view.preferences.locale, "broker"), cx.app());
}

}  // namespace norvex
