/*
 * Builds the sealed account the portfolio dialogs are tested on and answers their requests from
 * memory. The constructor serves the portfolio, and each accept call adds routes for further
 * paths, so it has to come before the dialog sends its request. All handlers work on one shared
 * State under its mutex, which is how a write shows up in the next load. Encrypted fields are
 * stored as they arrive; nothing here opens them.
 */
#include "portfolio_dialogs_fixture.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "json/body.h"
#include "json/writer.h"
#include "planning/income_wire.h"
#include "tax/tax.h"

namespace norvex::testing {

namespace {

// Pads with spaces to 40 characters: "10" gets 38 of them. Taking the larger size keeps a longer
// text from being cut.
std::string amount_text(std::string text) {
    text.resize(std::max<std::size_t>(text.size(), 40), ' ');
    return text;
}

portfolio::WireTrade bought(const FakeAccount& account, std::string id, std::string date, std::string units,
                            std::string price) {
    // Each amount is sealed under a path naming its trade and field, for example
    // portfolio/purchases/t1/units, so the three never share a label.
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

// Extends the base account in place, which must already have an instrument and a holding because
// front() is used on both lists.
FakeAccount dialogs_account() {
    FakeAccount account = account_with_data();
    tax::TaxSettings settings;
    // The single period starts in 2020, ahead of the first purchase in 2024, so both recorded
    // trades fall within it.
    settings.periods = {tax::Residence{"2020-01-01", "DE", format::Currency::EUR, "25", "25"}};
    account.tax_settings_encrypted = seal(account, "settings/tax", settings.write_json());
    account.tax_residence_encrypted = seal(account, "profile/tax-residence", "DE");
    // The sealed name is pasted between the quotes as it is, so it must not contain characters
    // that JSON would escape.
    account.brokers_body = R"([{"id":"b1","revision":2,"display_name_encrypted":")" +
                           seal(account, "brokers/b1/display_name", "Broker One") +
                           R"(","base_currency":"EUR","treatments":[]}])";
    account.portfolio.groups = {{"g1", seal(account, "portfolio/groups/g1/name", "Core"), 1, 1},
                                {"g2", seal(account, "portfolio/groups/g2/name", "Income"), 1, 2}};
    // This reference points into the instruments vector, so it is used only before the push_back
    // below, which may move the elements.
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
    // The first trade write to this holding must send ledger revision 2; once accepted, the next
    // must send 3.
    h1.ledger_revision = 2;
    h1.details_revision = 1;
    // Together 15 units for 10 × 100 + 5 × 120 = 1600, so a sale of 12 is covered and one of 40 is
    // not.
    h1.transactions = {bought(account, "t1", "2024-01-02", "10", "100"),
                       bought(account, "t2", "2024-06-03", "5", "120")};
    portfolio::WirePortfolioHolding h2;
    h2.id = "h2";
    h2.broker_id = "b1";
    // Must match the id of the instrument added above, whose holdings_count of 1 stands for this
    // holding.
    h2.instrument_id = "i2";
    h2.group_id = "g2";
    h2.details_revision = 1;
    account.portfolio.holdings.push_back(h2);
    return account;
}

struct PortfolioStandIn::State {
    mutable std::mutex mutex;
    portfolio::WirePortfolio portfolio;
    // The income entries saved here, answered for every year.
    income::WireIncomeResponse income;
    // Goes up for saves and deletions alike, while loads leave it unchanged.
    std::size_t writes = 0;

    // Call with the mutex held: it takes no lock itself, and std::mutex cannot be locked twice by
    // one thread. The pointer is good only until the holdings list changes; an unknown id gives
    // nullptr.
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
    // Writes the JSON anew for each request, so a load shows every change made up to then.
    http_.route("GET", "/api/v1/portfolio", [state = state_](const LoggedRequest&) {
        std::lock_guard lock(state->mutex);
        return json_response(200, portfolio::wire_portfolio_record().write_json(state->portfolio));
    });
}

