#pragma once
// NorvexView: the application's single root view. It holds the whole state
// (session, page, every page's state and dialog record, the long-lived text
// inputs, the notice and the task list) and the methods through which the
// screens act. Only the UI thread touches it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/account.h"
#include "api/client.h"
#include "api/jobs/account_data.h"
#include "api/jobs/session.h"
#include "main/account_snapshot.h"
#include "main/font_registration.h"
#include "main/view_forms.h"
#include "money/format.h"
#include "planning/dashboard.h"
#include "security/crypto.h"
#include "security/keychain.h"
#include "security/secret.h"
#include "settings/preferences.h"
#include "ui.h"
#include "updates/manifest.h"

namespace norvex {

enum class SessionPhase : std::uint8_t { Starting = 0, SignedOut = 1, NeedsPersonalKey = 2, Unlocked = 3 };

enum class Page : std::uint8_t {
    Dashboard = 0,
    Inventory = 1,
    Portfolio = 2,
    Brokers = 3,
    Tax = 4,
    Income = 5,
    Settings = 6,
    Profile = 7,
    TaxSettings = 8,
    MarketData = 9,
    Integrations = 10,
    Imports = 11,
    Exports = 12,
};
inline constexpr std::uint8_t PAGE_COUNT = 13;

// The one drop-down, menu or popup that is open: a variant number and up to
// two payload numbers. Two values are equal when their variants are and the
// payload that variant carries is.
struct OpenPopup {
    enum Variant : std::uint8_t {
        ImportInstrument = 0,
        ImportBroker = 1,
        ImportGroup = 2,
        ImportSource = 3,
        ImportNewInstrumentCurrency = 4,
        ImportNewBrokerCurrency = 5,
        ImportTransactionRow = 6,
        LoginLanguage = 7,
        InvestmentsFlyout = 8,
        DisplayCurrency = 9,
        DoomsdayCurrency = 10,
        UserMenu = 11,
        InventoryType = 12,
        InventoryCurrency = 13,
        InventoryLiquidity = 14,
        IncomeYear = 15,
        IncomeType = 16,
        IncomeClassification = 17,
        IncomeCurrency = 18,
        BrokerCountry = 19,
        BrokerCurrency = 20,
        TaxYear = 21,
        TaxProfile = 22,
        SettingsLanguage = 23,
        IntegrationAssistant = 24,
        IntegrationDetail = 25,
        TaxSettingsRow = 26,
        MarketDataRow = 27,
        FormDropdown = 29,
    };

    std::uint8_t variant = LoginLanguage;
    std::uint32_t first = 0;
    std::uint32_t second = 0;

    static OpenPopup of(Variant variant, std::uint32_t first = 0, std::uint32_t second = 0) {
        return {variant, first, second};
    }
    // How many payload numbers the variant carries (0, 1 or 2).
    static int payload_count(std::uint8_t variant);
    friend bool operator==(const OpenPopup& a, const OpenPopup& b);
};

// Where the view reaches the server and keeps its secrets: the built-in
// server address and the system keyring in the program; a loopback server and
// a keyring in memory in tests.
struct ViewEnvironment {
    std::string server_url = NORVEX_SERVER_URL;
    std::shared_ptr<keychain::Store> keychain = std::make_shared<keychain::SecretServiceStore>();
};

// The state of the update check and installation; it survives every
// session reset.
struct UpdateBlock {
    std::optional<update_manifest::DesktopUpdateManifest> update_available;
    std::string update_status_text;
    std::string update_error_text;
    std::optional<std::string> update_announced_version;
    std::optional<ui::TimePoint> last_update_check;
    bool update_checking = false;
    bool update_installing = false;
};

// What every task callback receives: the job's own result (its value or its
// ApiError) or a job failure (panicked or cancelled).
template <class T>
using TaskOutcome = ui::JobOutcome<Result<T, api::ApiError>>;

inline constexpr std::string_view SOMETHING_WENT_WRONG = "Something went wrong. Please try again.";

class NorvexView {
public:
    using Cx = ui::Context<NorvexView>;

    // Loads the preferences and the stored bearer token, builds the state
    // and, with a stored token, shows the splash and restores the session.
    static NorvexView create(FontPair fonts, ViewEnvironment environment, Cx& cx);
    // A fresh state in phase SignedOut, with its inputs and subscriptions.
    static NorvexView build_state(FontPair fonts, Preferences preferences, std::shared_ptr<ViewEnvironment> environment,
                                  Cx& cx);

