// The tax settings form: built from the stored settings when the page opens,
// its rows with their inputs, added periods and rules, and the form read
// back into the records the save encodes.

#include <algorithm>
#include <string>
#include <utility>

#include "base/text.h"
#include "forms/options.h"
#include "main/input_updates.h"
#include "main/view_inputs.h"
#include "market/price_sync.h"
#include "money/format.h"
#include "page_kit/navigation.h"
#include "pages/tax_settings/tax_settings_page.h"
#include "pages/tax_settings/tax_settings_rows.h"
#include "settings/i18n.h"
#include "tax/calculator.h"
#include "tax/settings.h"

namespace norvex {

namespace {

using tax_settings_rows::find_row;
using tax_settings_rows::loaded_broker;

using tax_settings_rows::RATE_PLACEHOLDER_PER_SALE;
using tax_settings_rows::RATE_PLACEHOLDER_RESIDENCE;

// Chooses the example text of a rule's rate input. Only a sale taxed per sale gets its own text; a
// dividend rule falls back to the residence text even when its regime is PerSale. The result is a
// translation key, so callers pass it through i18n::tr.
std::string_view rate_placeholder(tax::TaxEventKind kind, tax::Regime regime) {
    const bool per_sale = kind == tax::TaxEventKind::Sale && regime == tax::Regime::PerSale;
    return per_sale ? RATE_PLACEHOLDER_PER_SALE : RATE_PLACEHOLDER_RESIDENCE;
}

// "{year}-01-01" of a date's first four characters, `fallback` as the year
// of a shorter text.
std::string new_year_of(std::string_view date, std::string_view fallback) {
    // "2025-07-14" gives "2025-01-01"; an empty date with the fallback "2026" gives "2026-01-01".
    // Only the length is checked, not whether the four characters are digits.
    const std::string_view year = date.size() >= 4 ? date.substr(0, 4) : fallback;
    return std::string(year) + "-01-01";
}

// Turns the rows into records in row order, taking the typed fields from the live inputs, so edits
// that are not saved yet are included. Row ids and the expanded flags are display state and are
// left behind.
std::vector<tax::Residence> read_periods(const std::vector<ResidencePeriodRow>& rows, Locale locale) {
    std::vector<tax::Residence> periods;
    periods.reserve(rows.size());
    for (const ResidencePeriodRow& row : rows) {
        periods.push_back(forms::read_residence_period({.from = row.from_input.read().text(),
                                                        .sale_rate = row.sale_rate_input.read().text(),
                                                        .dividend_rate = row.dividend_rate_input.read().text(),
                                                        .country = row.country,
                                                        .currency = row.currency},
                                                       locale));
    }
    return periods;
}

// A rule's values live in two places: drop-down choices are plain fields of the row, typed values
// exist only in the inputs. The choices are gathered into a partly filled rule first, and
// forms::read_broker_rule gets it together with the raw texts.
tax::BrokerRule read_rule(const TaxRuleRow& row, Locale locale) {
    tax::BrokerRule choices;
    choices.broker_id = row.broker_id;
    choices.instrument_id = row.instrument_id;
    choices.asset_type = row.asset_type;
    choices.residence = row.residence;
    choices.source = row.source;
    choices.kind = row.kind;
    choices.policy.basis = row.basis;
    choices.policy.withholding = row.withholding;
    choices.policy.credit = row.credit;
    choices.policy.regime = row.regime;
    choices.policy.deductible = row.deductible;
    return forms::read_broker_rule({.entity = row.entity_input.read().text(),
                                    .from = row.from_input.read().text(),
                                    .band_days = row.band_days_input.read().text(),
                                    .rate = row.rate_input.read().text(),
                                    .long_rate = row.long_rate_input.read().text(),
                                    .withholding_rate = row.withholding_rate_input.read().text(),
                                    .credit_rate = row.credit_rate_input.read().text()},
                                   std::move(choices), locale);
}

}  // namespace

// Succeeds only with at least one period in the result, which prepare_tax_settings relies on when
// it picks the row to open. A decoding failure is returned unchanged.
Result<tax::TaxSettings, std::string> load_tax_settings(const crypto::PersonalKey& key,
                                                        const account::AccountSession& session,
                                                        std::string default_start) {
    // The view points into the session's own string, so the session must stay alive through the
    // decoding. A profile that never stored settings passes nullopt rather than an empty text.
    const std::optional<std::string_view> stored =
        session.tax_settings_encrypted ? std::optional<std::string_view>(*session.tax_settings_encrypted)
                                       : std::nullopt;
    Result<tax::TaxSettings, std::string> settings = tax::decode_tax_settings(key, session.user.id, stored);
    // Settings that hold rules but no period go on below and keep those rules; only the missing
    // period is added.
    if (!settings || !settings->periods.empty()) return settings;
    std::string country;
    if (session.tax_residence_encrypted) {
        auto plain =
            crypto::decrypt_field(key, session.user.id, tax::TAX_RESIDENCE_PATH, *session.tax_residence_encrypted);
        // Failing here, instead of going on with a blank country, makes the form carry a load
        // error, so a made-up period cannot be saved over data that could not be read.
        if (!plain) return fail(std::string("Could not decrypt tax settings."));
        country = std::string(plain->view());
    }
    // With no stored residence the country stays empty and the user has to choose it. The period's
    // two default rates are left unset, so their inputs show the placeholder.
    tax::Residence period;
    period.from = std::move(default_start);
    period.country = std::move(country);
    period.currency = format::Currency::RON;
    settings->periods.push_back(std::move(period));
    return settings;
}

TaxSettingsPage TaxSettingsPage::create(NorvexView&, NorvexView::Cx&) { return {}; }

std::string TaxSettingsPage::reference_date(const NorvexView& view) {
    if (view.dashboard) return view.dashboard->today;
    return price_feeds::today_local_str();
}

// Creates one text input of a row and subscribes the page to its changes. Callers set
// view.suppress_input_events around the building of a row, so that filling it in does not clear
// the form's messages.
NorvexView::Input TaxSettingsPage::make_row_input(NorvexView& view, std::string_view text, std::string placeholder,
                                                  NorvexView::Cx& cx) {
    NorvexView::Input input = make_input({}, view.preferences.locale, cx.app());
    input_entity_update::set_placeholder(input, std::move(placeholder), cx.app());
    if (!text.empty()) input_entity_update::set_text(input, text, cx.app());
    // The subscription is kept by the page, not by the row, which is why prepare_tax_settings
    // empties this list before it builds new rows.
    tax_input_subscriptions.push_back(
        cx.subscribe<ui::InputEvent>(input, [](NorvexView& v, const ui::InputEvent& event, NorvexView::Cx& vcx) {
            // The flag is read when the event arrives, not when the input is created. The page is
            // reached through the view because the listener captures nothing.
            if (event.kind != ui::InputEvent::Kind::Change || v.suppress_input_events) return;
            v.tax_settings_page->on_tax_input_changed(v, vcx);
        }));
    return input;
}

// The reverse of read_periods for one period: choices are copied into the row, the date and rates
// become input texts. The id must be new to the form, since row actions find their row by it.
ResidencePeriodRow TaxSettingsPage::build_residence_inputs(NorvexView& view, std::uint64_t id, bool expanded,
                                                           const tax::Residence& period, NorvexView::Cx& cx) {
    const Locale locale = view.preferences.locale;
    const std::string per_transaction = i18n::tr(locale, "set per transaction");
    ResidencePeriodRow row;
    row.country = period.country;
    row.currency = period.currency;
    row.id = id;
    row.expanded = expanded;
    row.from_input = make_row_input(view, period.from, "YYYY-MM-DD", cx);
    row.sale_rate_input = make_row_input(view, format::editable_decimal(period.sale_rate, locale), per_transaction, cx);
    row.dividend_rate_input =
        make_row_input(view, format::editable_decimal(period.dividend_rate, locale), per_transaction, cx);
    return row;
}

// The reverse of read_rule. The row has no optional fields, so an asset type, instrument or entity
// that is not set becomes an empty string; copy_rule_from_transaction tests for exactly that when
// it looks for a rule without such limits.
TaxRuleRow TaxSettingsPage::build_tax_rule_inputs(NorvexView& view, std::uint64_t id, bool expanded,
                                                  const tax::BrokerRule& rule, NorvexView::Cx& cx) {
    const Locale locale = view.preferences.locale;
    const tax::TaxPolicy& policy = rule.policy;
    TaxRuleRow row;
    row.broker_id = rule.broker_id;
    row.residence = rule.residence;
    row.source = rule.source;
    row.asset_type = rule.asset_type.value_or("");
    row.instrument_id = rule.instrument_id.value_or("");
    row.basis = policy.basis;
    row.withholding = policy.withholding;
    row.credit = policy.credit;
    row.kind = rule.kind;
    row.regime = policy.regime;
    row.deductible = policy.deductible;
    row.id = id;
    row.expanded = expanded;
    const std::string optional = i18n::tr(locale, "optional");
    row.entity_input =
        make_row_input(view, rule.entity.value_or(""), i18n::tr(locale, "any entity for this account"), cx);
    row.from_input = make_row_input(view, rule.from, "YYYY-MM-DD", cx);
    // The placeholder depends on both kind and regime, so it has to be set again whenever either
    // changes on an existing row.
    row.rate_input = make_row_input(view, format::editable_decimal(policy.rate, locale),
                                    i18n::tr(locale, rate_placeholder(rule.kind, policy.regime)), cx);
    row.band_days_input = make_row_input(view, policy.band_days, i18n::tr(locale, "optional, e.g. 365"), cx);
    row.long_rate_input = make_row_input(view, format::editable_decimal(policy.long_rate, locale), "", cx);
    row.withholding_rate_input =
        make_row_input(view, format::editable_decimal(policy.withholding_rate, locale), optional, cx);
    row.credit_rate_input = make_row_input(view, format::editable_decimal(policy.credit_rate, locale), optional, cx);
    return row;
}

void TaxSettingsPage::prepare_tax_settings(NorvexView& view, Page return_page, NorvexView::Cx& cx) {
    // Without an account or key nothing can be decrypted. The previous form is then left as it
    // was, and no redraw is requested.
    if (!view.account || !view.personal_key) return;
    const std::string today = reference_date(view);
    Result<tax::TaxSettings, std::string> loaded =
        load_tax_settings(*view.personal_key, *view.account, new_year_of(today, "2026"));
    // The old rows' inputs go with their subscriptions; writing the new
    // rows' first texts must not count as the user's edits.
    tax_input_subscriptions.clear();
    TaxSettingsForm form;
    // The counter belongs to the page and outlives each form. The first prepared form gets 1, so
    // it differs from the default form's 0.
    form.instance = ++instances_;
    form.return_page = return_page;
    if (!loaded) {
        form.load_error = std::move(loaded).error();
    } else {
        const tax::Residence* current = tax::residence_on(loaded->periods, today);
        // When no period covers today, for example because all of them start later, the first one
        // is opened instead, so the page does not start with every period collapsed.
        if (current == nullptr && !loaded->periods.empty()) current = &loaded->periods.front();
        const std::optional<std::string> current_from =
            current ? std::optional<std::string>(current->from) : std::nullopt;
        // The earlier value is restored afterwards rather than set to false, so a caller that
        // already suppresses events keeps doing so.
        const bool suppressed = view.suppress_input_events;
        view.suppress_input_events = true;
        // Periods and rules share one counter. Two periods and three rules get ids 1 to 2 and 3 to
        // 5, and next_row_id becomes 6, so an id alone identifies a row across both lists.
        std::uint64_t next = 1;
        for (const tax::Residence& period : loaded->periods) {
            form.periods.push_back(build_residence_inputs(view, next++, period.from == current_from, period, cx));
        }
        for (const tax::BrokerRule& rule : loaded->rules) {
            form.rules.push_back(build_tax_rule_inputs(view, next++, false, rule, cx));
        }
        view.suppress_input_events = suppressed;
        form.next_row_id = next;
        // Taken from the same account fields that were just decoded, so they match what the rows
        // show. After a load error they stay unset.
        form.previous_residence = view.account->tax_residence_encrypted;
        form.previous_settings = view.account->tax_settings_encrypted;
    }
    // The new form replaces the old one only once it is complete, including when all it carries is
    // a load error.
    tax_settings = std::move(form);
    cx.notify();
}

// Builds new records from the rows and their inputs without changing the form. Both lists keep the
// order of their rows.
tax::TaxSettings TaxSettingsPage::read_settings(Locale locale) const {
    tax::TaxSettings settings;
    settings.periods = read_periods(tax_settings.periods, locale);
    settings.rules.reserve(tax_settings.rules.size());
    for (const TaxRuleRow& row : tax_settings.rules) settings.rules.push_back(read_rule(row, locale));
    return settings;
}

void TaxSettingsPage::add_residence_period(NorvexView& view, NorvexView::Cx& cx) {
    TaxSettingsForm& form = tax_settings;
    // Rows must not change while a save is running, and a form that failed to load has nothing
    // valid to add to.
    if (form.load_error || form.saving) return;
    const std::string today = reference_date(view);
    // Read from the inputs rather than from the stored settings, so the new period also copies a
    // country or rate the user has just typed or chosen.
    const std::vector<tax::Residence> periods = read_periods(form.periods, view.preferences.locale);
    const tax::Residence* templ = tax::residence_on(periods, today);
    if (templ == nullptr && !periods.empty()) templ = &periods.front();
    tax::Residence added;
    if (templ != nullptr) {
        added = *templ;
    } else {
        added.currency = format::Currency::RON;
    }
    // Set after the copy, which would otherwise bring the template's start date along. Country,
    // currency and rates stay as copied.
    added.from = today;
    const bool suppressed = view.suppress_input_events;
    view.suppress_input_events = true;
    form.periods.push_back(build_residence_inputs(view, form.next_row_id++, true, added, cx));
    view.suppress_input_events = suppressed;
    form.notice.clear();
    cx.notify();
}

void TaxSettingsPage::add_tax_rule(NorvexView& view, tax::TaxEventKind kind, NorvexView::Cx& cx) {
    TaxSettingsForm& form = tax_settings;
    if (form.load_error || form.saving) return;
    // A rule must name a broker, so without a loaded portfolio holding at least one there is
    // nothing to start from.
    if (!view.dashboard || !view.dashboard->portfolio || view.dashboard->portfolio->brokers.empty()) return;
    const portfolio::Broker& broker = view.dashboard->portfolio->brokers.front();
    const std::string& today = view.dashboard->today;
    tax::BrokerRule rule;
    rule.broker_id = broker.id;
    // Without a legal entity the input stays empty and shows the "any entity for this account"
    // placeholder.
    if (!broker.legal_entity.empty()) rule.entity = broker.legal_entity;
    rule.from = new_year_of(today, "2026");
    const std::vector<tax::Residence> periods = read_periods(form.periods, view.preferences.locale);
    const tax::Residence* current = tax::residence_on(periods, today);
    // Unlike add_residence_period there is no fallback to the first period: if none covers today,
    // the rule's residence stays empty.
    if (current != nullptr) rule.residence = current->country;
    rule.kind = kind;
    const bool suppressed = view.suppress_input_events;
    view.suppress_input_events = true;
    form.rules.push_back(build_tax_rule_inputs(view, form.next_row_id++, true, rule, cx));
    view.suppress_input_events = suppressed;
    form.notice.clear();
    cx.notify();
}

void TaxSettingsPage::copy_rule_from_transaction(NorvexView& view, std::string holding_id, tax::TaxSnapshot snapshot,
                                                 NorvexView::Cx& cx) {
    if (!view.dashboard || !view.dashboard->portfolio) return;
    const std::vector<portfolio::PortfolioHolding>& holdings = view.dashboard->portfolio->portfolio.holdings;
    auto holding = std::find_if(holdings.begin(), holdings.end(),
                                [&](const portfolio::PortfolioHolding& h) { return h.id == holding_id; });
    if (holding == holdings.end()) return;
    // The broker id and entity are copied before show_page, which receives the whole view, so
    // nothing below depends on the holding's iterator or the broker pointer.
    const std::string broker_id = holding->broker_id;
    const portfolio::Broker* broker = loaded_broker(view, broker_id);
    const std::string entity = broker ? broker->legal_entity : std::string();
    // show_page rebuilds the form from the stored settings, so the load error and the rows are
    // looked at only after it. Unsaved edits of an earlier form are not carried over.
    page_kit::show_page(view, Page::TaxSettings, cx);
    TaxSettingsForm& form = tax_settings;
    if (form.load_error) return;

    tax::BrokerRule rule;
    rule.broker_id = broker_id;
    if (!entity.empty()) rule.entity = entity;
    rule.residence = snapshot.inputs.residence;
    rule.source = snapshot.inputs.source;
    rule.from = snapshot.event.date;
    rule.kind = snapshot.event.kind;
    rule.policy = snapshot.inputs.policy;
    const std::string_view entity_trimmed = text::trim(entity);
    const std::string_view date_trimmed = text::trim(rule.from);
    // The copied rule sets neither instrument nor asset type, so only a row without them can be
    // its twin. A row limited to one instrument stays and the copy is added next to it. Entity and
    // date are compared trimmed, as spaces typed around them do not make another scope.
    auto twin = std::find_if(form.rules.begin(), form.rules.end(), [&](const TaxRuleRow& row) {
        return row.broker_id == rule.broker_id && row.kind == rule.kind && row.residence == rule.residence &&
               row.source == rule.source && text::trim(row.entity_input.read().text()) == entity_trimmed &&
               text::trim(row.from_input.read().text()) == date_trimmed && row.instrument_id.empty() &&
               row.asset_type.empty();
    });
    const bool suppressed = view.suppress_input_events;
    view.suppress_input_events = true;
    // Building the row does not touch form.rules, so the twin iterator is still valid below. A
    // replaced row gets a new id, and actions aimed at the old one no longer find it.
    TaxRuleRow built = build_tax_rule_inputs(view, form.next_row_id++, true, rule, cx);
    view.suppress_input_events = suppressed;
    if (twin != form.rules.end()) {
        *twin = std::move(built);
    } else {
        form.rules.push_back(std::move(built));
    }
    // Switches to the tab of the rule's kind, 2 for a sale and 3 for a dividend, so the copied row
    // is in view.
    form.filter = rule.kind == tax::TaxEventKind::Sale ? 2 : 3;
    form.notice = "Broker rule copied from the transaction. Review it and save tax settings to apply it.";
    view.show_notice(form.notice, cx);
    cx.notify();
}

// Only placeholders are renewed; typed texts stay untouched. The date inputs and the long rate are
// skipped because their placeholders, "YYYY-MM-DD" and none, are not translated.
void TaxSettingsPage::locale_changed(NorvexView& view, NorvexView::Cx& cx) {
    const Locale locale = view.preferences.locale;
    ui::App& app = cx.app();
    const std::string per_transaction = i18n::tr(locale, "set per transaction");
    const std::string optional = i18n::tr(locale, "optional");
    for (const ResidencePeriodRow& row : tax_settings.periods) {
        input_entity_update::set_placeholder(row.sale_rate_input, per_transaction, app);
        input_entity_update::set_placeholder(row.dividend_rate_input, per_transaction, app);
    }
    for (const TaxRuleRow& row : tax_settings.rules) {
        input_entity_update::set_placeholder(row.entity_input, i18n::tr(locale, "any entity for this account"), app);
        input_entity_update::set_placeholder(row.rate_input, i18n::tr(locale, rate_placeholder(row.kind, row.regime)),
                                             app);
        input_entity_update::set_placeholder(row.band_days_input, i18n::tr(locale, "optional, e.g. 365"), app);
        input_entity_update::set_placeholder(row.withholding_rate_input, optional, app);
        input_entity_update::set_placeholder(row.credit_rate_input, optional, app);
    }
}

// ---- the listeners' actions -------------------------------------------------

void TaxSettingsPage::after_choice(NorvexView& view) {
    // Requests no redraw itself, so the calling action has to notify.
    view.open_popup.reset();
    tax_settings.notice.clear();
}

// Runs for each change the user makes in a row input. Both messages describe the form as it was
// before the edit, so neither may stay on screen.
void TaxSettingsPage::on_tax_input_changed(NorvexView&, NorvexView::Cx& cx) {
    tax_settings.error.clear();
    tax_settings.notice.clear();
    cx.notify();
}

}  // namespace norvex
