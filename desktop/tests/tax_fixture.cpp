/*
 * Builds the sealed account the tax tests run on, and answers the tax settings' save and session
 * routes from memory. Trades start as plain specs, are sealed as wire trades, decoded again and
 * replayed through the ledger; the sales picked for tax then get a snapshot from the calculator,
 * sealed back onto the same wire trade. One set of settings feeds both those snapshots and the
 * account's stored settings, so the two agree. Saves go into a mutex-guarded state that the
 * session route reads back. The view helpers scroll an element on screen before they click it or
 * type into it.
 */
#include "tax_fixture.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "api/account.h"
#include "base/int128.h"
#include "json/reader.h"
#include "json/value.h"
#include "portfolio/decode.h"
#include "portfolio/ledger.h"
#include "support/view_harness.h"
#include "tax/calculator.h"
#include "testing/ui_testing.h"

namespace norvex::testing {

namespace {

struct TradeSpec {
    std::string id;
    portfolio::TradeType type;
    std::string date;
    std::string units;
    std::string price;
};

// Each amount is sealed under a name made of the trade's side, id and field: the units of t2 go
// under portfolio/sales/t2/units, those of t1 under portfolio/purchases/t1/units.
portfolio::WireTrade sealed_trade(const FakeAccount& account, const TradeSpec& spec) {
    const std::string prefix =
        std::string("portfolio/") + (spec.type == portfolio::TradeType::Buy ? "purchases/" : "sales/") + spec.id + "/";
    portfolio::WireTrade trade;
    trade.id = spec.id;
    trade.type = spec.type;
    trade.revision = 1;
    trade.traded_on = spec.date;
    trade.units_encrypted = seal(account, prefix + "units", spec.units);
    trade.unit_price_encrypted = seal(account, prefix + "unit_price", spec.price);
    trade.commission_encrypted = seal(account, prefix + "commission", "0");
    return trade;
}

// The sale's tax as the trade dialog saves it: the ledger's gain and lots,
// the rule and residence in force on its day, nothing withheld.
tax::TaxSnapshot sale_snapshot(const portfolio::SaleRecord& sale, const tax::TaxSettings& settings,
                               std::string_view broker_id, std::string_view source, format::Currency currency,
                               std::string_view fx) {
    tax::TaxEvent event;
    event.kind = tax::TaxEventKind::Sale;
    event.date = sale.trade->traded_on;
    event.currency = currency;
    // Amounts are whole cents written as text. For t2, 4 units bought at 100 and sold at 120
    // without commission, proceeds are 48000, cost 40000 and the gain 8000.
    event.base = int128::to_string(sale.realized_cents);
    event.cash = int128::to_string(sale.net_cents);
    event.withheld = "0";
    event.matches = sale.acquisitions;
    event.proceeds = int128::to_string(sale.proceeds_cents);
    event.cost = int128::to_string(sale.sold_basis_cents);
    event.fees = int128::to_string(sale.fee_cents);
    tax::TaxInputs inputs =
        tax::tax_inputs(settings, "", broker_id, source, event.date, tax::TaxEventKind::Sale, currency, {}, "", {});
    // The exchange rate comes from the caller, so it is set after tax_inputs has filled in what
    // follows from the settings.
    inputs.fx = std::string(fx);
    // Dereferenced at once, so the event and inputs must be ones the calculator can work out.
    return *tax::calculate_tax(event, inputs);
}

// A holding of `trades`, its sales in `taxed` given their saved tax.
portfolio::WirePortfolioHolding holding(const FakeAccount& account, std::string id, std::string broker_id,
                                        std::string instrument_id, const std::vector<TradeSpec>& trades,
                                        const std::vector<std::string>& taxed, std::string_view source,
                                        format::Currency currency) {
    portfolio::WirePortfolioHolding made;
    made.id = std::move(id);
    made.broker_id = broker_id;
    made.instrument_id = std::move(instrument_id);
    std::vector<portfolio::Trade> decoded;
    for (const TradeSpec& spec : trades) {
        made.transactions.push_back(sealed_trade(account, spec));
        // The ledger is fed from the decoded wire trade and not from the spec, so the saved tax
        // rests on the values a client reads from the account.
        decoded.push_back(*portfolio::decode_trade(account.key, account.id, made.transactions.back()));
    }
    auto ledger = portfolio::holding_ledger(portfolio::TradeList(decoded), std::nullopt);
    const tax::TaxSettings settings = tax_fixture_settings();
    for (const portfolio::SaleRecord& sale : ledger->sales) {
        // A sale not named in `taxed` keeps no snapshot: h2 passes an empty list, which leaves t5
        // as the sale to review.
        if (std::find(taxed.begin(), taxed.end(), sale.trade->id) == taxed.end()) continue;
        // A taxed sale must fall in a residence period, so on or after 2020-01-01 here. t2
        // (2024-03-15) falls in the HUF period and takes 395.5; t3 (2024-09-10) falls in the RON
        // period and takes 4.975.
        const tax::Residence* period = tax::residence_on(settings.periods, sale.trade->traded_on);
        const std::string_view fx = period->currency == format::Currency::HUF ? "395.5" : "4.975";
        const tax::TaxSnapshot snapshot = sale_snapshot(sale, settings, broker_id, source, currency, fx);
        // The snapshot belongs on the wire trade, while the ledger's sale refers to a decoded one,
        // so the two are matched by id.
        for (portfolio::WireTrade& wire : made.transactions) {
            if (wire.id == sale.trade->id) {
                wire.tax_snapshot_encrypted =
                    seal(account, "portfolio/sales/" + wire.id + "/tax", snapshot.write_json());
            }
        }
    }
    return made;
}

// The parts are joined into the JSON without escaping, so the texts passed in must hold no quotes
// or backslashes. The display name is sealed; the legal entity stays readable.
std::string broker_json(const FakeAccount& account, std::string_view id, std::string_view name, std::string_view entity,
                        std::string_view country, std::string_view currency) {
    const std::string sealed = seal(account, "brokers/" + std::string(id) + "/display_name", name);
    return R"({"id":")" + std::string(id) + R"(","revision":1,"display_name_encrypted":")" + sealed +
           R"(","legal_entity":")" + std::string(entity) + R"(","entity_country":")" + std::string(country) +
           R"(","base_currency":")" + std::string(currency) + R"(","treatments":[]})";
}

