#include "main/norvex_view.h"

#include <array>
#include <utility>

#include "main/input_updates.h"
#include "main/view_tasks.h"
#include "settings/i18n.h"

namespace norvex {

namespace {

// What a change of an input does to the view (the dialog and page handlers
// store into their records; the sign-in and key inputs react even while
// the view writes its own texts).
enum class InputGroup : std::uint8_t {
    SignIn,
    PersonalKey,
    RunwaySpending,
    RunwayActive,
    RunwayPassive,
    DoomsdaySpending,
    DoomsdayActive,
    DoomsdayPassive,
    DoomsdayInvestmentPassive,
    InventoryField,
    IncomeField,
    QuoteDate,
    BrokerField,
    ProfileName,
    Password,
    Email,
    DeleteConfirmation,
    IntegrationName,
};

struct InputSpec {
    NorvexView::Input NorvexView::*field;
    InputGroup group;
    bool multi_line = false;
    bool masked = false;
    // Translated with the locale when `translate`, else shown as written.
    std::string_view placeholder = {};
    bool translate = false;
};

constexpr std::string_view EMAIL_EXAMPLE = "name@example.com";
constexpr std::string_view PASSWORD_DOTS = "••••••••••";

const std::array<InputSpec, 34> INPUTS{{
    {&NorvexView::login_email_input, InputGroup::SignIn, false, false, EMAIL_EXAMPLE, false},
    {&NorvexView::login_password_input, InputGroup::SignIn, false, true, PASSWORD_DOTS, false},
    {&NorvexView::personal_key_input, InputGroup::PersonalKey, false, true, "paste your 64-character key", true},
    {&NorvexView::runway_spending_input, InputGroup::RunwaySpending, false, false, "0.00", true},
    {&NorvexView::runway_active_input, InputGroup::RunwayActive, false, false, "0.00", true},
    {&NorvexView::runway_passive_input, InputGroup::RunwayPassive, false, false, "0.00", true},
    {&NorvexView::doomsday_spending_input, InputGroup::DoomsdaySpending},
    {&NorvexView::doomsday_active_input, InputGroup::DoomsdayActive},
    {&NorvexView::doomsday_passive_input, InputGroup::DoomsdayPassive},
    {&NorvexView::doomsday_investment_passive_input, InputGroup::DoomsdayInvestmentPassive},
    {&NorvexView::inventory_name_input, InputGroup::InventoryField},
    {&NorvexView::inventory_amount_input, InputGroup::InventoryField, false, false, "0.00", true},
    {&NorvexView::inventory_quantity_input, InputGroup::InventoryField},
    {&NorvexView::inventory_payments_input, InputGroup::InventoryField},
    {&NorvexView::inventory_description_input, InputGroup::InventoryField, true},
    {&NorvexView::income_source_input, InputGroup::IncomeField, false, false, "e.g. employer or client", true},
    {&NorvexView::income_amount_input, InputGroup::IncomeField, false, false, "0.00", true},
    {&NorvexView::income_date_input, InputGroup::IncomeField, false, false, "YYYY-MM-DD", false},
    {&NorvexView::quote_date_input, InputGroup::QuoteDate, false, false, "YYYY-MM-DD", false},
    {&NorvexView::broker_name_input, InputGroup::BrokerField, false, false, "e.g. Interactive Brokers", true},
    {&NorvexView::broker_entity_input, InputGroup::BrokerField, false, false,
     "e.g. Interactive Brokers Ireland Limited", true},
    {&NorvexView::broker_account_input, InputGroup::BrokerField, false, false, "e.g. U1234567", true},
    {&NorvexView::broker_label_input, InputGroup::BrokerField, false, false, "e.g. long-term ETFs", true},
    {&NorvexView::broker_fee_input, InputGroup::BrokerField, false, false, "0.00", true},
    {&NorvexView::broker_effective_input, InputGroup::BrokerField, false, false, "YYYY-MM-DD", false},
    {&NorvexView::broker_note_input, InputGroup::BrokerField, true},
    {&NorvexView::profile_name_input, InputGroup::ProfileName},
    {&NorvexView::current_password_input, InputGroup::Password, false, true},
    {&NorvexView::new_password_input, InputGroup::Password, false, true, "at least 10 characters", true},
    {&NorvexView::confirm_password_input, InputGroup::Password, false, true},
    {&NorvexView::profile_email_input, InputGroup::Email},
    {&NorvexView::email_password_input, InputGroup::Email, false, true},
    {&NorvexView::account_delete_confirm_input, InputGroup::DeleteConfirmation},
    {&NorvexView::integration_name_input, InputGroup::IntegrationName, false, false, "My price assistant", true},
}};

std::string placeholder_text(const InputSpec& spec, Locale locale) {
    return spec.translate ? i18n::tr(locale, spec.placeholder) : std::string(spec.placeholder);
}

bool is_dashboard_amount(InputGroup group) {
    return group >= InputGroup::RunwaySpending && group <= InputGroup::DoomsdayInvestmentPassive;
}

std::string read_text(const NorvexView::Input& input) { return std::string(input.read().text()); }

// The working copy of a change, read as the change handler of its group
// stores it.
void store_change(NorvexView& view, InputGroup group, const NorvexView::Input& input) {
    const Locale locale = view.preferences.locale;
    switch (group) {
    case InputGroup::SignIn:
    case InputGroup::PersonalKey: view.auth_error.clear(); break;
    case InputGroup::RunwaySpending:
        view.runway_scenario.spending = format::canonical_decimal(read_text(input), locale);
        view.recompute_dashboard_view();
        break;
    case InputGroup::RunwayActive:
        view.runway_scenario.active = format::canonical_decimal(read_text(input), locale);
        view.recompute_dashboard_view();
        break;
    case InputGroup::RunwayPassive:
        view.runway_scenario.passive = format::canonical_decimal(read_text(input), locale);
        view.recompute_dashboard_view();
        break;
    case InputGroup::DoomsdaySpending:
        view.doomsday_draft.spending = format::canonical_decimal(read_text(input), locale);
        break;
    case InputGroup::DoomsdayActive:
        view.doomsday_draft.active = format::canonical_decimal(read_text(input), locale);
        break;
    case InputGroup::DoomsdayPassive:
        view.doomsday_draft.passive = format::canonical_decimal(read_text(input), locale);
        break;
    case InputGroup::DoomsdayInvestmentPassive:
        view.doomsday_draft.investment_passive = format::canonical_decimal(read_text(input), locale);
        break;
    case InputGroup::ProfileName:
        view.profile_texts.name_error.clear();
        view.profile_texts.name_message.clear();
        break;
    case InputGroup::Password:
        view.profile_texts.password_error.clear();
        view.profile_texts.password_message.clear();
        break;
    case InputGroup::Email:
        view.profile_texts.email_error.clear();
        view.profile_texts.email_message.clear();
        break;
    case InputGroup::DeleteConfirmation: view.profile_texts.delete_account_error.clear(); break;
    case InputGroup::IntegrationName: view.integrations.error.clear(); break;
    case InputGroup::InventoryField:
    case InputGroup::IncomeField:
    case InputGroup::QuoteDate:
    case InputGroup::BrokerField:
        // Stored into the dialog's record while it is open; closed, only
        // the redraw below happens.
        break;
    }
}

void submit(NorvexView& view, InputGroup group, NorvexView::Cx& cx) {
    switch (group) {
    case InputGroup::SignIn: view.login(cx); break;
    case InputGroup::PersonalKey: view.import_personal_key(cx); break;
    default: break;
    }
}

}  // namespace

int OpenPopup::payload_count(std::uint8_t variant) {
    if (variant <= ImportNewBrokerCurrency || variant == FormDropdown) return 1;
    if (variant == ImportTransactionRow || variant == TaxSettingsRow || variant == MarketDataRow) return 2;
    return 0;
}

bool operator==(const OpenPopup& a, const OpenPopup& b) {
    if (a.variant != b.variant) return false;
    const int payload = OpenPopup::payload_count(a.variant);
    return (payload < 1 || a.first == b.first) && (payload < 2 || a.second == b.second);
}

NorvexView::~NorvexView() = default;

NorvexView NorvexView::create(FontPair fonts, ViewEnvironment environment, Cx& cx) {
    auto shared_environment = std::make_shared<ViewEnvironment>(std::move(environment));
    Preferences preferences = Preferences::load();
    preferences.server_url = shared_environment->server_url;
    std::optional<SecretString> stored_token =
        keychain::load_bearer_token(*shared_environment->keychain, preferences.server_url);
    NorvexView view = build_state(std::move(fonts), std::move(preferences), std::move(shared_environment), cx);
    if (stored_token && !stored_token->empty()) {
        view.session_phase = SessionPhase::Starting;
        view.auth_busy = true;
        view.bearer_token = SecretString(stored_token->view());
        view.track_task(cx.spawn(restore_session_task(cx.weak_entity(), &cx.app(), view.preferences.server_url,
                                                      std::move(*stored_token), view.preferences.locale)));
    }
    return view;
}

NorvexView NorvexView::build_state(FontPair fonts, Preferences preferences,
                                   std::shared_ptr<ViewEnvironment> environment, Cx& cx) {
    NorvexView view;
    view.environment = std::move(environment);
    const Locale locale = preferences.locale;
    for (const InputSpec& spec : INPUTS) {
        ui::TextInputOptions options;
        options.multi_line = spec.multi_line;
        options.masked = spec.masked;
        options.placeholder = placeholder_text(spec, locale);
        view.*spec.field = cx.app().new_entity<ui::TextInput>(
            [&](ui::Context<ui::TextInput>& icx) { return ui::TextInput(icx, options); });
    }
    view.subscribe_inputs(cx);
    view.display_currency = preferences.display_currency.value_or(format::Currency::EUR);
    view.doomsday_draft.currency = view.display_currency;
    view.account_load_cancel = std::make_shared<std::atomic<bool>>(false);
    view.ui_font_family = std::move(fonts.ui_font_family);
    view.display_font_family = std::move(fonts.display_font_family);
    view.preferences = std::move(preferences);
    return view;
}

void NorvexView::subscribe_inputs(Cx& cx) {
    for (const InputSpec& spec : INPUTS) {
        const InputGroup group = spec.group;
        const Input& input = this->*spec.field;
        subscriptions.push_back(cx.subscribe<ui::InputEvent>(
            input, [group, field = spec.field](NorvexView& view, const ui::InputEvent& event, Cx& vcx) {
                switch (event.kind) {
                case ui::InputEvent::Kind::Change: {
                    const bool always = group == InputGroup::SignIn || group == InputGroup::PersonalKey;
                    if (view.suppress_input_events && !always) return;
                    store_change(view, group, view.*field);
                    vcx.notify();
                    break;
                }
                case ui::InputEvent::Kind::Enter: submit(view, group, vcx); break;
                case ui::InputEvent::Kind::Focus:
                case ui::InputEvent::Kind::Blur: break;
                }
            }));
    }
    // The dashboard's amount inputs redraw when they gain or lose the focus,
    // which changes how the cards show them.
    for (const InputSpec& spec : INPUTS) {
        if (!is_dashboard_amount(spec.group)) continue;
        subscriptions.push_back(
            cx.subscribe<ui::InputEvent>(this->*spec.field, [](NorvexView&, const ui::InputEvent& event, Cx& vcx) {
                if (event.kind == ui::InputEvent::Kind::Focus || event.kind == ui::InputEvent::Kind::Blur) vcx.notify();
            }));
    }
    ui::WeakEntity<NorvexView> weak = cx.weak_entity();
    subscriptions.push_back(cx.app().observe_activation([weak](bool active, ui::App& app) {
        if (!active) return;
        weak.update(app, [](NorvexView& view, Cx& vcx) { view.refresh_on_activate(vcx); });
    }));
}

void NorvexView::apply_placeholders(Cx& cx) {
    for (const InputSpec& spec : INPUTS) {
        if (!spec.translate) continue;
        input_entity_update::set_placeholder(this->*spec.field, placeholder_text(spec, preferences.locale), cx.app());
    }
}

void NorvexView::show_notice(std::string_view message, Cx& cx) {
    if (message.empty()) return;
    std::optional<std::string_view> translated = i18n::translation_lookup(preferences.locale, message);
    notice = std::string(translated.value_or(message));
    ++notice_generation;
    cx.notify();
    track_task(cx.spawn(notice_timer_task(cx.weak_entity(), &cx.app(), notice_generation)));
}

void NorvexView::on_notice_timer(std::uint64_t generation, Cx& cx) {
    if (generation != notice_generation) return;
    notice.reset();
    cx.notify();
}

void NorvexView::track_task(ui::TaskHandle task) {
    std::erase_if(tasks, [](const ui::TaskHandle& t) { return t.finished(); });
    tasks.push_back(std::move(task));
}

void NorvexView::toggle_popup(OpenPopup popup) {
    if (open_popup && *open_popup == popup) {
        open_popup.reset();
    } else {
        open_popup = popup;
    }
}

void set_input_text(const ui::Entity<ui::TextInput>& input, std::string_view text, ui::App& app) {
    input_entity_update::set_text(input, text, app);
}

}  // namespace norvex
