#pragma once
// What the session lifecycle asks of the pages. Declared here so that main/
// names no page; the shell's page dispatch (shell/page_dispatch.cpp) defines
// each by asking every page that takes part.

#include <cstddef>

#include "api/jobs/account_data.h"
#include "main/norvex_view.h"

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

}  // namespace norvex::page_hooks
