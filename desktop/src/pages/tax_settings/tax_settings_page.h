#pragma once
// The tax settings page: the user's residence periods with their filing
// currency and default rates, and the broker rules for sales and dividends,
// edited as one form and saved in one request by the footer's button.
//
// Every row carries an id from one counter that is never reused while the
// form lives; element ids and every row action name the row by it, so a
// removal, a late result or a failed validation always meets the row it
// was meant for.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/account.h"
#include "main/norvex_view.h"
#include "security/crypto.h"
#include "tax/tax.h"
#include "ui.h"

namespace norvex {

// Which drop-down of a row is open (OpenPopup::TaxSettingsRow carries it
// with the row id).
enum class TaxSettingsDropdown : std::uint8_t {
    PeriodCountry = 0,
    PeriodCurrency = 1,
    Broker = 2,
    Residence = 3,
    Source = 4,
    AssetType = 5,
    Instrument = 6,
    Regime = 7,
    LossTreatment = 8,
    Basis = 9,
    Withholding = 10,
    Credit = 11,
};

// The tabs: 0 all, 1 general tax settings, 2 sale rules, 3 dividend rules.
using TaxSettingsFilter = std::uint8_t;

struct ResidencePeriodRow {
    using Input = NorvexView::Input;
    std::string country;
    Input from_input;
    Input sale_rate_input;
    Input dividend_rate_input;
    std::uint64_t id = 0;
    bool expanded = false;
    format::Currency currency = format::Currency::RON;
};

struct TaxRuleRow {
    using Input = NorvexView::Input;
    std::string broker_id;
    std::string residence;
    std::string source;
    std::string asset_type;
    std::string instrument_id;
    std::string basis;
    std::string withholding;
    std::string credit;
    Input entity_input;
    Input from_input;
    Input rate_input;
    Input band_days_input;
    Input long_rate_input;
    Input withholding_rate_input;
    Input credit_rate_input;
    std::uint64_t id = 0;
    bool expanded = false;
    tax::TaxEventKind kind = tax::TaxEventKind::Sale;
    tax::Regime regime = tax::Regime::Annual;
    bool deductible = false;
};

struct TaxSettingsForm {
    std::vector<ResidencePeriodRow> periods;
    std::vector<TaxRuleRow> rules;
    // The English text of the last validation or save failure.
    std::string error;
    // "Tax settings saved." after a save, until the next edit.
    std::string notice;
    // The stored encrypted fields the form started from; a save sends them
    // as the texts it replaces.
    std::optional<std::string> previous_residence;
    std::optional<std::string> previous_settings;
    // The tax settings could not be read; the page cannot be saved then.
    std::optional<std::string> load_error;
    std::uint64_t next_row_id = 1;
    bool saving = false;
    TaxSettingsFilter filter = 0;
    Page return_page = Page::Settings;
    // Which preparation of the page this form is; a save's result applies
    // only to the form that started it.
    std::uint64_t instance = 0;
};

// The stored settings the form is built from: the decoded settings, or with
// no period one period from `default_start` in the profile's residence.
Result<tax::TaxSettings, std::string> load_tax_settings(const crypto::PersonalKey& key,
                                                        const account::AccountSession& session,
                                                        std::string default_start);

struct TaxSettingsPage {
    TaxSettingsForm tax_settings;
    // The subscriptions of the rows' inputs.
    std::vector<ui::Subscription> tax_input_subscriptions;