    NorvexView(NorvexView&&) = default;
    NorvexView& operator=(NorvexView&&) = default;
    ~NorvexView();

    // ---- rendering (every frame) -------------------------------------------
    ui::Element render(ui::Window& window, Cx& cx);
    ui::Element render_workspace(ui::Window& window, Cx& cx);
    ui::Element render_sidebar(Cx& cx);
    static ui::Div render_nav_item(bool collapsed, Locale locale, std::string element_id, Page page,
                                   std::string icon_path, std::string_view label_key, bool active,
                                   ui::WeakEntity<NorvexView> view);
    bool has_selected_holding() const;

    // ---- notices, tasks and inputs -----------------------------------------
    void show_notice(std::string_view message, Cx& cx);
    void show_notice(std::string&& message, Cx& cx) { show_notice(std::string_view(message), cx); }
    void show_notice(const char* message, Cx& cx) { show_notice(std::string_view(message), cx); }
    void on_notice_timer(std::uint64_t generation, Cx& cx);
    void track_task(ui::TaskHandle task);
    // Opens `popup`, or closes it when it is the one open.
    void toggle_popup(OpenPopup popup);

    // ---- session lifecycle -------------------------------------------------
    void login(Cx& cx);
    void check_personal_key(account::AccountSession session, Cx& cx);
    void import_personal_key(Cx& cx);
    void load_account_data(bool refresh, Cx& cx);
    void reset_session(bool forget, Cx& cx);
    void sign_out(Cx& cx);
    void lock(Cx& cx);
    void refresh_data(Cx& cx);
    void refresh_on_activate(Cx& cx);
    void set_locale(Locale locale, Cx& cx);
    // A client for the server of the preferences with the session's token.
    Result<api::NorvexClient, api::ApiError> make_client() const;

    // ---- result callbacks --------------------------------------------------
    void on_login_done(TaskOutcome<jobs::LoginResult> outcome, ui::Window& window, Cx& cx);
    void on_restore_session_done(TaskOutcome<account::AccountSession> outcome, ui::Window& window, Cx& cx);
    void on_import_personal_key_done(TaskOutcome<account::PersonalKeyEnvelope> outcome, ui::Window& window, Cx& cx);
    void forget_collapsed_groups_not_in(const portfolio::Portfolio& loaded);
    void on_load_account_data_done(TaskOutcome<jobs::AccountData> outcome, std::uint64_t generation, bool refresh,
                                   ui::Window& window, Cx& cx);
    void take_saved_scenario(const jobs::SavedDoomsdayScenario& loaded, const dashboard::DashboardSnapshot& snapshot);
    void take_provider_settings(Result<jobs::SavedPriceProviders, std::string> loaded);
    void load_income_year(std::int32_t year, Cx& cx);
    void on_load_income_year_done(TaskOutcome<jobs::IncomeYearData> outcome, std::uint64_t generation,
                                  std::int32_t year, ui::Window& window, Cx& cx);

    // ---- dashboard scenarios -------------------------------------------------
    // The edited scenario differs from the saved one (never before an edit).
    bool doomsday_draft_changed() const;
    // With dashboard data loaded, computes the figures again.
    void recompute_dashboard_view();
    // Writes the runway and doomsday amounts into their inputs, except into
    // the one the user is typing in.
    void sync_scenario_inputs(Cx& cx);

    // ---- state --------------------------------------------------------------
    // Session and key
    SessionPhase session_phase = SessionPhase::SignedOut;
    Preferences preferences;
    std::optional<SecretString> bearer_token;
    std::optional<account::AccountSession> account;
    std::optional<crypto::PersonalKey> personal_key;
    bool auth_busy = false;
    bool showing_new_key = false;
    bool new_key_saved_confirmed = false;
    SecretString generated_key_hex;
    std::optional<std::string> pending_key_check;
    std::string auth_error;
    std::string key_copy_status;
    std::string key_storage_notice;
    bool account_loading = false;
    std::string account_error;
    std::uint64_t account_generation = 0;
    std::optional<ui::TimePoint> last_account_load;
    jobs::CancelFlag account_load_cancel;