// One handler serves both methods and checks in order: an unknown holding or a body that is no
// object gives 404, an outdated ledger revision 409, an unreadable trade 422.
void PortfolioStandIn::accept_trade(const std::string& holding_id, const std::string& trade_id, bool sale) {
    // For h1, t1 and no sale this ends in /holdings/h1/purchases/t1.
    const std::string path = "/api/v1/portfolio/holdings/" + holding_id + (sale ? "/sales/" : "/purchases/") + trade_id;
    auto answer = [state = state_, holding_id, trade_id, sale](const LoggedRequest& request) {
        std::lock_guard lock(state->mutex);
        portfolio::WirePortfolioHolding* holding = state->holding(holding_id);
        json::JsonResult<json::Value> body = json::read_body_value(request.body);
        // Applies to DELETE too, which must send a JSON object because the ledger revision is read
        // from it.
        if (!holding || !body || !body->as_object()) return json_response(404, R"({"error":"not found"})");
        const json::Object& fields = *body->as_object();
        const json::Value* ledger = fields.find("ledger_revision");
        // Compares JSON text, so the number 2 matches a stored 2, while the string "2" keeps its
        // quotes and does not.
        if (!ledger || json::to_compact(*ledger) != std::to_string(holding->ledger_revision)) {
            return json_response(409, R"({"error":"This holding changed."})");
        }
        std::vector<portfolio::WireTrade>& trades = holding->transactions;
        auto stored = std::find_if(trades.begin(), trades.end(),
                                   [&](const portfolio::WireTrade& trade) { return trade.id == trade_id; });
        ++state->writes;
        // Raised on deletions as well, so a second write still carrying the old revision is
        // answered with 409.
        ++holding->ledger_revision;
        if (request.method == "DELETE") {
            if (stored != trades.end()) trades.erase(stored);
            return json_response(200, "{}");
        }
        // Builds the stored form of the trade: id and type come from the route, the other members
        // from the request.
        json::Object kept;
        kept.insert("id", json::Value(trade_id));
        kept.insert("type", json::Value(std::string(sale ? "sell" : "buy")));
        for (const auto& member : fields) {
            // These belong to the request and not to the stored trade; the revision is left out
            // because it is set below.
            if (member.key == "account_id" || member.key == "ledger_revision" || member.key == "listing_currency" ||
                member.key == "revision") {
                continue;
            }
            kept.insert(member.key, member.value);
        }
        // A new trade starts at 1; saving t1, stored at 1, makes it 2.
        const std::uint64_t revision = stored != trades.end() ? stored->revision + 1 : 1;
        kept.insert("revision", json::Value(revision));
        json::JsonResult<portfolio::WireTrade> trade =
            portfolio::wire_trade_record().read_json(json::to_compact(json::Value(std::move(kept))));
        if (!trade) return json_response(422, R"({"error":"unreadable trade"})");
        // An edited trade keeps its place in the list, and a new one goes to the end.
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

namespace {

// Gives nullptr for a body that is no object as well as for a missing key, so callers can chain it
// into text_of without checks.
const json::Value* member(const json::Value& body, std::string_view key) {
    return body.as_object() ? body.as_object()->find(key) : nullptr;
}

// Cuts the quotes off the compact JSON: "EUR" becomes EUR, and the number 12 stays 12. Missing and
// null both become empty text.
std::string text_of(const json::Value* value) {
    if (!value || value->is_null()) return {};
    std::string compact = json::to_compact(*value);
    return compact.size() >= 2 && compact.front() == '"' ? compact.substr(1, compact.size() - 2) : compact;
}

}  // namespace

void PortfolioStandIn::accept_holding(const std::string& holding_id) {
    auto answer = [state = state_, holding_id](const LoggedRequest& request) {
        std::lock_guard lock(state->mutex);
        auto& holdings = state->portfolio.holdings;
        // Handled before the body is read, so unlike a trade's deletion this one needs no body.
        if (request.method == "DELETE") {
            std::erase_if(holdings, [&](const portfolio::WirePortfolioHolding& h) { return h.id == holding_id; });
            ++state->writes;
            return json_response(200, "{}");
        }
        json::JsonResult<json::Value> body = json::read_body_value(request.body);
        if (!body) return json_response(422, R"({"error":"unreadable"})");
        portfolio::WirePortfolioHolding holding;
        holding.id = holding_id;
        holding.broker_id = text_of(member(*body, "broker_id"));
        const std::string group = text_of(member(*body, "group_id"));
        // An empty or null group leaves group_id unset, which means the holding is ungrouped.
        if (!group.empty()) holding.group_id = group;
        holding.instrument_id = text_of(member(*body, "instrument_id"));
        holding.details_revision = 1;
        // Absent or null when the holding uses an instrument already stored; otherwise the
        // instrument is created along with it.
        const json::Value* fresh = member(*body, "new_instrument");
        if (fresh && !fresh->is_null()) {
            portfolio::WireInstrument instrument;
            // Uses the id the holding refers to, which links the two. It is copied here, before
            // the holding is moved into the list.
            instrument.id = holding.instrument_id;
            instrument.listing.ticker = text_of(member(*fresh, "ticker"));
            instrument.listing.exchange = text_of(member(*fresh, "exchange"));
            // Knows two currencies: anything other than USD is stored as EUR.
            instrument.listing.currency =
                text_of(member(*fresh, "currency")) == "USD" ? format::Currency::USD : format::Currency::EUR;
            instrument.asset_type = text_of(member(*fresh, "asset_type"));
            instrument.preferred_price = text_of(member(*fresh, "preferred_price"));
            const std::string issuer = text_of(member(*fresh, "issuer_country"));
            if (!issuer.empty()) instrument.issuer_country = issuer;
            instrument.name_encrypted = text_of(member(*fresh, "name_encrypted"));
            instrument.details_revision = 1;
            instrument.holdings_count = 1;
            state->portfolio.instruments.push_back(std::move(instrument));
        }
        holdings.push_back(std::move(holding));
        ++state->writes;
        return json_response(200, "{}");
    };
    http_.route("PUT", "/api/v1/portfolio/holdings/" + holding_id, answer);
    http_.route("DELETE", "/api/v1/portfolio/holdings/" + holding_id, answer);
}

// Adds routes for the groups stored at the time of the call; a group added afterwards gets none.
// The ids are copied first, so the lock is free again while routes are registered.
void PortfolioStandIn::accept_groups() {
    std::vector<std::string> ids;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& group : state_->portfolio.groups) ids.push_back(group.id);
    }
    for (const std::string& id : ids) {
        auto answer = [state = state_, id](const LoggedRequest& request) {
            std::lock_guard lock(state->mutex);
            auto& groups = state->portfolio.groups;
            auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.id == id; });
            if (group == groups.end()) return json_response(404, R"({"error":"not found"})");
            ++state->writes;
            if (request.method == "DELETE") {
                groups.erase(group);
                // Holdings of the deleted group stay and become ungrouped, so none points at a
                // group that no longer exists.
                for (auto& holding : state->portfolio.holdings) {
                    if (holding.group_id == id) holding.group_id.reset();
                }
                return json_response(200, "{}");
            }
            json::JsonResult<json::Value> body = json::read_body_value(request.body);
            if (!body) return json_response(422, R"({"error":"unreadable"})");
            group->name_encrypted = text_of(member(*body, "name_encrypted"));
            ++group->revision;
            return json_response(200, json::to_compact(*body));
        };
        http_.route("PATCH", "/api/v1/portfolio/groups/" + id, answer);
        http_.route("DELETE", "/api/v1/portfolio/groups/" + id, answer);
    }
    http_.route("PUT", "/api/v1/portfolio/groups/order", [state = state_](const LoggedRequest& request) {
        std::lock_guard lock(state->mutex);
        json::JsonResult<json::Value> body = json::read_body_value(request.body);
        const json::Value* rows = body ? member(*body, "groups") : nullptr;
        if (!rows || !rows->as_array()) return json_response(422, R"({"error":"unreadable"})");
        // A row's position becomes its group's order, counted from 1: sending g2, g1 gives g2
        // order 1 and g1 order 2.
        std::int64_t order = 1;
        for (const json::Value& row : *rows->as_array()) {
            const std::string id = text_of(member(row, "id"));
            for (auto& group : state->portfolio.groups) {
                if (group.id == id) group.sort_order = order;
            }
            ++order;
        }
        // Groups the request left out keep their old number, and the stable sort keeps equal
        // numbers in their previous sequence.
        std::stable_sort(state->portfolio.groups.begin(), state->portfolio.groups.end(),
                         [](const auto& a, const auto& b) { return a.sort_order < b.sort_order; });
        ++state->writes;
        return json_response(200, "{}");
    });
}

