/*
 * Builds sample accounts whose private texts are sealed one field at a time, each under a path
 * that names its record and field. The helpers in the unnamed namespace each make one wire record
 * from plain strings. investments_account puts those records together, links them by id and counts
 * the holdings of each instrument last. The other two functions start from its result and replace
 * part of it. Tests reach into the records by index and seal replacements under the same paths, so
 * order, ids and paths belong together.
 */
#include "portfolio_fixture.h"

#include "portfolio/wire.h"
#include "tax/tax.h"

namespace norvex::testing {

namespace {

// Fills with trailing spaces up to 40 characters and never cuts: "2" becomes 40 long, a text of 45
// stays 45. Without the max, resize would truncate the longer one.
std::string padded(std::string text) {
    text.resize(std::max<std::size_t>(text.size(), 40), ' ');
    return text;
}

portfolio::WireTrade trade(const FakeAccount& account, std::string id, portfolio::TradeType type, std::string date,
                           std::string units, std::string price, std::string commission) {
    // The type picks the path: units of purchase t1 are sealed under
    // "portfolio/purchases/t1/units", those of sale s1 under "portfolio/sales/s1/units".
    const std::string prefix =
        std::string("portfolio/") + (type == portfolio::TradeType::Buy ? "purchases/" : "sales/") + id + "/";
    portfolio::WireTrade made;
    made.id = id;
    made.type = type;
    made.revision = 1;
    made.traded_on = std::move(date);
    made.units_encrypted = seal(account, prefix + "units", padded(std::move(units)));
    made.unit_price_encrypted = seal(account, prefix + "unit_price", padded(std::move(price)));
    made.commission_encrypted = seal(account, prefix + "commission", padded(std::move(commission)));
    return made;
}

// The holding id goes only into the path of the sealed details, so it must be that of the holding
// the dividend is put in.
portfolio::WireDividend dividend(const FakeAccount& account, std::string id, std::string holding_id, std::string date,
                                 format::Currency currency, std::string amount, std::string gross, std::string rate) {
    portfolio::WireDividend made;
    made.id = id;
    made.revision = 1;
    made.received_on = std::move(date);
    made.currency = currency;
    made.amount_encrypted = seal(account, "income/" + id + "/amount", padded(amount));
    portfolio::DividendDetailsJson details;
    details.gross = std::move(gross);
    // Fixed for every dividend, so callers pass a gross 1.50 above the amount: 5.60 - 1.50 = 4.10
    // for d1.
    details.withheld = "1.50";
    details.fees = "";
    details.rate = std::move(rate);
    made.dividend_details_encrypted = seal(account, "income/" + id + "/dividend/" + holding_id, details.write_json());
    return made;
}

portfolio::WireInstrument instrument(const FakeAccount& account, std::string id, std::string ticker,
                                     std::string exchange, format::Currency currency, std::string asset_type,
                                     std::string name, std::string price) {
    portfolio::WireInstrument made;
    made.id = id;
    made.listing = portfolio::Listing{std::move(ticker), std::move(exchange), currency};
    made.asset_type = std::move(asset_type);
    made.preferred_price = "last_trade";
    made.details_revision = 1;
    made.issuer_country = "IE";
    made.income_country = "IE";
    made.name_encrypted = seal(account, "portfolio/instruments/" + id + "/name", name);
    // Sets the price even when the text is empty; a listing without a price needs it reset
    // afterwards.
    made.current_price = std::move(price);
    made.current_price_quoted_on = "2026-03-02";
    made.current_price_type = "last_trade";
    made.current_price_source = "manual";
    made.current_price_updated_at = "2026-03-02T09:30:00Z";
    return made;
}

portfolio::WirePortfolioHolding holding(std::string id, std::string instrument_id, std::optional<std::string> group) {
    portfolio::WirePortfolioHolding made;
    made.id = std::move(id);
    // Must stay the id of the one broker in brokers_body.
    made.broker_id = "b1";
    made.instrument_id = std::move(instrument_id);
    made.group_id = std::move(group);
    made.ledger_revision = 1;
    made.details_revision = 1;
    return made;
}

}  // namespace

FakeAccount investments_account(std::size_t extra_holdings) {
    FakeAccount account;
    account.personal_key_check = key_check(account);
    tax::TaxSettings settings;
    // One period that starts before the earliest trade, 2024-01-10, so it covers every trade date.
    settings.periods = {tax::Residence{"2020-01-01", "DE", format::Currency::EUR, "25", "25"}};
    account.tax_settings_encrypted = seal(account, "settings/tax", settings.write_json());
    account.tax_residence_encrypted = seal(account, "profile/tax-residence", "DE");
    // Units per euro: 190.25 USD / 1.08 is about 176.16 EUR. Only these two currencies have a
    // rate.
    account.exchange_rates = exchange_rates::ExchangeRates{
        "ECB", "EUR", "2026-03-02", {{format::Currency::EUR, "1"}, {format::Currency::USD, "1.08"}}};
    // The sealed texts are joined into the JSON unescaped, so they must hold no quote or
    // backslash.
    account.brokers_body = R"([{"id":"b1","revision":2,"display_name_encrypted":")" +
                           seal(account, "brokers/b1/display_name", "Broker One") + R"(","sale_fee_rate_encrypted":")" +
                           seal(account, "brokers/b1/sale_fee_rate", "0.25") +
                           R"(","base_currency":"EUR","treatments":[]}])";

    portfolio::WirePortfolio& wire = account.portfolio;
    wire.groups = {{"g1", seal(account, "portfolio/groups/g1/name", "Core"), 1, 1},
                   {"g2", seal(account, "portfolio/groups/g2/name", "Satellites"), 1, 2}};
    // The resets below and the tests pick entries by position; add new ones at the end.
    wire.instruments = {
        instrument(account, "i1", "VWCE", "XETR", format::Currency::EUR, "ETF", "FTSE All-World", "112.40"),
        instrument(account, "i2", "AAPL", "XNAS", format::Currency::USD, "share", "Apple", "190.25"),
        instrument(account, "i3", "BTC", "CRYPTO", format::Currency::EUR, "crypto", "Bitcoin", "61000"),
        instrument(account, "i4", "EUNL", "XETR", format::Currency::EUR, "ETF", "MSCI World", ""),
    };
    // Absent, not merely empty: this is what leaves h4 without a value, 3 of 4 holdings valued.
    wire.instruments[3].current_price.reset();
    wire.instruments[3].current_price_quoted_on.reset();
    wire.instruments[1].income_country.reset();
    using portfolio::TradeType;
    portfolio::WirePortfolioHolding h1 = holding("h1", "i1", "g1");
    // First in, first out, s1 takes one of t1's two units, leaving two open lots of one unit each.
    // Tests expect s1 at index 2.
    h1.transactions = {trade(account, "t1", TradeType::Buy, "2024-01-10", "2", "100", "1.00"),
                       trade(account, "t2", TradeType::Buy, "2024-06-03", "1", "104.50", "1.00"),
                       trade(account, "s1", TradeType::Sell, "2025-02-14", "1", "109.80", "1.00")};
    h1.dividends = {dividend(account, "d1", "h1", "2025-06-20", format::Currency::EUR, "4.10", "5.60", ""),
                    dividend(account, "d2", "h1", "2025-12-19", format::Currency::USD, "3.90", "5.40", "0.92")};
    portfolio::WirePortfolioHolding h2 = holding("h2", "i2", std::nullopt);
    h2.transactions = {trade(account, "t3", TradeType::Buy, "2025-03-03", "4", "170", "2.00")};
    portfolio::WirePortfolioHolding h3 = holding("h3", "i3", "g2");
    h3.transactions = {trade(account, "t4", TradeType::Buy, "2025-01-05", "0.015", "42000", "0")};
    portfolio::WirePortfolioHolding h4 = holding("h4", "i4", "g2");
    h4.transactions = {trade(account, "t5", TradeType::Buy, "2025-04-01", "5", "80", "1.00")};
    wire.holdings = {h1, h2, h3, h4};
    // The "x" and "xt" prefixes keep these ids apart from the fixed ones.
    for (std::size_t i = 0; i < extra_holdings; ++i) {
        const std::string n = std::to_string(i);
        portfolio::WirePortfolioHolding extra = holding("x" + n, "i1", "g1");
        extra.transactions = {trade(account, "xt" + n, TradeType::Buy, "2024-02-01", "1", "100", "0")};
        wire.holdings.push_back(std::move(extra));
    }
    // Runs after the last holding is added: with 300 extra, i1 counts 301 and the others 1 each.
    for (portfolio::WireInstrument& listed : wire.instruments) {
        listed.holdings_count = 0;
        for (const auto& held : wire.holdings) listed.holdings_count += held.instrument_id == listed.id ? 1 : 0;
    }
    return account;
}

FakeAccount wide_figures_account(std::size_t extra_holdings) {
    FakeAccount account = investments_account(extra_holdings);
    for (portfolio::WirePortfolioHolding& held : account.portfolio.holdings) {
        if (held.id != "h2") continue;
        // Keeps the id t3 and the instrument, so holdings_count still holds. The cost becomes
        // 40000000 x 170 = 6.8 billion USD before commission.
        held.transactions = {trade(account, "t3", portfolio::TradeType::Buy, "2025-03-03", "40000000", "170", "2.00")};
    }
    return account;
}

FakeAccount empty_investments_account() {
    FakeAccount account = investments_account();
    // Clears groups and instruments along with the holdings; tax settings and exchange rates stay.
    account.portfolio = {};
    return account;
}

}  // namespace norvex::testing
