/*
 * Connects the main view to its page objects: it creates and deletes them, passes events on to
 * them and draws the current one. An event goes through one list of all pages, and a page takes
 * part simply by having a member of the hook's name, which is tested at compile time. Opening and
 * drawing a page instead go through a switch on the page value. The pages must be created before
 * any hook or render runs, because their pointers are followed without a test. A new page has to
 * be entered in each of these places.
 */
#include "shell/page_dispatch.h"

#include <concepts>
#include <type_traits>
#include <utility>

#include "dialogs/portfolio_dialogs.h"
#include "main/page_hooks.h"
#include "pages/brokers/brokers_page.h"
#include "pages/dashboard/dashboard_page.h"
#include "pages/exports/exports_page.h"
#include "pages/imports/imports_page.h"
#include "pages/income/income_page.h"
#include "pages/inventory/inventory_page.h"
#include "pages/portfolio/portfolio_page.h"
#include "pages/settings/integrations/integrations_page.h"
#include "pages/settings/market_data/market_data_page.h"
#include "pages/settings/profile/profile_page.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/update_card.h"
#include "pages/tax/tax_page.h"
#include "pages/tax_settings/tax_settings_page.h"

namespace norvex {

// Deletion sits here because the page headers are included above: deleting through a pointer to a
// type that is only declared would not run its destructor properly. Each overload pairs with the
// new in create_page.
void destroy_page(DashboardPage* page) { delete page; }
void destroy_page(InventoryPage* page) { delete page; }
void destroy_page(PortfolioPage* page) { delete page; }
void destroy_page(BrokersPage* page) { delete page; }
void destroy_page(TaxPage* page) { delete page; }
void destroy_page(IncomePage* page) { delete page; }
void destroy_page(SettingsPage* page) { delete page; }
void destroy_page(ProfilePage* page) { delete page; }
void destroy_page(TaxSettingsPage* page) { delete page; }
void destroy_page(MarketDataPage* page) { delete page; }
void destroy_page(IntegrationsPage* page) { delete page; }
void destroy_page(ImportsPage* page) { delete page; }
void destroy_page(ExportsPage* page) { delete page; }
// The shared dialogs are not a page of the switch, but are owned and told of events like one.
void destroy_page(PortfolioDialogs* page) { delete page; }

namespace {

using Cx = NorvexView::Cx;

// Each page type builds itself from the view through its static create, and the result is placed
// on the heap for the slot to own.
template <class P>
void create_page(PagePtr<P>& slot, NorvexView& view, Cx& cx) {
    slot = PagePtr<P>(new P(P::create(view, cx)));
}

// Runs `f` on every page's state, then on the shared dialogs'.
template <class View, class F>
void for_each_page(View& view, F&& f) {
    // The view's type is a parameter so that the const queries and the changing hooks share this
    // one list. A page left out here would get no events and be missed by the dialog and
    // subscription queries, with no compile error to tell.
    f(*view.dashboard_page);
    f(*view.inventory_page);
    f(*view.portfolio_page);
    f(*view.brokers_page);
    f(*view.tax_page);
    f(*view.income_page);
    f(*view.settings_page);
    f(*view.profile_page);
    f(*view.tax_settings_page);
    f(*view.market_data_page);
    f(*view.integrations_page);
    f(*view.imports_page);
    f(*view.exports_page);
    f(*view.portfolio_dialogs);
}

// A hook is called when the page declares a member of its name; one of
// another form is a mistake, not an absent hook.
template <class P>
void reset_page(P& page) {
    // Only the member's name is tested here, and its form is left to the assertion. The name must
    // stand for a single accessible function: an overloaded or private one also fails the test,
    // and the hook would be skipped without a message. The same holds for the hooks below that use
    // this test.
    if constexpr (requires { &P::reset; }) {
        static_assert(
            requires { page.reset(); }, "a page's reset must be void reset()");
        page.reset();
    }
}

template <class P>
void take_account_data(P& page, NorvexView& view, jobs::AccountData& data, Cx& cx) {
    // The data is passed on as a changeable reference, and all pages get the same object in turn.
    // A page that moves a part out leaves it empty for the pages after it in the list.
    if constexpr (requires { &P::account_data_loaded; }) {
        static_assert(
            requires { page.account_data_loaded(view, data, cx); },
            "a page's account_data_loaded must take (NorvexView&, jobs::AccountData&, NorvexView::Cx&)");
        page.account_data_loaded(view, data, cx);
    }
}

template <class P>
void loaded_data_edited(P& page, NorvexView& view, Cx& cx) {
    if constexpr (requires { &P::loaded_data_edited; }) {
        static_assert(
            requires { page.loaded_data_edited(view, cx); },
            "a page's loaded_data_edited must take (NorvexView&, NorvexView::Cx&)");
        page.loaded_data_edited(view, cx);
    }
}

template <class P>
void locale_changed(P& page, NorvexView& view, Cx& cx) {
    // The page's placeholders are renewed first, so its own locale_changed runs afterwards and may
    // set different ones. The locale is read from the preferences, which must therefore hold the
    // new language before this hook is called.
    if constexpr (requires { page.inputs; }) {
        static_assert(std::is_same_v<decltype(page.inputs), InputSet>, "a page's inputs must be an InputSet");
        page.inputs.apply_placeholders(view.preferences.locale, cx.app());
    }
    // Separate from the test above: a page may have inputs, this hook, both or neither.
    if constexpr (requires { &P::locale_changed; }) {
        static_assert(
            requires { page.locale_changed(view, cx); },
            "a page's locale_changed must take (NorvexView&, NorvexView::Cx&)");
        page.locale_changed(view, cx);
    }
}

template <class P>
void display_currency_changed(P& page, NorvexView& view, Cx& cx) {
    if constexpr (requires { &P::display_currency_changed; }) {
        static_assert(
            requires { page.display_currency_changed(view, cx); },
            "a page's display_currency_changed must take (NorvexView&, NorvexView::Cx&)");
        page.display_currency_changed(view, cx);
    }
}

template <class P>
void data_refreshed(P& page, NorvexView& view, Cx& cx) {
    if constexpr (requires { &P::data_refreshed; }) {
        static_assert(
            requires { page.data_refreshed(view, cx); },
            "a page's data_refreshed must take (NorvexView&, NorvexView::Cx&)");
        page.data_refreshed(view, cx);
    }
}

template <class P>
void reloaded_on_activate(P& page, NorvexView& view, Cx& cx) {
    if constexpr (requires { &P::reloaded_on_activate; }) {
        static_assert(
            requires { page.reloaded_on_activate(view, cx); },
            "a page's reloaded_on_activate must take (NorvexView&, NorvexView::Cx&)");
        page.reloaded_on_activate(view, cx);
    }
}

template <class P>
bool has_open_dialog(const P& page) {
    // A page without the hook counts as having no dialog open. The return type must be exactly
    // bool, so a count or a pointer is refused at compile time.
    if constexpr (requires { &P::has_open_dialog; }) {
        static_assert(
            requires {
                { page.has_open_dialog() } -> std::same_as<bool>;
            },
            "a page's has_open_dialog must be bool has_open_dialog() const");
        return page.has_open_dialog();
    }
    return false;
}

template <class P>
void dialog_news(P& page, NorvexView& view, const page_hooks::DialogNews& news, Cx& cx) {
    if constexpr (requires { &P::dialog_news; }) {
        static_assert(
            requires { page.dialog_news(view, news, cx); },
            "a page's dialog_news must take (NorvexView&, const page_hooks::DialogNews&, NorvexView::Cx&)");
        page.dialog_news(view, news, cx);
    }
}

template <class P>
std::size_t subscription_count(const P& page) {
    // A page without such inputs adds 0 to the sum. Unlike the hooks, there is no assertion here,
    // so inputs of another type are left out quietly.
    if constexpr (requires { page.inputs.subscription_count(); }) return page.inputs.subscription_count();
    return 0;
}

template <class P>
std::optional<ui::Element> footer_of(P& page, NorvexView& view, ui::Window& window, Cx& cx) {
    // No hook and a hook that returns nothing give the same result, so a page can drop its footer
    // for a while, as the tax settings do after a load error.
    if constexpr (requires { &P::render_footer; }) {
        static_assert(
            requires {
                { page.render_footer(view, window, cx) } -> std::same_as<std::optional<ui::Element>>;
            },
            "a page's render_footer must return std::optional<ui::Element> from (NorvexView&, ui::Window&, "
            "NorvexView::Cx&)");
        return page.render_footer(view, window, cx);
    }
    return std::nullopt;
}

// The footer is built in a statement of its own, so it always comes before the page body. Both are
// drawn from the same state in one pass.
template <class P>
shell::PageContent content_of(P& page, NorvexView& view, ui::Window& window, Cx& cx) {
    std::optional<ui::Element> footer = footer_of(page, view, window, cx);
    return {page.render(view, window, cx), std::move(footer)};
}

}  // namespace

namespace page_hooks {

// Every slot must be filled here before for_each_page is used. The view is passed along while it
// is still being filled, so a page's create can count only on the pages created above it.
void create_pages(NorvexView& view, Cx& cx) {
    create_page(view.dashboard_page, view, cx);
    create_page(view.inventory_page, view, cx);
    create_page(view.portfolio_page, view, cx);
    create_page(view.brokers_page, view, cx);
    create_page(view.tax_page, view, cx);
    create_page(view.income_page, view, cx);
    create_page(view.settings_page, view, cx);
    create_page(view.profile_page, view, cx);
    create_page(view.tax_settings_page, view, cx);
    create_page(view.market_data_page, view, cx);
    create_page(view.integrations_page, view, cx);
    create_page(view.imports_page, view, cx);
    create_page(view.exports_page, view, cx);
    create_page(view.portfolio_dialogs, view, cx);
}

// The page objects stay and only their contents are reset, so pointers to them remain valid. A
// page without a reset keeps its state.
void reset_pages(NorvexView& view) {
    for_each_page(view, [](auto& page) { reset_page(page); });
}

void take_account_data(NorvexView& view, jobs::AccountData& data, Cx& cx) {
    // The namespace is spelled out because the plain name would find this function itself, which
    // hides the template for a single page. The hooks below do the same for the same reason.
    for_each_page(view, [&](auto& page) { norvex::take_account_data(page, view, data, cx); });
}

void loaded_data_edited(NorvexView& view, Cx& cx) {
    for_each_page(view, [&](auto& page) { norvex::loaded_data_edited(page, view, cx); });
}

void locale_changed(NorvexView& view, Cx& cx) {
    for_each_page(view, [&](auto& page) { norvex::locale_changed(page, view, cx); });
}

void display_currency_changed(NorvexView& view, Cx& cx) {
    for_each_page(view, [&](auto& page) { norvex::display_currency_changed(page, view, cx); });
}

void data_refreshed(NorvexView& view, Cx& cx) {
    for_each_page(view, [&](auto& page) { norvex::data_refreshed(page, view, cx); });
}

void reloaded_on_activate(NorvexView& view, Cx& cx) {
    for_each_page(view, [&](auto& page) { norvex::reloaded_on_activate(page, view, cx); });
}

bool has_open_dialog(const NorvexView& view) {
    bool open = false;
    // The walk visits all pages, but once one has answered yes the remaining ones are no longer
    // asked.
    for_each_page(view, [&](const auto& page) { open = open || norvex::has_open_dialog(page); });
    return open;
}

std::size_t subscription_count(const NorvexView& view) {
    // Adds up the pages' input sets and those of the shared dialogs; it is counted anew on each
    // call.
    std::size_t count = 0;
    for_each_page(view, [&](const auto& page) { count += norvex::subscription_count(page); });
    return count;
}

void view_started(NorvexView& view, Cx& cx) { updates::check_for_updates(view, false, cx); }

void window_activated(NorvexView& view, Cx& cx) { updates::on_window_activated(view, cx); }

// Gives a page the chance to prepare for being shown, using the door to learn where the user came
// from. What happens differs by page: some prepare every time, others only when the door carries
// something for them.
void page_opening(NorvexView& view, Page page, const PageDoor& door, Cx& cx) {
    switch (page) {
    case Page::TaxSettings: {
        TaxSettingsPage& tax_settings = *view.tax_settings_page;
        // Opening the tax settings from themselves keeps the earlier return page, or the back link
        // would lead to the page it stands on. Going from the annual tax page to the settings and
        // opening them again still leads back to annual tax. The value is copied before the form
        // is prepared again.
        const Page back = door.from == Page::TaxSettings ? tax_settings.tax_settings.return_page : door.from;
        tax_settings.prepare_tax_settings(view, back, cx);
        break;
    }
    case Page::MarketData: view.market_data_page->prepare_market_data(view, cx); break;
    case Page::Profile: view.profile_page->prepare_profile(view, cx); break;
    case Page::Integrations: view.integrations_page->load_if_needed(view, cx); break;
    case Page::Tax:
        // Without a year in the door, the page is left on the year it already has.
        if (door.tax_year) view.tax_page->choose_year(view, *door.tax_year, cx);
        break;
    case Page::Imports:
        // Only the menu leads to the list; coming from elsewhere leaves the imports page as it
        // was.
        if (door.from_menu) view.imports_page->open_list(view, cx);
        break;
    case Page::Portfolio: view.portfolio_page->enter(door); break;
    // The remaining pages need no step before they are shown.
    default: break;
    }
}

void dialog_news(NorvexView& view, const DialogNews& news, Cx& cx) {
    for_each_page(view, [&](auto& page) { norvex::dialog_news(page, view, news, cx); });
}

// The id and snapshot are taken by value and moved on, so the caller decides whether to copy or
// give them away.
void copy_tax_rule(NorvexView& view, std::string holding_id, tax::TaxSnapshot snapshot, Cx& cx) {
    view.tax_settings_page->copy_rule_from_transaction(view, std::move(holding_id), std::move(snapshot), cx);
}

// Returns a reference into the portfolio page, so it shows later changes of the selection. A
// caller that needs the value of this moment must copy it.
const std::optional<std::string>& shown_holding(const NorvexView& view) {
    return view.portfolio_page->selected_holding;
}

// Also a reference into the page; changing the filter while going through it would disturb the
// loop.
const std::vector<std::string>& chosen_groups(const NorvexView& view) {
    return view.portfolio_page->portfolio_group_filter;
}

bool price_history_shown(const NorvexView& view) { return view.portfolio_page->has_selected_holding(view); }

ui::FocusHandle holding_detail_focus(const NorvexView& view) { return view.portfolio_page->holding_detail_focus; }

}  // namespace page_hooks

namespace shell {

// Without a default case, a compiler that checks switches can point out a page value that was not
// added. Exports leaves the switch and is drawn by the last line, so every path returns something.
PageContent render_page(NorvexView& view, ui::Window& window, Cx& cx) {
    switch (view.page) {
    case Page::Dashboard: return content_of(*view.dashboard_page, view, window, cx);
    case Page::Inventory: return content_of(*view.inventory_page, view, window, cx);
    case Page::Portfolio: return content_of(*view.portfolio_page, view, window, cx);
    case Page::Brokers: return content_of(*view.brokers_page, view, window, cx);
    case Page::Tax: return content_of(*view.tax_page, view, window, cx);
    case Page::Income: return content_of(*view.income_page, view, window, cx);
    case Page::Settings: return content_of(*view.settings_page, view, window, cx);
    case Page::Profile: return content_of(*view.profile_page, view, window, cx);
    case Page::TaxSettings: return content_of(*view.tax_settings_page, view, window, cx);
    case Page::MarketData: return content_of(*view.market_data_page, view, window, cx);
    case Page::Integrations: return content_of(*view.integrations_page, view, window, cx);
    case Page::Imports: return content_of(*view.imports_page, view, window, cx);
    case Page::Exports: break;
    }
    return content_of(*view.exports_page, view, window, cx);
}

// Each record is tested on its own, so more than one dialog can be returned. They come in the
// order of the tests: with a holding form and the groups editor both open, the groups dialog is
// last. With nothing open the list is empty.
std::vector<ui::Element> render_dialog_layer(NorvexView& view, Cx& cx) {
    std::vector<ui::Element> out;
    const PortfolioDialogs& dialogs = *view.portfolio_dialogs;
    // Each render gets its own copy of the record.
    if (auto form = view.inventory_page->inventory_form) out.push_back(render_inventory_dialog(view, *form, cx));
    if (auto form = view.income_page->income_form) out.push_back(render_income_dialog(view, *form, cx));
    // The price dialog draws from the record itself: it keeps the inputs of
    // the rows in view in it.
    if (dialogs.price_form) out.push_back(render_price_dialog(view, cx));
    if (auto form = view.brokers_page->broker_form) out.push_back(render_broker_dialog(view, *form, cx));
    if (auto form = dialogs.holding_form) out.push_back(render_holding_dialog(view, *form, cx));
    if (auto form = dialogs.trade_form) out.push_back(render_trade_dialog(view, *form, cx));
    if (auto form = dialogs.dividend_form) out.push_back(render_dividend_dialog(view, *form, cx));
    if (auto editor = dialogs.groups_editor) out.push_back(render_groups_dialog(view, *editor, cx));
    return out;
}

}  // namespace shell

}  // namespace norvex