// A saved dividend is recorded twice, on its holding and among the income entries, so both the
// portfolio and the income load show it.
void PortfolioStandIn::accept_dividend(const std::string& entry_id) {
    http_.route("GET", "/api/v1/income", [state = state_](const LoggedRequest&) {
        std::lock_guard lock(state->mutex);
        return json_response(200, income::wire_income_response_record().write_json(state->income));
    });
    http_.route("PUT", "/api/v1/income/" + entry_id, [state = state_, entry_id](const LoggedRequest& request) {
        std::lock_guard lock(state->mutex);
        json::JsonResult<json::Value> body = json::read_body_value(request.body);
        if (!body) return json_response(422, R"({"error":"unreadable"})");
        // The holding comes from the body, since the path names only the entry.
        portfolio::WirePortfolioHolding* holding = state->holding(text_of(member(*body, "holding_id")));
        if (!holding) return json_response(404, R"({"error":"not found"})");
        portfolio::WireDividend dividend;
        dividend.id = entry_id;
        dividend.revision = 1;
        dividend.received_on = text_of(member(*body, "received_on"));
        const std::string currency = text_of(member(*body, "currency"));
        dividend.currency = currency == "USD" ? format::Currency::USD : format::Currency::EUR;
        dividend.amount_encrypted = text_of(member(*body, "amount_encrypted"));
        dividend.dividend_details_encrypted = text_of(member(*body, "dividend_details_encrypted"));
        // Goes to the front, so the dividend saved last is listed first.
        holding->dividends.insert(holding->dividends.begin(), std::move(dividend));
        ++state->writes;
        // The stored income entry, as the server answers a save.
        json::Object stored;
        stored.insert("id", json::Value(entry_id));
        stored.insert("revision", json::Value(std::uint64_t{1}));
        // Copies just these members and skips absent ones; the sealed dividend details stay with
        // the holding alone.
        for (std::string_view key : {"holding_id", "type", "classification", "currency", "received_on",
                                     "source_encrypted", "amount_encrypted"}) {
            if (const json::Value* value = member(*body, key)) stored.insert(std::string(key), *value);
        }
        const std::string answer = json::to_compact(json::Value(std::move(stored)));
        if (auto entry = income::wire_income_entry_record().read_json(answer)) state->income.entries.push_back(*entry);
        return json_response(200, answer);
    });
}

// Returns a copy made under the lock, so a test can inspect it while handlers go on changing the
// original.
portfolio::WirePortfolio PortfolioStandIn::stored() const {
    std::lock_guard lock(state_->mutex);
    return state_->portfolio;
}

std::size_t PortfolioStandIn::writes() const {
    std::lock_guard lock(state_->mutex);
    return state_->writes;
}

}  // namespace norvex::testing
