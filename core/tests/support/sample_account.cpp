/*
 * Assembles a made-up account for the fake server, from exchange rates and tax settings to
 * holdings, income, possessions and pending imports. sample_account() sets the id and the key
 * first, because the helpers that encrypt fields read both from the account; each helper then adds
 * its own part to the same FakeAccount. One random generator with a fixed seed is handed to the
 * portfolio builders, while the rate histories follow the machine's clock. Dates, ids and broker
 * names recur across the helpers, so a change in one often needs a matching change in another.
 */
#include "support/sample_account.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "api/jobs/account_data.h"
#include "base/field_text.h"
#include "imports/drafts.h"
#include "imports/records.h"
#include "json/fields.h"
#include "json/writer.h"
#include "market/providers.h"
#include "planning/doomsday.h"
#include "planning/income_report.h"
#include "support/sample_portfolio.h"
#include "tax/settings.h"

namespace norvex::testing {

namespace {

using format::Currency;

// Amounts are brought to a common width before they are encrypted, so "1850" and "1200.00" give
// plaintexts of one length.
std::string padded_amount(std::string_view text) { return field_text::padded(text, field_text::AMOUNT_WIDTH); }

// Like the product server's, the histories reach the day the server runs,
// with the next day's rate provisional, so that an entry made today is
// valued.
void add_rates(FakeAccount& account) {
    // The rates are units of each currency for one euro. This record is also the starting point
    // for every dated entry in the histories below.
    exchange_rates::ExchangeRates rates;
    rates.source = "ECB";
    rates.base = "EUR";
    rates.date = std::string(SAMPLE_AS_OF);
    rates.rates = {{Currency::EUR, "1"},      {Currency::RON, "4.9765"}, {Currency::USD, "1.0542"},
                   {Currency::GBP, "0.8317"}, {Currency::CHF, "0.9381"}, {Currency::HUF, "402.15"}};
    account.exchange_rates = rates;
    // Never before the sample's own day, on a machine whose clock is behind.
    using namespace std::chrono;
    // A clock that says 2025 gives 2026-12-01 here, while a later clock gives its own date.
    const year_month_day today_date = std::max(jobs::local_today(), year_month_day{2026y / December / 1d});
    const std::string today = jobs::date_text(today_date);
    const std::int32_t last_year = int(today_date.year());
    for (std::int32_t year = 2022; year <= last_year; ++year) {
        exchange_rates::RateHistory history;
        history.year = year;
        // Dates in this form sort as text in calendar order, so the smaller one is the earlier:
        // with today at 2026-12-01, the year 2025 runs through 2025-12-31 and 2026 through
        // 2026-12-01.
        history.through = std::min(std::to_string(year) + "-12-31", today);
        // Past years normally end before today and get no provisional day. The year in progress
        // gets tomorrow, worked out on a day count so that the end of a month carries over.
        if (history.through == today) history.provisional_on = jobs::date_text(sys_days(today_date) + days(1));
        // One publication a month is enough for a made-up history: the
        // latest on or before a date is the one in force.
        for (int month = 12; month >= 1; --month) {
            exchange_rates::DatedRates day;
            day.date = std::to_string(year) + (month < 10 ? "-0" : "-") + std::to_string(month) + "-01";
            // Skips months that have not begun by the end of the history. The first of the current
            // month is kept even when it is today, since only later dates are dropped.
            if (day.date > history.through) continue;
            // Counts the months from January 2022 as 1, so December 2026 is 4 * 12 + 12 = 60.
            const int drift = (year - 2022) * 12 + month;
            // The euro, pound and franc keep the latest rate in every entry; only the three
            // currencies below move.
            day.rates = rates.rates;
            // The whole-number division moves the forint every second month: 370.50 in January
            // 2022, 371.50 in February and March, 400.50 in December 2026.
            day.rates[Currency::HUF] = std::to_string(370 + drift / 2) + ".50";
            // The 10 added to the remainder keeps the appended part at two digits, here 10 to 69
            // and for the dollar 10 to 89. The rates therefore stay within 4.910 to 4.969 and
            // 1.010 to 1.089; a single digit would make them jump.
            day.rates[Currency::RON] = "4.9" + std::to_string(10 + drift % 60);
            day.rates[Currency::USD] = "1.0" + std::to_string(10 + drift % 80);
            history.days.push_back(std::move(day));
        }
        account.rate_history[year] = std::move(history);
    }
}

income::WireIncomeEntry income_entry(const FakeAccount& account, std::string id, std::string source,
                                     income::IncomeClassification classification, Currency currency,
                                     std::string received_on, std::string amount) {
    income::WireIncomeEntry entry;
    entry.id = std::move(id);
    entry.revision = 1;
    // The type depends on the classification alone, so the consulting fee in add_income() is typed
    // as a salary as well.
    entry.type = classification == income::IncomeClassification::Active ? "salary" : "rental income";
    entry.classification = classification;
    entry.currency = currency;
    entry.received_on = std::move(received_on);
    // The encryption path contains the entry's id, so the id has to be in place first. It is read
    // from `entry` because the parameter has already been moved from.
    entry.source_encrypted = seal(account, income::income_field_path(entry.id, "source"), source);
    entry.amount_encrypted = seal(account, income::income_field_path(entry.id, "amount"), padded_amount(amount));
    return entry;
}

std::string month_day(int year, int month, int day) {
    char text[16];
    // The zero padding makes one text serve both as a date and as the end of an entry id, which
    // keeps the ids of one kind of income distinct from month to month.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

// Salary in forints while living in Hungary, in lei after the move to
// Romania; rent from a flat in lei; a consulting fee in euros now and then.
void add_income(FakeAccount& account) {
    using income::IncomeClassification;
    for (int year = 2024; year <= 2026; ++year) {
        // The last year stops at November: the sample's own day is 1 December 2026, before the
        // rent of the 5th and the salary of the 10th would arrive.
        for (int month = 1; month <= (year == 2026 ? 11 : 12); ++month) {
            // The first six months of 2024 are paid in forints. The switch in July matches the
            // change of residence on 2024-07-01 in sample_tax_settings(), and the two should move
            // together.
            const bool hungary = year == 2024 && month <= 6;
            const std::string salary = hungary ? "1148500"
                                               : (year == 2024   ? "14650"
                                                  : year == 2025 ? "15320"
                                                                 : "16080");
            account.income[year].entries.push_back(
                income_entry(account, "inc-salary-" + month_day(year, month, 10),
                             hungary ? "Pannon Logistics Kft." : "Somes Software SRL", IncomeClassification::Active,
                             hungary ? Currency::HUF : Currency::RON, month_day(year, month, 10), salary));
            account.income[year].entries.push_back(
                income_entry(account, "inc-rent-" + month_day(year, month, 5), "Flat rent, Strada Horea",
                             IncomeClassification::Passive, Currency::RON, month_day(year, month, 5),
                             year == 2024 ? "2300" : "2450"));
            // True for February, June and October, which makes three fees a year, 2026 included.
            if (month % 4 == 2) {
                account.income[year].entries.push_back(
                    income_entry(account, "inc-consulting-" + month_day(year, month, 20), "Route planning workshop",
                                 IncomeClassification::Active, Currency::EUR, month_day(year, month, 20), "1200.00"));
            }
        }
    }
    income::WireSpending spending;
    spending.revision = 4;
    spending.currency = Currency::EUR;
    // The path names the currency, so it must be the same one that is stored in `spending`.
    spending.amount_encrypted = seal(account, income::monthly_spending_path(Currency::EUR), padded_amount("1850"));
    account.monthly_spending = spending;
}

// Makes a record in plain text; add_inventory() encrypts it afterwards, once the optional fields
// are filled in.
inventory::Item item(std::string id, std::string type, std::string name, std::string amount, Currency currency,
                     inventory::Liquidity liquidity = inventory::Liquidity::Liquid) {
    inventory::Item made;
    made.id = std::move(id);
    made.type = std::move(type);
    made.name = std::move(name);
    made.amount = std::move(amount);
    made.currency = currency;
    made.liquidity = liquidity;
    made.revision = 1;
    return made;
}

void add_inventory(FakeAccount& account) {
    using inventory::ItemKind;
    using inventory::Liquidity;
    std::vector<inventory::Item> assets = {
        item("asset-current", "bank account", "Current account, Banca Somes", "18450.00", Currency::RON),
        item("asset-savings", "bank account", "Emergency savings", "12500.00", Currency::EUR),
        item("asset-flat", "real estate", "Flat in Cluj-Napoca", "612000", Currency::RON, Liquidity::Illiquid),
        item("asset-car", "vehicle", "Skoda Octavia (2021)", "13800", Currency::EUR, Liquidity::Illiquid),
        item("asset-pension", "pension", "Voluntary pension fund", "9650000", Currency::HUF, Liquidity::Locked),
    };
    // The extra texts are attached by index, here the flat and the pension and below the mortgage
    // and the car loan. Inserting an item earlier in a list shifts them to the wrong one. They
    // must also be set before the loops that encrypt the items.
    assets[2].description = "Two rooms, rented out since 2023";
    assets[4].description = "Hungarian voluntary fund, locked until 2046";
    std::vector<inventory::Item> debts = {
        item("debt-mortgage", "mortgage", "Mortgage on the flat", "264300.00", Currency::RON),
        item("debt-car", "installment loan", "Car loan", "4120.00", Currency::EUR),
    };
    debts[0].payments_remaining = "188";
    debts[1].payments_remaining = "14";
    for (const inventory::Item& asset : assets) account.assets.push_back(sealed_item(account, ItemKind::Asset, asset));
    for (const inventory::Item& debt : debts) account.debts.push_back(sealed_item(account, ItemKind::Debt, debt));
    account.inventory_updated_at = std::string(SAMPLE_AS_OF) + "T08:30:00Z";
}

// Dividends from abroad are taxed at the source, and that tax counts against
// the tax due at home; a dividend from home is taxed by the broker at home.
tax::BrokerRule dividend_rule(std::string broker, std::string residence, std::string source, std::string from,
                              std::string rate, std::string withheld) {
    tax::BrokerRule rule;
    rule.broker_id = std::move(broker);
    rule.kind = tax::TaxEventKind::Dividend;
    rule.policy.rate = std::move(rate);
    // The comparison has to come before `source` and `residence` are moved into the rule below, as
    // moved-from strings no longer hold a dependable value. For a US dividend received in Romania
    // it selects foreign withholding with full credit: 10 % withheld abroad covers the 10 % due at
    // home.
    if (source == residence) {
        rule.policy.withholding = "domestic";
    } else {
        rule.policy.withholding = "foreign";
        rule.policy.credit = "full";
    }
    rule.residence = std::move(residence);
    rule.source = std::move(source);
    rule.from = std::move(from);
    rule.policy.withholding_rate = std::move(withheld);
    return rule;
}

// A Romanian broker withholds 1 % of each sale's gain as the final tax.
tax::BrokerRule sale_rule(std::string broker, std::string residence, std::string from) {
    // No source country is set, unlike in dividend_rule(): the rule is tied to the broker, the
    // residence and the start date.
    tax::BrokerRule rule;
    rule.broker_id = std::move(broker);
    rule.residence = std::move(residence);
    rule.from = std::move(from);
    rule.kind = tax::TaxEventKind::Sale;
    rule.policy.rate = "1";
    rule.policy.withholding = "domestic";
    rule.policy.withholding_rate = "1";
    rule.policy.regime = tax::Regime::PerSale;
    return rule;
}

}  // namespace

// The residence changes from Hungary to Romania on 2024-07-01, and the rules follow it: the US
// broker has one dividend rule for each residence, while the Romanian broker has rules from the
// move on only. A new residence period therefore needs rules of its own.
tax::TaxSettings sample_tax_settings() {
    tax::TaxSettings settings;
    settings.periods = {
        tax::Residence{"2015-01-01", "HU", Currency::HUF, "15", "15"},
        tax::Residence{"2024-07-01", "RO", Currency::RON, "10", "10"},
    };
    settings.rules = {
        dividend_rule(std::string(SAMPLE_US_BROKER), "HU", "US", "2022-01-01", "15", "15"),
        dividend_rule(std::string(SAMPLE_US_BROKER), "RO", "US", "2024-07-01", "10", "10"),
        dividend_rule(std::string(SAMPLE_RO_BROKER), "RO", "RO", "2024-07-01", "10", "10"),
        sale_rule(std::string(SAMPLE_RO_BROKER), "RO", "2024-07-01"),
    };
    return settings;
}

namespace {

void add_tax_settings(FakeAccount& account) {
    const tax::TaxSettings settings = sample_tax_settings();
    auto body =
        tax::encode_tax_settings_payload(account.key, account.id, SAMPLE_AS_OF, settings, std::nullopt, std::nullopt);
    // When the encoding fails, the account simply stays without tax settings and nothing is
    // reported.
    if (!body) return;
    // `object` refers into `body`, which must stay alive while the two encrypted texts are copied
    // out.
    const json::Object& object = *body->as_object();
    account.tax_residence_encrypted = *object.find("tax_residence_encrypted")->as_string();
    account.tax_settings_encrypted = *object.find("tax_settings_encrypted")->as_string();
    account.tax_revision = 2;
}

void add_settings(FakeAccount& account) {
    doomsday::DoomsdayScenario scenario;
    scenario.currency = Currency::EUR;
    scenario.spending = "1450";
    scenario.active = "0";
    scenario.passive = "490";
    scenario.investment_passive = "180";
    account.doomsday_scenario = {*doomsday::encode_doomsday_scenario(account.key, account.id, scenario), 6};

    price_feeds::PriceProviderSettings providers;
    providers.set(price_feeds::ProviderId::Finnhub, SecretString(std::string_view("sample-finnhub-key")), true);
    providers.set(price_feeds::ProviderId::TwelveData, SecretString(std::string_view("sample-twelvedata-key")), true);
    providers.set(price_feeds::ProviderId::Bse, SecretString(std::string_view("")), true);
    providers.set(price_feeds::ProviderId::Bvb, SecretString(std::string_view("")), true);
    // The providers are stored only if their rows could be encoded; otherwise the account keeps
    // its default.
    if (auto rows = price_feeds::encode_provider_rows(account.key, account.id, providers)) {
        account.price_providers = {*rows, 3};
    }

    integrations::IntegrationConnection connector;
    // add_imports() names this id as the connection its drafts came through, and their creation
    // time equals the last use given here.
    connector.id = "conn-research";
    connector.name = "Research assistant";
    connector.type = "api_key";
    connector.created_at = "2026-09-14T17:02:11Z";
    connector.expires_at = "2027-09-14T17:02:11Z";
    connector.last_used_at = "2026-11-28T19:45:00Z";
    connector.capabilities = {"context:read", "imports:write"};
    account.integrations.mcp_url = "https://app.norvex.example/mcp";
    account.integrations.connections = {connector};
}

// The ref needs at least three characters, since substr(3) drops its prefix and throws on a
// shorter one. "tx_1" with 40 units at 52.18 gives "Statement row 1: BUY 40 @ 52.18". Units and
// price are read for that text before they are moved into the trade.
imports::ImportTransaction import_trade(std::string ref, std::string position, portfolio::TradeType type,
                                        std::string day, std::string units, std::string price) {
    imports::ImportTransaction trade;
    trade.ref = ref;
    trade.position_ref = std::move(position);
    trade.source_row = "Statement row " + ref.substr(3) + ": " +
                       (type == portfolio::TradeType::Buy ? "BUY " : "SELL ") + units + " @ " + price;
    trade.type = type;
    trade.traded_on = std::move(day);
    trade.units = std::move(units);
    trade.unit_price = std::move(price);
    trade.commission = "2.50";
    trade.reference = "ALP-" + ref;
    return trade;
}

// One proposal ready to approve (a new broker with a new listing), one that
// needs the user's choice (a listing the account already holds elsewhere).
void add_imports(FakeAccount& account) {
    imports::ImportProposal fresh;
    fresh.schema_version = 1;
    fresh.source.name = "Alpine Trading statement, Q3 2026";
    imports::ImportBroker broker;
    broker.ref = "alpine";
    broker.name = "Alpine Trading";
    broker.account_name = "AT-20931";
    broker.base_currency = "EUR";
    broker.legal_entity = "Alpine Trading AG";
    broker.entity_country = "AT";
    fresh.brokers = {broker};
    imports::ImportPosition position;
    position.ref = "pos_alps";
    position.broker_ref = "alpine";
    position.instrument = imports::ImportInstrument{
        "ALPD", "XETR", "EUR", "ETF", std::nullopt, "IE", "IE", "Alpine Dividend Leaders UCITS ETF", "last_trade"};
    fresh.positions = {position};
    fresh.transactions = {
        import_trade("tx_1", "pos_alps", portfolio::TradeType::Buy, "2026-07-14", "40", "52.18"),
        import_trade("tx_2", "pos_alps", portfolio::TradeType::Buy, "2026-08-21", "25", "53.04"),
    };

    // The copy keeps the new broker and its ref; only the source name, the listing and the rows
    // are replaced.
    imports::ImportProposal overlap = fresh;
    overlap.source.name = "Meridian ETF savings plan, 2026";
    // The position gets a new ref, so the rows below must name it instead of "pos_alps".
    overlap.positions[0].ref = "pos_mweq";
    overlap.positions[0].instrument = imports::ImportInstrument{
        "MWEQ", "XETR", "EUR", "ETF", std::nullopt, "IE", "IE", "Meridian World Equity UCITS ETF", "last_trade"};
    overlap.transactions = {
        import_trade("tx_1", "pos_mweq", portfolio::TradeType::Buy, "2026-09-02", "6", "127.40"),
        import_trade("tx_2", "pos_mweq", portfolio::TradeType::Buy, "2026-10-02", "6", "125.95"),
    };

    const std::pair<const char*, const imports::ImportProposal*> made[] = {
        {"8d2f6c1a-3b7e-4f05-9a61-2c4e8b0d7f13", &fresh}, {"c4a19e7b-52d3-4e8f-b0a6-71f3d9e2c58a", &overlap}};
    for (const auto& [id, proposal] : made) {
        pending_imports::PendingImport pending;
        pending.id = id;
        pending.state = std::string(pending_imports::STATE_DRAFT);
        pending.draft_revision = 1;
        // The id and the revision 1 given to the encryption repeat the draft's own `id` and
        // `draft_revision`; change them together.
        auto payload = imports::encrypt_import_proposal(account.key, account.id, id, 1, *proposal);
        // A proposal that cannot be encrypted is still listed, with its payload left at the
        // default.
        if (payload) pending.payload_encrypted = *payload;
        pending.connection_id = "conn-research";
        pending.created_at = "2026-11-28T19:45:00Z";
        // Thirty days after the creation time.
        pending.expires_at = "2026-12-28T19:45:00Z";
        account.imports.push_back(std::move(pending));
    }
    account.has_pending_imports = true;
}

}  // namespace

// The parts build on each other in this order. The Large size takes its data from add_large_data()
// instead of the hand-written portfolio, income, inventory and imports; the other sizes get all
// four.
FakeAccount sample_account(SampleSize size) {
    FakeAccount account;
    account.id = 4217;
    account.name = "Eszter Varga";
    account.email = std::string(SAMPLE_EMAIL);
    account.password = std::string(SAMPLE_PASSWORD);
    account.token = "sample-session-token-eszter";
    account.locale = Locale::En;
    account.key = *crypto::import_personal_key(std::string(SAMPLE_PERSONAL_KEY));
    // Computed from the account itself, so it comes after the id and the key have been set.
    account.personal_key_check = key_check(account);
    // The constant seed gives the same sequence on every run, and the standard fixes the output of
    // this generator. Another draw added early in a builder changes all the values drawn after it.
    std::mt19937 random(20261201);
    add_rates(account);
    add_tax_settings(account);
    add_settings(account);
    if (size == SampleSize::Large) {
        add_large_data(account, random);
    } else {
        add_sample_portfolio(account, random);
        add_income(account);
        add_inventory(account);
        add_imports(account);
    }
    // Wide has already received the ordinary sample data in the branch above; the unused listings
    // come on top of it.
    if (size == SampleSize::Wide) add_unused_listings(account, WIDE_LISTINGS);
    return account;
}

}  // namespace norvex::testing
