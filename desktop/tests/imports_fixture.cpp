/*
 * Supplies the imports page tests with matching data and a harness to drive the page.
 * imports_account holds one purchase already recorded, the two proposals refer to the same ids,
 * and context_body describes the same portfolio as the server's JSON. serve_imports seals the
 * proposals with the account's key and puts all of it on the fake server, so it belongs before the
 * page fetches anything. The harness then opens the page and clicks through it, scrolling to what
 * is out of view.
 */
#include "imports_fixture.h"

#include <utility>

#include "imports/drafts.h"
#include "json/value.h"
#include "json/writer.h"
#include "main/listeners.h"
#include "pages/imports/imports_page.h"
#include "shell/shell_actions.h"

namespace norvex::testing {

namespace {

// Pads with spaces to 40 characters, so "10" and "100" have the same length when they are sealed.
// The max keeps a longer text whole, since resize would otherwise cut it.
std::string amount(std::string text) {
    text.resize(std::max<std::size_t>(text.size(), 40), ' ');
    return text;
}

// Held as strings so that the sealing paths below can be joined with +. The account, the proposals
// and the context all use these ids, which is what makes them describe the same records.
const std::string BROKER(IMP_BROKER);
const std::string INSTRUMENT(IMP_INSTRUMENT);
const std::string GROUP(IMP_GROUP);
const std::string HOLDING(IMP_HOLDING);
const std::string RECORDED(IMP_RECORDED);

portfolio::WireTrade recorded_trade(const FakeAccount& account) {
    // Each amount is sealed under its own path, built from the trade's id and the field's name.
    // context_body seals the same trade under the same paths, so the two must change together.
    const std::string prefix = "portfolio/purchases/" + RECORDED + "/";
    portfolio::WireTrade trade;
    trade.id = RECORDED;
    trade.type = portfolio::TradeType::Buy;
    trade.revision = 1;
    // The date, 10 units, price 100 and commission 1 are repeated by tx_dup in proposal_a;
    // changing one side alone ends the match.
    trade.traded_on = "2025-01-15";
    trade.units_encrypted = seal(account, prefix + "units", amount("10"));
    trade.unit_price_encrypted = seal(account, prefix + "unit_price", amount("100"));
    trade.commission_encrypted = seal(account, prefix + "commission", amount("1"));
    return trade;
}

// Builds one proposed trade. The commission is fixed at 1, and the source row is made from the
// ref: "tx_dup" gives "Trades row tx_dup".
imports::ImportTransaction row(std::string ref, std::string position, portfolio::TradeType type, std::string date,
                               std::string units, std::string price) {
    imports::ImportTransaction t;
    t.ref = std::move(ref);
    t.position_ref = std::move(position);
    t.source_row = "Trades row " + t.ref;
    t.type = type;
    t.traded_on = std::move(date);
    t.units = std::move(units);
    t.unit_price = std::move(price);
    t.commission = "1";
    return t;
}

}  // namespace

// An account with a key, one group, one instrument and one holding with a single purchase. The key
// has to be there first, because the group's name and the trade's amounts are sealed with it.
FakeAccount imports_account() {
    FakeAccount account = account_with_key();
    account.has_pending_imports = true;
    portfolio::WirePortfolioGroup group;
    group.id = GROUP;
    group.name_encrypted = seal(account, "portfolio/groups/" + GROUP + "/name", "Core");
    group.revision = 1;
    group.sort_order = 1;
    account.portfolio.groups = {group};
    portfolio::WireInstrument instrument;
    instrument.id = INSTRUMENT;
    instrument.listing = portfolio::Listing{"VWCE", "XETR", format::Currency::EUR};
    instrument.asset_type = "ETF";
    instrument.preferred_price = "last_trade";
    instrument.income_country = "IE";
    // Agrees with the single holding added below.
    instrument.holdings_count = 1;
    account.portfolio.instruments = {instrument};
    portfolio::WirePortfolioHolding holding;
    holding.id = HOLDING;
    holding.broker_id = BROKER;
    holding.group_id = GROUP;
    holding.instrument_id = INSTRUMENT;
    holding.ledger_revision = 1;
    holding.transactions = {recorded_trade(account)};
    account.portfolio.holdings = {holding};
    return account;
}

// The fuller proposal, mixing records the account already has with new ones. A ref is a name used
// inside the proposal to link its parts; an id points at a record that exists.
imports::ImportProposal proposal_a() {
    imports::ImportProposal proposal;
    proposal.source.name = "Broker statement 2025";
    imports::ImportBroker known;
    // A known broker is given by id alone, while the new one below has no id and brings its name,
    // account name and currency.
    known.ref = "brk";
    known.id = BROKER;
    imports::ImportBroker fresh;
    fresh.ref = "newbrk";
    fresh.name = "New Broker";
    fresh.account_name = "N-1";
    fresh.base_currency = "USD";
    proposal.brokers = {known, fresh};
    imports::ImportGroup core;
    core.ref = "grp";
    core.id = GROUP;
    proposal.groups = {core};
    // The existing position names its instrument by id. The new one carries a full description of
    // the instrument instead, and has no group.
    imports::ImportPosition existing;
    existing.ref = "pos_vwce";
    existing.broker_ref = "brk";
    existing.group_ref = "grp";
    existing.instrument_id = INSTRUMENT;
    imports::ImportPosition created;
    created.ref = "pos_new";
    created.broker_ref = "newbrk";
    imports::ImportInstrument share;
    share.ticker = "NEWT";
    share.exchange = "NASDAQ";
    share.currency = "USD";
    share.asset_type = "share";
    share.issuer_country = "US";
    share.name = "New Tech Inc";
    created.instrument = share;
    proposal.positions = {existing, created};
    // Three situations in one list: tx_dup repeats the recorded purchase, tx_more is a further
    // purchase of the same holding, and tx_newt belongs to the new position at the new broker.
    proposal.transactions = {row("tx_dup", "pos_vwce", portfolio::TradeType::Buy, "2025-01-15", "10", "100"),
                             row("tx_more", "pos_vwce", portfolio::TradeType::Buy, "2025-03-03", "5", "110"),
                             row("tx_newt", "pos_new", portfolio::TradeType::Buy, "2025-02-03", "3", "50")};
    // An event the proposal could not turn into a trade, listed with its source row and the
    // reason.
    imports::ImportUnprocessed dividend;
    dividend.source_row = "Dividends row 2";
    dividend.event_type = "dividend";
    dividend.reason = "Dividends are recorded separately on the holding page.";
    proposal.unprocessed = {dividend};
    return proposal;
}

// Cuts proposal_a down to known records and one new purchase. The entries are picked by position,
// so reordering them in proposal_a changes what this returns.
imports::ImportProposal proposal_b() {
    imports::ImportProposal proposal = proposal_a();
    proposal.source.name = "Assistant proposal";
    // The braces copy the element before the assignment replaces the vector it came from.
    proposal.brokers = {proposal.brokers[0]};
    proposal.positions = {proposal.positions[0]};
    // Index 1 is tx_more. It needs pos_vwce, which needs brk and grp, and all of these are kept,
    // so each ref still leads somewhere.
    proposal.transactions = {proposal.transactions[1]};
    proposal.unprocessed.clear();
    return proposal;
}

// Writes the account's portfolio as one complete page of context. Names, amounts and the tax
// residence are sealed with the given account's key, so the body belongs with that account and no
// other.
std::string context_body(const FakeAccount& account) {
    auto sealed = [&](std::string path, std::string text) { return seal(account, path, text); };
    json::Object broker;
    broker.insert("id", BROKER);
    broker.insert("revision", 2);
    broker.insert("display_name_encrypted", sealed("brokers/" + BROKER + "/display_name", "Main broker"));
    broker.insert("legal_entity", "Main Broker Ltd");
    broker.insert("entity_country", "IE");
    broker.insert("base_currency", "EUR");
    broker.insert("treatments", json::Array{});
    json::Object group;
    group.insert("id", GROUP);
    group.insert("name_encrypted", sealed("portfolio/groups/" + GROUP + "/name", "Core"));
    group.insert("revision", 1);
    group.insert("sort_order", 1);
    json::Object listing;
    listing.insert("ticker", "VWCE");
    listing.insert("exchange", "XETR");
    listing.insert("currency", "EUR");
    json::Object instrument;
    instrument.insert("id", INSTRUMENT);
    instrument.insert("listing", std::move(listing));
    instrument.insert("asset_type", "ETF");
    instrument.insert("preferred_price", "last_trade");
    instrument.insert("income_country", "IE");
    instrument.insert("details_revision", 1);
    instrument.insert("name_encrypted", sealed("portfolio/instruments/" + INSTRUMENT + "/name", "Vanguard All-World"));
    json::Object holding;
    holding.insert("id", HOLDING);
    holding.insert("broker_id", BROKER);
    holding.insert("group_id", GROUP);
    holding.insert("instrument_id", INSTRUMENT);
    holding.insert("ledger_revision", 1);
    holding.insert("details_revision", 1);
    const std::string prefix = "portfolio/purchases/" + RECORDED + "/";
    json::Object trade;
    trade.insert("id", RECORDED);
    trade.insert("holding_id", HOLDING);
    trade.insert("type", "buy");
    trade.insert("revision", 1);
    trade.insert("traded_on", "2025-01-15");
    // Padded by amount just as in recorded_trade, so both places seal the same text for the same
    // field.
    trade.insert("units_encrypted", sealed(prefix + "units", amount("10")));
    trade.insert("unit_price_encrypted", sealed(prefix + "unit_price", amount("100")));
    trade.insert("commission_encrypted", sealed(prefix + "commission", amount("1")));
    json::Object scope;
    scope.insert("broker_id", nullptr);
    scope.insert("holding_id", nullptr);
    json::Object pagination;
    pagination.insert("offset", 0);
    // One broker, one group, one instrument, one holding and one trade make 5. Adding a record to
    // the page means raising both counts.
    pagination.insert("total", 5);
    pagination.insert("returned", 5);
    json::Object profile;
    profile.insert("tax_residence_encrypted", sealed("profile/tax-residence", "RO"));
    profile.insert("tax_settings_encrypted", nullptr);
    json::Object page;
    page.insert("schema_version", 2);
    page.insert("area", "portfolio");
    page.insert("detail", "full");
    page.insert("scope", std::move(scope));
    page.insert("history_complete", true);
    page.insert("account_id", static_cast<std::int64_t>(account.id));
    // Made from the same account as the sealed fields, so the check and the data go with one key.
    page.insert("personal_key_check", key_check(account));
    page.insert("snapshot_revision", "s1");
    page.insert("financial_revision", "f1");
    // No cursor, together with complete set to true, marks this as the whole answer with no page
    // to follow.
    page.insert("next_cursor", nullptr);
    page.insert("complete", true);
    page.insert("pagination", std::move(pagination));
    // The parts are moved in, which leaves the local objects without their contents, so each has
    // to be finished before this point.
    page.insert("brokers", json::Array{json::Value(std::move(broker))});
    page.insert("groups", json::Array{json::Value(std::move(group))});
    page.insert("instruments", json::Array{json::Value(std::move(instrument))});
    page.insert("holdings", json::Array{json::Value(std::move(holding))});
    page.insert("transactions", json::Array{json::Value(std::move(trade))});
    page.insert("dividends", json::Array{});
    page.insert("profile", std::move(profile));
    return json::to_compact(json::Value(std::move(page)));
}

std::string pending_body(const FakeAccount& account, std::string_view id, std::string_view state,
                         const imports::ImportProposal* proposal, std::string extra, std::uint64_t mapping_revision) {
    // The JSON is joined by hand and nothing is escaped, so the id and state must not hold quotes
    // or backslashes. The extra text has to start with its own comma, as in ,"connection_id":"c1".
    std::string body = R"({"id":")" + std::string(id) + R"(","state":")" + std::string(state) +
                       R"(","draft_revision":1,"draft_hash":"h1","mapping_revision":)" +
                       std::to_string(mapping_revision) + ",";
    // Without a proposal the body has no payload field, which is how the entries of the list are
    // served.
    if (proposal) {
        // Sealed for this id and revision 1, the same as the draft_revision written above; the two
        // have to agree.
        auto draft = imports::encrypt_import_proposal(account.key, account.id, id, 1, *proposal);
        if (!draft) {
            // A proposal that does not pass the check fails the test here and names the import,
            // and the empty object keeps the returned body valid JSON.
            ADD_FAILURE() << "the proposal of " << id << " does not check: " << draft.error();
            return "{}";
        }
        body += R"("payload_encrypted":")" + *draft + R"(",)";
    }
    // The day depends on the id: the import starting with aaaaaaaa gets 2026-12-01 and any other
    // 2026-12-02, so the two differ in age.
    return body + R"("expires_at":"2027-01-01T00:00:00Z","created_at":"2026-12-0)" +
           std::string(id == "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa" ? "1" : "2") + R"(T10:00:00Z")" + extra + "}";
}

