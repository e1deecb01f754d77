#pragma once
// What the session lifecycle, the doors between the pages and the shared
// dialogs ask of the pages. Declared here so that main/, page_kit/ and dialogs/
// name no page; the shell's page dispatch (shell/page_dispatch.cpp) defines
// each by asking every page that takes part.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/jobs/account_data.h"
#include "main/norvex_view.h"
#include "tax/tax.h"
#include "ui.h"

namespace norvex::page_hooks {

// Creates the state of every page, with its inputs and subscriptions.
void create_pages(NorvexView& view, NorvexView::Cx& cx);
// Before a session reset drops the pages: each stops its running work and
// wipes the secrets it holds.
void reset_pages(NorvexView& view);
// After an account-data load: the view holds the new session and dashboard
// snapshot; the pages take what they keep of `data`.
void take_account_data(NorvexView& view, jobs::AccountData& data, NorvexView::Cx& cx);
// After the loaded account data were changed in place (view.dashboard.edit():
// a price or a feed saved, a listing removed): what the pages compute from
// them follows, as it follows a new load.
void loaded_data_edited(NorvexView& view, NorvexView::Cx& cx);
// After the language changed: placeholders and every text kept in an input.
void locale_changed(NorvexView& view, NorvexView::Cx& cx);
// After the display currency changed (the view and the preferences hold it).
void display_currency_changed(NorvexView& view, NorvexView::Cx& cx);
// After a refresh of the account data the user asked for.
void data_refreshed(NorvexView& view, NorvexView::Cx& cx);
// After the account data reloaded because the window became active again.
void reloaded_on_activate(NorvexView& view, NorvexView::Cx& cx);
// A page holds an open dialog, which a reload on window activation must not
// disturb.
bool has_open_dialog(const NorvexView& view);
// The subscriptions the pages made when they were created.
std::size_t subscription_count(const NorvexView& view);

// The view was built at launch: the update check starts.
void view_started(NorvexView& view, NorvexView::Cx& cx);
// The window became active again, before the account data may reload: a
// due update check runs.
void window_activated(NorvexView& view, NorvexView::Cx& cx);

// How a page is entered (page_kit/navigation.h).
struct PageDoor {
    // The page shown until now: the tax settings keep it as their way back.
    Page from = Page::Dashboard;
    // Through the sidebar or a menu: the investments overview opens without
    // a holding, the imports page on its list, loaded afresh.
    bool from_menu = false;
    // The tax page opens on this year.
    std::optional<std::int32_t> tax_year = {};
    // The investments page opens this holding's detail, with this activity
    // row unfolded.
    std::optional<std::string> holding = {};
    std::optional<std::string> unfold_record = {};
};
// Before `page` becomes the page shown: it prepares what it shows.
void page_opening(NorvexView& view, Page page, const PageDoor& door, NorvexView::Cx& cx);

// What a shared dialog (dialogs/) tells the pages about its work.
struct DialogNews {
    // A save finished: its message, which the investments page shows under
    // its header. Empty: a dialog opened or a price update began, and the
    // last message is old (it spoke of another listing or holding).
    std::string saved = {};
    // The save changed trades or dividends: the income page reloads the
    // year it shows when that is not the loaded data's own.
    bool entries_changed = false;
    // A holding was created (its detail opens) or deleted (its detail
    // closes, when it is the one open).
    std::optional<std::string> holding_created = {};
    std::optional<std::string> holding_deleted = {};
};
void dialog_news(NorvexView& view, const DialogNews& news, NorvexView::Cx& cx);

// The tax settings open with the broker rule that a transaction's tax
// snapshot holds, copied for the holding's broker.
void copy_tax_rule(NorvexView& view, std::string holding_id, tax::TaxSnapshot snapshot, NorvexView::Cx& cx);

// What the shared dialogs start from on the investments page: the holding
// whose detail is open, the groups its overview filters by, and whether the
// price history shown is that holding's (it is drawn above the detail).
const std::optional<std::string>& shown_holding(const NorvexView& view);
const std::vector<std::string>& chosen_groups(const NorvexView& view);
bool price_history_shown(const NorvexView& view);
// The holding detail's price block, which the closing price history gives
// the focus back to.
ui::FocusHandle holding_detail_focus(const NorvexView& view);

}  // namespace norvex::page_hooks