    static TaxSettingsPage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
    std::optional<ui::Element> render_footer(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
    void locale_changed(NorvexView& view, NorvexView::Cx& cx);

    // A form freshly built from the stored settings, with the page "back"
    // returns to; every door to the page builds it (page_kit::show_page).
    void prepare_tax_settings(NorvexView& view, Page return_page, NorvexView::Cx& cx);
    void add_residence_period(NorvexView& view, NorvexView::Cx& cx);
    void add_tax_rule(NorvexView& view, tax::TaxEventKind kind, NorvexView::Cx& cx);
    // Opens the page on a rule made from a saved calculation of the
    // holding's sale or dividend, replacing a stored rule of the same scope.
    void copy_rule_from_transaction(NorvexView& view, std::string holding_id, tax::TaxSnapshot snapshot,
                                    NorvexView::Cx& cx);
    void save_tax_settings(NorvexView& view, NorvexView::Cx& cx);
    void on_save_tax_settings_done(NorvexView& view, TaskOutcome<void> outcome, std::string residence,
                                   std::string settings, std::uint64_t instance, NorvexView::Cx& cx);

    // The listeners' actions; each finds its row by id.
    void leave_tax_settings(NorvexView& view, Page page, NorvexView::Cx& cx);
    void choose_filter(NorvexView& view, TaxSettingsFilter filter, NorvexView::Cx& cx);
    void toggle_dropdown(NorvexView& view, TaxSettingsDropdown dropdown, std::uint64_t row, NorvexView::Cx& cx);
    void close_dropdown(NorvexView& view, TaxSettingsDropdown dropdown, std::uint64_t row, NorvexView::Cx& cx);
    void toggle_residence_period(NorvexView& view, std::uint64_t row, NorvexView::Cx& cx);
    void choose_period_country(NorvexView& view, std::uint64_t row, std::string code, NorvexView::Cx& cx);
    void choose_period_currency(NorvexView& view, std::uint64_t row, std::string code, NorvexView::Cx& cx);
    void remove_residence_period(NorvexView& view, std::uint64_t row, NorvexView::Cx& cx);
    void toggle_all_tax_rules(NorvexView& view, tax::TaxEventKind kind, bool all_expanded, NorvexView::Cx& cx);
    void toggle_tax_rule(NorvexView& view, std::uint64_t row, NorvexView::Cx& cx);
    void choose_tax_rule_broker(NorvexView& view, std::uint64_t row, std::string broker_id, NorvexView::Cx& cx);
    void choose_tax_rule_residence(NorvexView& view, std::uint64_t row, std::string code, NorvexView::Cx& cx);
    void choose_tax_rule_source(NorvexView& view, std::uint64_t row, std::string code, NorvexView::Cx& cx);
    void choose_tax_rule_asset_type(NorvexView& view, std::uint64_t row, std::string type, NorvexView::Cx& cx);
    void choose_tax_rule_instrument(NorvexView& view, std::uint64_t row, std::string id, NorvexView::Cx& cx);
    // "annual" or "per-sale".
    void choose_tax_rule_regime(NorvexView& view, std::uint64_t row, std::string regime, NorvexView::Cx& cx);
    // "1" offsets losses against gains, anything else excludes them.
    void choose_tax_rule_loss_treatment(NorvexView& view, std::uint64_t row, std::string deductible,
                                        NorvexView::Cx& cx);
    void choose_tax_rule_basis(NorvexView& view, std::uint64_t row, std::string basis, NorvexView::Cx& cx);
    void choose_tax_rule_withholding(NorvexView& view, std::uint64_t row, std::string value, NorvexView::Cx& cx);
    void choose_tax_rule_credit(NorvexView& view, std::uint64_t row, std::string value, NorvexView::Cx& cx);
    void remove_tax_rule(NorvexView& view, std::uint64_t row, NorvexView::Cx& cx);
    void open_brokers_page(NorvexView& view, NorvexView::Cx& cx);
    // The change subscription of every row input.
    void on_tax_input_changed(NorvexView& view, NorvexView::Cx& cx);

    // The form read back into the records the encoder checks.
    tax::TaxSettings read_settings(Locale locale) const;
    // The page's "today": the loaded data's date, else today's local date.
    static std::string reference_date(const NorvexView& view);

private:
    ResidencePeriodRow build_residence_inputs(NorvexView& view, std::uint64_t id, bool expanded,
                                              const tax::Residence& period, NorvexView::Cx& cx);
    TaxRuleRow build_tax_rule_inputs(NorvexView& view, std::uint64_t id, bool expanded, const tax::BrokerRule& rule,
                                     NorvexView::Cx& cx);
    NorvexView::Input make_row_input(NorvexView& view, std::string_view text, std::string placeholder,
                                     NorvexView::Cx& cx);
    // Empties the notice of a choice; the popup closes first.
    void after_choice(NorvexView& view);
    void set_inputs_disabled(bool disabled, ui::App& app) const;
    std::uint64_t instances_ = 0;
};

}  // namespace norvex