    // Navigation and chrome
    Page page = Page::Dashboard;
    std::optional<OpenPopup> open_popup;
    format::Currency display_currency = format::Currency::EUR;
    bool investments_expanded = false;
    std::optional<std::string> selected_holding;
    std::vector<std::string> portfolio_group_filter;
    std::string portfolio_status;
    std::string ui_font_family;
    std::string display_font_family;
    ui::ScrollHandle workspace_scroll;
    ui::FocusHandle modal_focus;
    ui::FocusHandle holding_detail_focus;

    // Notices, tasks and guards
    std::optional<std::string> notice;
    std::uint64_t notice_generation = 0;
    std::vector<ui::TaskHandle> tasks;
    bool suppress_input_events = false;
    std::vector<ui::Subscription> subscriptions;
    std::vector<ui::Subscription> dialog_subscriptions;
    std::vector<ui::Subscription> price_row_subscriptions;
    std::vector<ui::Subscription> market_data_subscriptions;
    std::vector<ui::Subscription> tax_input_subscriptions;
    std::vector<ui::Subscription> import_subscriptions;
    bool exporting = false;

    // Page states and dialog records
    // The account's data as the newest load brought it, decoded with the
    // key; absent until the first load after unlocking.
    std::optional<dashboard::DashboardSnapshot> dashboard;
    DashboardDetails dashboard_details;
    std::optional<dashboard::DashboardView> dashboard_view;
    RunwayScenario runway_scenario;
    DoomsdayDraft doomsday_draft;
    std::optional<DoomsdayDraft> saved_doomsday;
    std::uint64_t doomsday_revision = 0;
    bool doomsday_edited = false;
    bool doomsday_saving = false;
    bool doomsday_saved_mark = false;
    std::uint64_t doomsday_generation = 0;
    std::string doomsday_save_error;
    // The doomsday card's message line: a saved scenario that could not be
    // read, or a failed change of its currency.
    std::string doomsday_currency_error;
    // The income page's year; its data come from `dashboard` for the
    // snapshot's own year and from `income_year_data` for another.
    std::optional<std::int32_t> income_year;
    // The year last loaded for the income page (its rate history is absent
    // when that year's rates could not be loaded).
    std::optional<jobs::IncomeYearData> income_year_data;
    std::int32_t income_data_year = 0;
    bool income_year_loading = false;
    std::uint64_t income_generation = 0;
    std::string income_error;
    std::string income_notice;
    std::uint8_t income_filter = 0;
    std::optional<InventoryItemForm> inventory_form;
    std::optional<IncomeEntryForm> income_form;
    std::optional<PriceForm> price_form;
    std::optional<BrokerForm> broker_form;
    std::optional<HoldingForm> holding_form;
    std::optional<TradeForm> trade_form;
    std::optional<DividendForm> dividend_form;
    std::optional<GroupsEditor> groups_editor;
    PriceHistoryPager price_history;
    MarketDataState market_data;
    TaxSettingsForm tax_settings;
    IntegrationsForm integrations;
    ProfileTexts profile_texts;
    UpdateBlock update;

    // The long-lived inputs, in the order they are created.
    using Input = ui::Entity<ui::TextInput>;
    Input login_email_input;
    Input login_password_input;
    Input personal_key_input;
    Input runway_spending_input;
    Input runway_active_input;
    Input runway_passive_input;
    Input doomsday_spending_input;
    Input doomsday_active_input;
    Input doomsday_passive_input;
    Input doomsday_investment_passive_input;
    Input inventory_name_input;
    Input inventory_amount_input;
    Input inventory_quantity_input;
    Input inventory_payments_input;
    Input inventory_description_input;
    Input income_source_input;
    Input income_amount_input;
    Input income_date_input;
    Input quote_date_input;
    Input broker_name_input;
    Input broker_entity_input;
    Input broker_account_input;
    Input broker_label_input;
    Input broker_fee_input;
    Input broker_effective_input;
    Input broker_note_input;
    Input profile_name_input;
    Input current_password_input;
    Input new_password_input;
    Input confirm_password_input;
    Input profile_email_input;
    Input email_password_input;
    Input account_delete_confirm_input;
    Input integration_name_input;

    std::shared_ptr<ViewEnvironment> environment;

private:
    NorvexView() = default;
    void subscribe_inputs(Cx& cx);
    void apply_placeholders(Cx& cx);
};

// Replaces the whole text of an input (its Change event follows at once).
void set_input_text(const ui::Entity<ui::TextInput>& input, std::string_view text, ui::App& app);

}  // namespace norvex