portfolio::WireInstrument instrument(std::string id, std::string ticker, std::string exchange,
                                     format::Currency currency, std::string type) {
    portfolio::WireInstrument made;
    made.id = std::move(id);
    made.listing = portfolio::Listing{std::move(ticker), std::move(exchange), currency};
    made.asset_type = std::move(type);
    made.preferred_price = "last_trade";
    // Fits an account where i1 is held by h1 alone and i2 by h2 alone; a second holding of either
    // would need another count.
    made.holdings_count = 1;
    return made;
}

}  // namespace

tax::TaxSettings tax_fixture_settings() {
    tax::TaxSettings settings;
    // A period lasts until the next one begins: 2024-06-30 is still HU, 2024-07-01 is RO. Moving
    // the second date past 2024-09-10 would put both taxed sales on the same side.
    settings.periods = {{"2020-01-01", "HU", format::Currency::HUF, "15", "15"},
                        {"2024-07-01", "RO", format::Currency::RON, "10", "10"}};
    tax::BrokerRule dividends;
    dividends.broker_id = "b1";
    dividends.residence = "RO";
    dividends.source = "IE";
    dividends.from = "2024-07-01";
    // The rule is for dividends, so the sales of this account are not taxed by it.
    dividends.kind = tax::TaxEventKind::Dividend;
    dividends.policy.withholding = "foreign";
    dividends.policy.withholding_rate = "15";
    settings.rules = {dividends};
    return settings;
}

FakeAccount tax_account() {
    FakeAccount account = account_with_key();
    account.tax_residence_encrypted = seal(account, "profile/tax-residence", "RO");
    account.tax_settings_encrypted = seal(account, "settings/tax", tax_fixture_settings().write_json());
    account.brokers_body =
        "[" + broker_json(account, "b1", "Lakeside Securities", "Lakeside Securities Zrt.", "HU", "HUF") + "," +
        broker_json(account, "b2", "Carpathia Invest", "Carpathia Invest SA", "RO", "RON") + "]";
    account.portfolio.instruments = {instrument("i1", "VWCE", "XETR", format::Currency::EUR, "ETF"),
                                     instrument("i2", "TLV", "XBSE", format::Currency::RON, "share")};
    using portfolio::TradeType;
    // h1 buys 10 units and sells 4 and 3, one sale in each period, both with saved tax. h2 buys
    // 100 and sells 50 in the RO period. Neither sells more than it holds.
    account.portfolio.holdings = {
        holding(account, "h1", "b1", "i1",
                {{"t1", TradeType::Buy, "2023-02-01", "10", "100"},
                 {"t2", TradeType::Sell, "2024-03-15", "4", "120"},
                 {"t3", TradeType::Sell, "2024-09-10", "3", "130"}},
                {"t2", "t3"}, "IE", format::Currency::EUR),
        holding(account, "h2", "b2", "i2",
                {{"t4", TradeType::Buy, "2023-05-02", "100", "20"}, {"t5", TradeType::Sell, "2024-11-05", "50", "25"}},
                {}, "RO", format::Currency::RON),
    };
    return account;
}

