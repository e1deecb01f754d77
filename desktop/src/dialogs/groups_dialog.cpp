/*
 * Draws the groups dialog as a titled placeholder; the editor's state is not used.
 */
#include "dialogs/groups_dialog.h"

#include "settings/i18n.h"
#include "theme/theme.h"

namespace norvex {

ui::Element render_groups_dialog(NorvexView& view, const GroupsEditor&, NorvexView::Cx& cx) {
    return theme::dialog_placeholder("groups-modal", i18n::tr(view.preferences.locale, "groups"), cx.app());
}

}  // namespace norvex