// Unlocks the view and no more; the import bodies come from serve_imports.
void ImportsHarness::SetUp() { unlock(); }

// Puts the list, both single imports and the context on the fake server. All are made from one
// copy of the account, so they share its key and id.
void ImportsHarness::serve_imports() {
    const FakeAccount account = server_.account();
    const imports::ImportProposal a = proposal_a();
    const imports::ImportProposal b = proposal_b();
    // The list entries carry no payload; the sealed proposal comes with the single import's own
    // route. Both bodies of the second import name connection c1, and the first import names none.
    list_body =
        R"({"imports":[)" + pending_body(account, "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa", "mapping", nullptr) + "," +
        pending_body(account, "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb", "mapping", nullptr, R"(,"connection_id":"c1")") +
        R"(],"next_cursor":null})";
    serve("/api/v1/imports", list_body);
    serve("/api/v1/imports/aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa",
          pending_body(account, "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa", "mapping", &a));
    serve("/api/v1/imports/bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb",
          pending_body(account, "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb", "mapping", &b, R"(,"connection_id":"c1")"));
    serve("/api/v1/context", context_body(account));
}

// Scrolls the page until the element lies whole between 0 and 860. An element already in view is
// left where it is.
void ImportsHarness::reach(std::string_view id) {
    // One scroll may fall short, for instance at the end of the page, so the position is measured
    // again each time. The limit of four keeps an element that cannot be brought into view from
    // looping forever.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ui::testing::ElementRef element = ui::testing::find(window(), id);
        // An element that is not drawn is no failure here; the caller's own step has to deal with
        // it.
        if (!element) return;
        const ui::Bounds rect = element.rect();
        if (rect.y >= 0 && rect.y + rect.height <= 860) return;
        // Aims to put the element's top at 120: from 1500 it scrolls down by 1380, and from -200
        // it scrolls up by 320.
        ASSERT_TRUE(ui::testing::wheel(window(), "imports-page", 0, rect.y - 120));
        ASSERT_TRUE(t_.run_until_idle());
        // Draws again so that the next round measures the position after the scroll.
        window().draw();
    }
}

void ImportsHarness::click(std::string_view id) {
    reach(id);
    // Named with its class because this click hides the base one; a plain click(id) would call
    // itself without end.
    ViewHarness::click(id);
}

void ImportsHarness::open_imports_page() {
    click("user-menu-trigger");
    click("menu-imports");
}

// The path must match in full, so counting /api/v1/imports leaves out requests for a single import
// below it.
std::size_t ImportsHarness::requests_to(std::string_view method, std::string_view path) {
    std::size_t count = 0;
    for (const LoggedRequest& request : server_.http().requests())
        count += request.method == method && request.path == path;
    return count;
}

const ImportsPage& ImportsHarness::page() { return *view().imports_page; }

void ImportsHarness::set_locale(Locale locale) {
    act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
}

}  // namespace norvex::testing