// Both route handlers hold this through their own shared_ptr, so it outlives the StoredTaxSettings
// object when that goes first.
struct StoredTaxSettings::State {
    mutable std::mutex mutex;
    std::optional<CannedResponse> refusal;
    std::function<void()> hold;
    // Empty until a save stores a value; the session route then serves the account's starting one.
    std::optional<std::string> residence;
    std::optional<std::string> settings;
    std::size_t saves = 0;
};

StoredTaxSettings::StoredTaxSettings(FakeNorvexServer& server) : state_(std::make_shared<State>()) {
    std::shared_ptr<State> state = state_;
    server.http().route("PUT", "/api/v1/account/tax-residence", [state](const LoggedRequest& request) {
        std::function<void()> hold;
        {
            // The function is copied under the lock and called without it. Called inside, a held
            // save would block saves(), refuse_with and the session route until it was let go.
            std::lock_guard lock(state->mutex);
            hold = state->hold;
        }
        if (hold) hold();
        // The lock is taken again after the wait, so a refusal set while a save is held applies to
        // that save. A refused save is counted but stores nothing.
        std::lock_guard lock(state->mutex);
        ++state->saves;
        if (state->refusal) return *state->refusal;
        auto body = json::parse(request.body);
        const json::Object* object = body ? body->as_object() : nullptr;
        // Gives nothing when the body is not a JSON object, the key is absent or its value is not
        // a string.
        auto text = [&](std::string_view key) -> std::optional<std::string> {
            const json::Value* value = object ? object->find(key) : nullptr;
            const std::string* found = value ? value->as_string() : nullptr;
            return found ? std::optional<std::string>(*found) : std::nullopt;
        };
        state->residence = text("tax_residence_encrypted");
        state->settings = text("tax_settings_encrypted");
        return json_response(200, "{}");
    });
    // The session is taken once, here, and copied into the handler; what was saved is laid over a
    // fresh copy for each request.
    norvex::account::AccountSession base = server.session();
    server.http().route("GET", "/api/v1/account", [state, base](const LoggedRequest&) {
        std::lock_guard lock(state->mutex);
        norvex::account::AccountSession session = base;
        if (state->residence) session.tax_residence_encrypted = state->residence;
        if (state->settings) session.tax_settings_encrypted = state->settings;
        return json_response(200, norvex::account::account_session_record().write_json(session));
    });
}

// The refusal stays in force for later saves until another response replaces it.
void StoredTaxSettings::refuse_with(CannedResponse response) {
    std::lock_guard lock(state_->mutex);
    state_->refusal = std::move(response);
}

// An empty function lifts the hold for later saves; one already waiting goes on with its own copy.
void StoredTaxSettings::hold_saves(std::function<void()> wait) {
    std::lock_guard lock(state_->mutex);
    state_->hold = std::move(wait);
}

std::size_t StoredTaxSettings::saves() const {
    std::lock_guard lock(state_->mutex);
    return state_->saves;
}

// Wheels down up to 60 steps of 120, then up as many, stopping as soon as the element has a centre
// on screen. The way back finds what lay above the starting position. The scroll area's id carries
// the number of the current page, so this works for the page being shown.
void TaxViewTest::reveal(std::string_view id) {
    const std::string area = "workspace-main-scroll-" + std::to_string(static_cast<unsigned>(view().page));
    for (const float step : {120.0f, -120.0f}) {
        for (int i = 0; i < 60 && !ui::testing::center_of(window(), id); ++i) {
            ASSERT_TRUE(ui::testing::wheel(window(), area, 0, step)) << area;
            ASSERT_TRUE(t_.run_until_idle());
        }
    }
    ASSERT_TRUE(ui::testing::center_of(window(), id)) << id;
}

void TaxViewTest::tap(std::string_view id) {
    reveal(id);
    click(id);
}

// The tap comes first because the keys go to the focused element.
void TaxViewTest::replace(std::string_view id, std::string_view text) {
    tap(id);
    ui::testing::press_ctrl(window(), 'a');
    ui::testing::type(window(), text);
    ASSERT_TRUE(t_.run_until_idle());
}

}  // namespace norvex::testing
