#pragma once
// The groups dialog, which several pages open: its record (the dialog is
// open exactly while the view's portfolio dialogs hold it), its render and
// its actions: create, rename, reorder and delete groups.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/jobs/portfolio.h"
#include "main/norvex_view.h"
#include "main/unanswered_creates.h"
#include "portfolio/portfolio.h"
#include "ui.h"

namespace norvex {

// The dialog card's element id.
inline constexpr std::string_view GROUPS_CARD_ID = "group-modal";

// The group awaiting the confirmation of its deletion, with the holdings
// that move to ungrouped.
struct PendingGroupDelete {
    portfolio::PortfolioGroup group;
    std::vector<std::string> holding_ids;
};

struct GroupsEditor {
    // A copy of the portfolio's groups in the order the dialog shows them.
    std::vector<portfolio::PortfolioGroup> groups;
    std::optional<PendingGroupDelete> pending_delete;
    std::string error;  // an English key or a server message
    std::string status;  // already translated
    std::optional<std::string> renaming;
    // The id the next new group is created under: made at its first save and
    // kept until one is added, so that saving again after an answer went
    // missing finds the group stored instead of adding a second one.
    std::string new_group_id;
    // The names the creates under that id sent whose answers went missing.
    UnansweredCreates<std::string> unanswered_names;
    std::optional<std::string> actions_open;
    NorvexView::Input name_input;
    bool creating = false;
    bool saving = false;
    // The server said the groups changed elsewhere: only a reload goes on.
    bool needs_reload = false;
    std::uint64_t instance = 0;

    bool editing() const { return renaming.has_value() || creating; }
    bool busy() const { return saving || needs_reload; }
};

ui::Element render_groups_dialog(NorvexView& view, const GroupsEditor& editor, NorvexView::Cx& cx);

void open_groups_modal(NorvexView& view, NorvexView::Cx& cx);
// The frame's close control and "done": drop the editor unless a request runs.
// Closes an open group's actions menu (the dialog's own, not a popup of
// the view), which Escape closes before the dialog; true when one was open.
bool close_group_actions_menu(NorvexView& view);
void close_groups_modal(NorvexView& view, NorvexView::Cx& cx);
void start_create_group(NorvexView& view, NorvexView::Cx& cx);
void start_rename_group(NorvexView& view, std::string group_id, NorvexView::Cx& cx);
void cancel_group_edit(NorvexView& view, NorvexView::Cx& cx);
void toggle_group_actions(NorvexView& view, std::string group_id, NorvexView::Cx& cx);
void request_delete_group(NorvexView& view, std::string group_id, NorvexView::Cx& cx);
void cancel_delete_group(NorvexView& view, NorvexView::Cx& cx);
void save_group(NorvexView& view, NorvexView::Cx& cx);
void delete_group(NorvexView& view, NorvexView::Cx& cx);
void move_group(NorvexView& view, std::string group_id, std::size_t target, NorvexView::Cx& cx);
void reload_groups(NorvexView& view, NorvexView::Cx& cx);

}  // namespace norvex
