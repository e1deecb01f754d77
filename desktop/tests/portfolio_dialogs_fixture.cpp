#include "portfolio_dialogs_fixture.h"

#include <mutex>
#include <utility>

#include "json/body.h"
#include "json/writer.h"
#include "tax/tax.h"

namespace norvex::testing {

namespace {

std::string amount_text(std::string text) {
    text.resize(std::max<std::size_t>(text.size(), 40), ' ');
    return text;
}

portfolio::WireTrade bought(const FakeAccount& account, std::string id, std::string date, std::string units,
                            std::string price) {
    const std::string prefix = "portfolio/purchases/" + id + "/";
    portfolio::WireTrade trade;
    trade.id = id;
    trade.type = portfolio::TradeType::Buy;
    trade.revision = 1;
    trade.traded_on = std::move(date);
    trade.sequence = 1;
    trade.units_encrypted = seal(account, prefix + "units", amount_text(units));
    trade.unit_price_encrypted = seal(account, prefix + "unit_price", amount_text(price));
    trade.commission_encrypted = seal(account, prefix + "commission", amount_text("0"));
    return trade;
}

}  // namespace

FakeAccount dialogs_account() {
    FakeAccount account = account_with_data();
    tax::TaxSettings settings;
    settings.periods = {tax::Residence{"2020-01-01", "DE", format::Currency::EUR, "25", "25"}};
    account.tax_settings_encrypted = seal(account, "settings/tax", settings.write_json());
    account.tax_residence_encrypted = seal(account, "profile/tax-residence", "DE");
    account.brokers_body = R"([{"id":"b1","revision":2,"display_name_encrypted":")" +
                           seal(account, "brokers/b1/display_name", "Broker One") +
                           R"(","base_currency":"EUR","treatments":[]}])";
    account.portfolio.groups = {{"g1", seal(account, "portfolio/groups/g1/name", "Core"), 1, 1}};
    portfolio::WireInstrument& vwce = account.portfolio.instruments.front();
    vwce.details_revision = 1;
    vwce.issuer_country = "IE";
    portfolio::WireInstrument apple;
    apple.id = "i2";
    apple.listing = portfolio::Listing{"AAPL", "NASDAQ", format::Currency::USD};
    apple.asset_type = "share";
    apple.preferred_price = "last_trade";
    apple.details_revision = 1;
    apple.holdings_count = 1;
    apple.issuer_country = "US";
    account.portfolio.instruments.push_back(apple);
    portfolio::WirePortfolioHolding& h1 = account.portfolio.holdings.front();
    h1.group_id = "g1";
    h1.ledger_revision = 2;
    h1.details_revision = 1;
    h1.transactions = {bought(account, "t1", "2024-01-02", "10", "100"),
                       bought(account, "t2", "2024-06-03", "5", "120")};
    portfolio::WirePortfolioHolding h2;
    h2.id = "h2";
    h2.broker_id = "b1";
    h2.instrument_id = "i2";
    h2.details_revision = 1;
    account.portfolio.holdings.push_back(h2);
    return account;
}

struct PortfolioStandIn::State {
    mutable std::mutex mutex;
    portfolio::WirePortfolio portfolio;
    std::size_t writes = 0;

    portfolio::WirePortfolioHolding* holding(const std::string& id) {
        for (portfolio::WirePortfolioHolding& holding : portfolio.holdings) {
            if (holding.id == id) return &holding;
        }
        return nullptr;
    }
};

PortfolioStandIn::PortfolioStandIn(HttpsTestServer& http, FakeAccount account)
    : http_(http), state_(std::make_shared<State>()) {
    state_->portfolio = std::move(account.portfolio);
    http_.route("GET", "/api/v1/portfolio", [state = state_](const LoggedRequest&) {
        std::lock_guard lock(state->mutex);
        return json_response(200, portfolio::wire_portfolio_record().write_json(state->portfolio));
    });
}

void PortfolioStandIn::accept_trade(const std::string& holding_id, const std::string& trade_id, bool sale) {
    const std::string path = "/api/v1/portfolio/holdings/" + holding_id + (sale ? "/sales/" : "/purchases/") + trade_id;
    auto answer = [state = state_, holding_id, trade_id, sale](const LoggedRequest& request) {
        std::lock_guard lock(state->mutex);
        portfolio::WirePortfolioHolding* holding = state->holding(holding_id);
        json::JsonResult<json::Value> body = json::read_body_value(request.body);
        if (!holding || !body || !body->as_object()) return json_response(404, R"({"error":"not found"})");
        const json::Object& fields = *body->as_object();
        const json::Value* ledger = fields.find("ledger_revision");
        if (!ledger || json::to_compact(*ledger) != std::to_string(holding->ledger_revision)) {
            return json_response(409, R"({"error":"This holding changed."})");
        }
        std::vector<portfolio::WireTrade>& trades = holding->transactions;
        auto stored = std::find_if(trades.begin(), trades.end(),
                                   [&](const portfolio::WireTrade& trade) { return trade.id == trade_id; });
        ++state->writes;
        ++holding->ledger_revision;
        if (request.method == "DELETE") {
            if (stored != trades.end()) trades.erase(stored);
            return json_response(200, "{}");
        }
        json::Object kept;
        kept.insert("id", json::Value(trade_id));
        kept.insert("type", json::Value(std::string(sale ? "sell" : "buy")));
        for (const auto& member : fields) {
            if (member.key == "account_id" || member.key == "ledger_revision" || member.key == "listing_currency" ||
                member.key == "revision") {
                continue;
            }
            kept.insert(member.key, member.value);
        }
        const std::uint64_t revision = stored != trades.end() ? stored->revision + 1 : 1;
        kept.insert("revision", json::Value(revision));
        json::JsonResult<portfolio::WireTrade> trade =
            portfolio::wire_trade_record().read_json(json::to_compact(json::Value(std::move(kept))));
        if (!trade) return json_response(422, R"({"error":"unreadable trade"})");
        if (stored != trades.end()) {
            *stored = std::move(*trade);
        } else {
            trades.push_back(std::move(*trade));
        }
        return json_response(200, "{}");
    };
    http_.route("PUT", path, answer);
    http_.route("DELETE", path, answer);
}

portfolio::WirePortfolio PortfolioStandIn::stored() const {
    std::lock_guard lock(state_->mutex);
    return state_->portfolio;
}

std::size_t PortfolioStandIn::writes() const {
    std::lock_guard lock(state_->mutex);
    return state_->writes;
}

}  // namespace norvex::testing
