// The stand-in's portfolio requests: the portfolio and the brokers, groups,
// holdings with their instruments, trades, prices, price feeds and price
// history. Dividends are income entries (planning routes).

#include <algorithm>

#include "json/currency.h"
#include "json/reader.h"
#include "json/writer.h"
#include "market/providers.h"
#include "support/fake_server_state.h"

namespace norvex::testing {

namespace {

using State = FakeNorvexServer::State;
using portfolio::WireInstrument;
using portfolio::WirePortfolioHolding;

// Returns the first record with the id, or end(), which callers must test for. The iterator points
// into the list, so adding to or erasing from that vector can make it useless.
template <class List, class Id>
auto find_id(List& list, const Id& id) {
    return std::find_if(list.begin(), list.end(), [&](const auto& record) { return record.id == id; });
}

// Returns a copy decoded from the account's JSON text; a change to it counts only once
// keep_brokers writes it back. Text that is no array gives an empty list, and rows that do not
// read as a broker are left out.
std::vector<portfolio::WireBroker> stored_brokers(const FakeAccount& account) {
    std::vector<portfolio::WireBroker> brokers;
    auto parsed = json::parse(account.brokers_body);
    if (!parsed || !parsed->as_array()) return brokers;
    for (const json::Value& value : *parsed->as_array()) {
        if (auto broker = portfolio::wire_broker_record().from_json_value(value)) brokers.push_back(*broker);
    }
    return brokers;
}

// Writes the whole list back as text, because the brokers request sends that text as it stands.
void keep_brokers(FakeAccount& account, const std::vector<portfolio::WireBroker>& brokers) {
    json::Array list;
    for (const portfolio::WireBroker& broker : brokers)
        list.push_back(portfolio::wire_broker_record().to_value(broker));
    account.brokers_body = json::to_compact(json::Value(std::move(list)));
}

// The same PUT creates and changes a broker. All work is done on the copy from stored_brokers, so
// a refusal on the way leaves the account as it was.
CannedResponse save_broker(State& state, const LoggedRequest& request, const Segments& ids) {
    std::optional<json::Object> body = body_object(request);
    if (!body) return invalid_answer("display_name_encrypted", "The display name field is required.");
    std::vector<portfolio::WireBroker> brokers = stored_brokers(state.account);
    auto stored = find_id(brokers, ids[0]);
    // An unknown broker counts as revision 0: a new one is sent with 0 or none and becomes 1,
    // while one stored at 2 must be sent with 2 and becomes 3.
    const std::uint64_t revision = stored == brokers.end() ? 0 : stored->revision;
    if (unsigned_member(*body, "revision").value_or(0) != revision) return conflict_answer();
    std::vector<portfolio::WireBrokerTreatment> treatments;
    // Treatments pile up over the saves: the earlier ones are carried along and the one in this
    // request, if there is one, is added at the end.
    if (stored != brokers.end()) treatments = stored->treatments;
    if (const json::Value* treatment = body->find("treatment"); treatment && treatment->as_object()) {
        // A treatment is recorded with the broker's revision of the save
        // that brings it: the program seals its note under that number.
        json::Object record = *treatment->as_object();
        record.insert("revision", json::Value(revision + 1));
        // Only the first ten characters are kept, the length of a date such as 2024-05-06.
        record.insert("recorded_on", json::Value(server_timestamp().substr(0, 10)));
        if (auto read = read_stored(portfolio::wire_broker_treatment_record(), std::move(record))) {
            treatments.push_back(*read);
        }
    }
    // These two members belong to the request and not to the broker record, so they are taken out
    // before the record is read. The treatment has been handled above by then.
    body->erase("treatment");
    body->erase("profile_residence");
    body->insert("id", json::Value(ids[0]));
    body->insert("revision", json::Value(revision + 1));
    std::optional<portfolio::WireBroker> broker = read_stored(portfolio::wire_broker_record(), std::move(*body));
    if (!broker) return invalid_answer("display_name_encrypted", "The broker is not valid.");
    // The list gathered above replaces whatever the record was read with; without this a change of
    // name would lose the recorded treatments.
    broker->treatments = std::move(treatments);
    if (stored == brokers.end()) {
        brokers.push_back(*broker);
    } else {
        *stored = *broker;
    }
    // Up to this call only the local copy has changed.
    keep_brokers(state.account, brokers);
    return record_answer(portfolio::wire_broker_record(), *broker);
}

// PUT creates a group and PATCH renames one, so an id already stored is a conflict for the first
// and a missing one a 404 for the second.
CannedResponse save_group(State& state, const LoggedRequest& request, const Segments& ids) {
    const std::optional<json::Object> body = body_object(request);
    const std::string* name = body ? string_member(*body, "name_encrypted") : nullptr;
    if (!name) return invalid_answer("name_encrypted", "The name field is required.");
    auto& groups = state.account.portfolio.groups;
    auto stored = find_id(groups, ids[0]);
    if (request.method == "PUT") {
        if (stored != groups.end()) return conflict_answer();
        // A new group goes last, one above the highest place in use: after places 1, 2 and 5 it
        // gets 6, and the first group gets 1. A group without a place counts as 0.
        std::int64_t last = 0;
        for (const auto& group : groups) last = std::max(last, group.sort_order.value_or(0));
        groups.push_back({ids[0], *name, 1, last + 1});
        return record_answer(portfolio::wire_portfolio_group_record(), groups.back());
    }
    if (stored == groups.end()) return not_found_answer();
    // The name pointer is set only when there is a body, so the body can be read here without
    // another check.
    if (unsigned_member(*body, "revision") != stored->revision) return conflict_answer();
    stored->name_encrypted = *name;
    ++stored->revision;
    return record_answer(portfolio::wire_portfolio_group_record(), *stored);
}

// The group goes; its holdings stay, ungrouped.
CannedResponse delete_group(State& state, const LoggedRequest& request, const Segments& ids) {
    auto& groups = state.account.portfolio.groups;
    auto stored = find_id(groups, ids[0]);
    if (stored == groups.end()) return not_found_answer();
    const std::optional<json::Object> body = body_object(request);
    if (!body || unsigned_member(*body, "revision") != stored->revision) return conflict_answer();
    groups.erase(stored);
    for (WirePortfolioHolding& holding : state.account.portfolio.holdings) {
        // Ungrouping changes the holding's details, so its revision goes up as well. An edit based
        // on the state before the group was deleted is then refused by edit_holding.
        if (holding.group_id == ids[0]) {
            holding.group_id.reset();
            ++holding.details_revision;
        }
    }
    return json_answer(204, "");
}

// Goes over the rows twice: the first pass only checks, the second writes. One stale or unknown
// group thus refuses the request before any place has changed.
CannedResponse order_groups(State& state, const LoggedRequest& request, const Segments&) {
    const std::optional<json::Object> body = body_object(request);
    const json::Value* rows = body ? body->find("groups") : nullptr;
    if (!rows || !rows->as_array()) return invalid_answer("groups", "The groups field is required.");
    auto& groups = state.account.portfolio.groups;
    for (const json::Value& row : *rows->as_array()) {
        const json::Object* object = row.as_object();
        const std::string* id = object ? string_member(*object, "id") : nullptr;
        auto stored = id ? find_id(groups, *id) : groups.end();
        // A row that is no object or has no id ends as end(), and that test comes first, so object
        // is read only when it is there.
        if (stored == groups.end() || unsigned_member(*object, "revision") != stored->revision) {
            return conflict_answer();
        }
    }
    std::int64_t place = 1;
    for (const json::Value& row : *rows->as_array()) {
        // The first pass found an id and a stored group for every row, which is why nothing is
        // tested again here. Groups are sorted only after this loop.
        auto stored = find_id(groups, *string_member(*row.as_object(), "id"));
        stored->sort_order = place++;
        // Each group named goes up a revision, even one that keeps its place, so the client must
        // load the groups again before it changes one.
        ++stored->revision;
    }
    // Groups A, B, C at places 1, 2, 3 sent as C, A, B get C 1, A 2, B 3 and are stored in that
    // order. Groups with equal places keep their former order.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.sort_order.value_or(0) < b.sort_order.value_or(0); });
    return json_answer(204, "");
}

// Adds a holding to a listing already stored, or creates the listing with it. Every refusal comes
// before the first change, so a refused request leaves neither a listing nor a holding behind.
CannedResponse create_holding(State& state, const json::Object& body, const std::string& id) {
    portfolio::WirePortfolio& held = state.account.portfolio;
    if (find_id(held.holdings, id) != held.holdings.end()) return conflict_answer();
    const std::string* broker = string_member(body, "broker_id");
    const std::string* instrument_id = string_member(body, "instrument_id");
    if (!broker || !instrument_id) return invalid_answer("broker_id", "The broker field is required.");
    // May be end() here; the branches below settle it. A new listing needs an id that is free, and
    // without one the id must already be stored.
    auto instrument = find_id(held.instruments, *instrument_id);
    if (const json::Value* fresh = body.find("new_instrument"); fresh && fresh->as_object()) {
        if (instrument != held.instruments.end()) return conflict_answer();
        const json::Object& given = *fresh->as_object();
        WireInstrument made;
        made.id = *instrument_id;
        // The members of the listing lie directly in the new_instrument object, beside the other
        // details, so the whole object is read as a listing.
        auto listing = portfolio::listing_record().from_json_value(json::Value(given));
        if (!listing) return invalid_answer("ticker", "The listing is not valid.");
        made.listing = *listing;
        made.asset_type = optional_text(given, "asset_type").value_or("");
        // A listing that names no preferred price uses "last_trade"; a missing asset type becomes
        // an empty text, and the members below simply stay unset.
        made.preferred_price = optional_text(given, "preferred_price").value_or("last_trade");
        made.isin = optional_text(given, "isin");
        made.issuer_country = optional_text(given, "issuer_country");
        made.income_country = optional_text(given, "income_country");
        made.name_encrypted = optional_text(given, "name_encrypted");
        made.details_revision = 1;
        held.instruments.push_back(std::move(made));
        // Adding to the vector can move its elements, so the iterator found earlier must not be
        // used; the new listing is the last element.
        instrument = held.instruments.end() - 1;
    } else if (instrument == held.instruments.end()) {
        return not_found_answer();
    } else if (auto country = optional_text(body, "instrument_income_country")) {
        // The country is kept with the listing and not with the holding, so it changes for every
        // holding of that listing. The listing's revision goes up so that edits based on the old
        // state are refused.
        instrument->income_country = country;
        ++instrument->details_revision;
    }
    // The listing counts its holdings; delete_holding takes this one off again.
    ++instrument->holdings_count;
    WirePortfolioHolding holding;
    holding.id = id;
    holding.broker_id = *broker;
    holding.group_id = optional_text(body, "group_id");
    holding.instrument_id = *instrument_id;
    // The two revisions move apart from here: save_trade raises the ledger's, while edits and
    // ungrouping raise that of the details.
    holding.ledger_revision = 1;
    holding.details_revision = 1;
    held.holdings.push_back(std::move(holding));
    return json_answer(201, portfolio::wire_portfolio_holding_record().write_json(held.holdings.back()));
}

// One request changes the holding and the listing it belongs to, so it must name the current
// revision of both, and both go up. The changes to the listing show in its other holdings too.
CannedResponse edit_holding(State& state, const json::Object& body, WirePortfolioHolding& holding) {
    portfolio::WirePortfolio& held = state.account.portfolio;
    auto instrument = find_id(held.instruments, holding.instrument_id);
    // The test for a missing listing stands before the one that reads its revision, and a missing
    // listing is answered as a conflict.
    if (unsigned_member(body, "holding_revision") != holding.details_revision || instrument == held.instruments.end() ||
        unsigned_member(body, "instrument_revision") != instrument->details_revision) {
        return conflict_answer();
    }
    // The listing's members lie directly in the body. If they do not form a listing, the stored
    // one stays.
    if (auto listing = portfolio::listing_record().from_json_value(json::Value(body))) instrument->listing = *listing;
    // Absent members are treated in two ways. Preferred price, asset type and broker keep their
    // old value, while the ISIN, the countries, the name and the group are cleared, so a client
    // must send those again to keep them.
    instrument->preferred_price = optional_text(body, "preferred_price").value_or(instrument->preferred_price);
    instrument->asset_type = optional_text(body, "asset_type").value_or(instrument->asset_type);
    instrument->isin = optional_text(body, "isin");
    instrument->issuer_country = optional_text(body, "issuer_country");
    instrument->income_country = optional_text(body, "instrument_income_country");
    instrument->name_encrypted = optional_text(body, "name_encrypted");
    ++instrument->details_revision;
    holding.broker_id = optional_text(body, "broker_id").value_or(holding.broker_id);
    holding.group_id = optional_text(body, "group_id");
    ++holding.details_revision;
    return json_answer(200, portfolio::wire_portfolio_holding_record().write_json(holding));
}

// The holding must exist: save_holding has looked it up, and the iterator is used here without a
// test.
CannedResponse delete_holding(State& state, const json::Object& body, const std::string& id) {
    FakeAccount& account = state.account;
    portfolio::WirePortfolio& held = account.portfolio;
    auto holding = find_id(held.holdings, id);
    auto instrument = find_id(held.instruments, holding->instrument_id);
    // The ledger revision is asked for as well, so a holding is not deleted by a client that has
    // not seen its latest trade. The listing's revision counts only if the listing is stored.
    if (unsigned_member(body, "holding_revision") != holding->details_revision ||
        unsigned_member(body, "ledger_revision") != holding->ledger_revision ||
        (instrument != held.instruments.end() &&
         unsigned_member(body, "instrument_revision") != instrument->details_revision)) {
        return conflict_answer();
    }
    // A dividend is kept twice, in the holding and as an income entry with the same id. The
    // entries are removed from every year while the holding that names them still exists.
    for (const portfolio::WireDividend& dividend : holding->dividends) {
        for (auto& [year, response] : account.income) {
            std::erase_if(response.entries, [&](const auto& entry) { return entry.id == dividend.id; });
        }
    }
    // The listing stays even when its last holding goes; remove_listing deletes it. The test for 0
    // keeps the count from going below zero.
    if (instrument != held.instruments.end() && instrument->holdings_count > 0) --instrument->holdings_count;
    held.holdings.erase(holding);
    return json_answer(204, "");
}

// Sends the request on by method. PUT comes before the lookup because its id must not be stored
// yet; PATCH and DELETE need an existing holding, and DELETE is the one method left at the end.
CannedResponse save_holding(State& state, const LoggedRequest& request, const Segments& ids) {
    const std::optional<json::Object> body = body_object(request);
    if (!body) return invalid_answer("broker_id", "The broker field is required.");
    if (request.method == "PUT") return create_holding(state, *body, ids[0]);
    auto holding = find_id(state.account.portfolio.holdings, ids[0]);
    if (holding == state.account.portfolio.holdings.end()) return not_found_answer();
    if (request.method == "PATCH") return edit_holding(state, *body, *holding);
    return delete_holding(state, *body, ids[0]);
}

// Every trade change names the holding's ledger revision it was based on,
// and bumps it.
CannedResponse save_trade(State& state, const LoggedRequest& request, const Segments& ids) {
    std::optional<json::Object> body = body_object(request);
    auto holding = find_id(state.account.portfolio.holdings, ids[0]);
    if (holding == state.account.portfolio.holdings.end()) return not_found_answer();
    if (!body) return invalid_answer("units_encrypted", "The units field is required.");
    // Two revisions are checked: the ledger's, which must be sent, and the trade's own, where none
    // counts as 0. With the ledger at 4, a new trade is sent with 4 and 0; afterwards the trade is
    // at 1 and the ledger at 5.
    if (unsigned_member(*body, "ledger_revision") != holding->ledger_revision) return conflict_answer();
    auto& trades = holding->transactions;
    auto stored = find_id(trades, ids[2]);
    const std::uint64_t revision = stored == trades.end() ? 0 : stored->revision;
    if (unsigned_member(*body, "revision").value_or(0) != revision) return conflict_answer();
    if (request.method == "DELETE") {
        // An unknown trade counts as revision 0, so deleting it with 0 or no revision gets this
        // far and is a 404, while any other number is already a conflict above.
        if (stored == trades.end()) return not_found_answer();
        trades.erase(stored);
        ++holding->ledger_revision;
        return json_answer(204, "");
    }
    // Both members serve the request and are not part of a trade, so they are dropped before the
    // record is read.
    body->erase("ledger_revision");
    body->erase("listing_currency");
    body->insert("id", json::Value(ids[2]));
    // The path decides the type: "sales" gives a sell and "purchases" a buy. The route lets no
    // other word through.
    body->insert("type", json::Value(ids[1] == "sales" ? "sell" : "buy"));
    body->insert("revision", json::Value(revision + 1));
    std::optional<portfolio::WireTrade> trade = read_stored(portfolio::wire_trade_record(), std::move(*body));
    if (!trade) return invalid_answer("units_encrypted", "The trade is not valid.");
    if (stored == trades.end()) {
        trades.push_back(*trade);
    } else {
        *stored = *trade;
    }
    // Trades are kept by date and then by sequence, a missing sequence counting as 0; a new trade
    // equal in both stays behind the older one. Sorting moves the elements, so the answer is
    // written from trade and not through stored.
    std::stable_sort(trades.begin(), trades.end(), [](const auto& a, const auto& b) {
        return std::pair(a.traded_on, a.sequence.value_or(0)) < std::pair(b.traded_on, b.sequence.value_or(0));
    });
    ++holding->ledger_revision;
    return json_answer(200, portfolio::wire_trade_record().write_json(*trade));
}

// Deletes a listing no holding uses. The client must name both its revisions, so a change to the
// details or to the feed since it was read stops the deletion.
CannedResponse remove_listing(State& state, const LoggedRequest& request, const Segments& ids) {
    auto& instruments = state.account.portfolio.instruments;
    auto instrument = find_id(instruments, ids[0]);
    if (instrument == instruments.end()) return not_found_answer();
    const std::optional<json::Object> body = body_object(request);
    if (!body || unsigned_member(*body, "details_revision") != instrument->details_revision ||
        unsigned_member(*body, "price_feed_revision") != instrument->price_feed_revision) {
        return conflict_answer();
    }
    // The holdings themselves are searched; the listing's own count is not relied on.
    for (const WirePortfolioHolding& holding : state.account.portfolio.holdings) {
        if (holding.instrument_id == ids[0]) return message_answer(422, "This listing still has holdings.");
    }
    instruments.erase(instrument);
    // The prices are kept apart from the listing under its id, so they must be removed with it, or
    // a listing made later with that id would inherit them.
    state.account.price_history.erase(ids[0]);
    return json_answer(204, "");
}

// A request is stored whole or not at all: every row is checked first, and
// one row for a listing changed since it was read (its details or its feed)
// refuses the request with 409, as the server does.
CannedResponse save_prices(State& state, const LoggedRequest& request, const Segments&) {
    const std::optional<json::Object> body = body_object(request);
    const json::Value* quotes = body ? body->find("quotes") : nullptr;
    if (!quotes || !quotes->as_array()) return invalid_answer("quotes", "The quotes field is required.");
    auto& instruments = state.account.portfolio.instruments;
    for (const json::Value& quote : *quotes->as_array()) {
        const json::Object* object = quote.as_object();
        const std::string* id = object ? string_member(*object, "instrument_id") : nullptr;
        auto instrument = id ? find_id(instruments, *id) : instruments.end();
        if (instrument == instruments.end()) return not_found_answer();
        const std::optional<std::uint64_t> details = unsigned_member(*object, "details_revision");
        // A missing details revision is a faulty request and not a stale one, so it gets a
        // different answer. The feed revision may be left out and is compared only when it is
        // sent.
        if (!details) return invalid_answer("details_revision", "The details revision field is required.");
        const std::optional<std::uint64_t> feed = unsigned_member(*object, "price_feed_revision");
        if (*details != instrument->details_revision || (feed && *feed != instrument->price_feed_revision)) {
            return conflict_answer();
        }
    }
    price_history::SavedPrices saved;
    // Taken once, so all prices of a request carry the same time.
    saved.saved_at = server_timestamp();
    for (const json::Value& quote : *quotes->as_array()) {
        const json::Object* object = quote.as_object();
        const std::string* id = string_member(*object, "instrument_id");
        auto instrument = find_id(instruments, *id);
        auto& history = state.account.price_history[*id];
        price_history::PriceHistoryEntry entry;
        entry.id = 1;
        // Ids run across all listings: the new one is one above the highest in any history. If
        // that is 7, the first row gets 8 and the next 9, since each row is stored before the next
        // is numbered. The very first price gets 1.
        for (const auto& [instrument_id, entries] : state.account.price_history) {
            for (const auto& earlier : entries) entry.id = std::max(entry.id, earlier.id + 1);
        }
        // Ticker, exchange and currency are copied from the listing as it is now, so a later edit
        // of the listing leaves older prices as they were recorded.
        entry.ticker = instrument->listing.ticker;
        entry.exchange = instrument->listing.exchange;
        entry.price = optional_text(*object, "price").value_or("");
        entry.currency = json::currency_code(instrument->listing.currency);
        entry.price_type = optional_text(*object, "price_type");
        entry.source = optional_text(*object, "source").value_or("manual");
        entry.provider = optional_text(*object, "provider");
        entry.quoted_on = optional_text(*object, "quoted_on");
        entry.quoted_at = optional_text(*object, "quoted_at");
        entry.fetched_at = optional_text(*object, "fetched_at");
        entry.created_at = saved.saved_at;
        entry.applied = true;
        entry.is_current = true;
        // Exactly one entry of a history is current. The earlier ones lose the mark before the new
        // one goes in front, which also keeps the newest first, as price_history_page expects.
        for (auto& earlier : history) earlier.is_current = false;
        history.insert(history.begin(), entry);
        // The listing carries its own copy of the current price, so the portfolio can be answered
        // without looking into the histories. Both must be changed together.
        instrument->current_price_history_id = entry.id;
        instrument->current_price = entry.price;
        instrument->current_price_quoted_on = entry.quoted_on;
        instrument->current_price_quoted_at = entry.quoted_at;
        instrument->current_price_type = entry.price_type;
        instrument->current_price_source = entry.source;
        instrument->current_price_provider = entry.provider;
        instrument->current_price_updated_at = saved.saved_at;
        instrument->current_price_fetched_at = entry.fetched_at;
        ++saved.saved;
        // If a listing comes twice in one request, both rows are stored and counted, but the map
        // keeps only the later id.
        saved.price_history_ids[*id] = entry.id;
        saved.saved_ids.push_back(*id);
    }
    return record_answer(price_history::saved_prices_record(), saved);
}

// Checks all rows before it writes, as save_prices does. A feed has its own revision, so saving it
// leaves the details revision alone and does not make an open edit of the holding stale.
CannedResponse save_feeds(State& state, const LoggedRequest& request, const Segments&) {
    const std::optional<json::Object> body = body_object(request);
    const json::Value* rows = body ? body->find("feeds") : nullptr;
    if (!rows || !rows->as_array()) return invalid_answer("feeds", "The feeds field is required.");
    auto& instruments = state.account.portfolio.instruments;
    for (const json::Value& row : *rows->as_array()) {
        const json::Object* object = row.as_object();
        const std::string* id = object ? string_member(*object, "instrument_id") : nullptr;
        auto instrument = id ? find_id(instruments, *id) : instruments.end();
        if (instrument == instruments.end()) return not_found_answer();
        // The feed revision is required here, since it is what this request changes; in
        // save_prices it may be missing.
        if (unsigned_member(*object, "price_feed_revision") != instrument->price_feed_revision) {
            return conflict_answer();
        }
    }
    price_feeds::SavedFeedsEnvelope saved;
    for (const json::Value& row : *rows->as_array()) {
        const json::Object& object = *row.as_object();
        auto instrument = find_id(instruments, *string_member(object, "instrument_id"));
        // A row without this text clears the stored feed.
        instrument->price_feed_encrypted = optional_text(object, "price_feed_encrypted");
        // Cleared first, so a row whose provider is missing or no text leaves the listing without
        // one and not with the former.
        instrument->price_feed_provider.reset();
        if (const json::Value* provider = object.find("provider"); provider && provider->as_string()) {
            instrument->price_feed_provider = price_feeds::provider_from_code(*provider->as_string());
        }
        // Raised before it is copied, so the client receives the new number, 3 for a feed that was
        // at 2, and can use it for its next save.
        saved.revisions[instrument->id] = ++instrument->price_feed_revision;
    }
    return record_answer(price_feeds::saved_feeds_envelope_record(), saved);
}

// Pages of ten observations, newest first; the cursor is the next index.
CannedResponse price_history_page(State& state, const LoggedRequest& request, const Segments& ids) {
    // Must come before the history is looked up: the square brackets below would create an empty
    // history for an unknown id.
    if (find_id(state.account.portfolio.instruments, ids[0]) == state.account.portfolio.instruments.end()) {
        return not_found_answer();
    }
    const auto& history = state.account.price_history[ids[0]];
    std::size_t start = 0;
    // strtoul gives 0 for text that does not start with a number, so such a cursor leads to the
    // first page and is not refused, unlike the one in the inventory pages.
    if (auto cursor = query_value(request.target, "cursor")) start = std::strtoul(cursor->c_str(), nullptr, 10);
    price_history::PriceHistoryPage page;
    constexpr std::size_t PAGE = 10;
    for (std::size_t i = start; i < history.size() && i < start + PAGE; ++i) page.history.push_back(history[i]);
    // With 23 observations the cursors are "10" and "20", and the last page holds three. With
    // exactly 20, the page at 10 names no next one, since 20 < 20 fails.
    if (start + PAGE < history.size()) page.next_cursor = std::to_string(start + PAGE);
    return record_answer(price_history::price_history_page_record(), page);
}

}  // namespace

// Ties the portfolio paths to their handlers; the texts matched by the stars reach them in the
// order of the path.
void add_portfolio_routes(State& state) {
    state.add("GET", "/api/v1/portfolio", [](State& held, const LoggedRequest&, const Segments&) {
        // When a body is set it is sent as it stands in place of the stored portfolio, so what the
        // other requests change does not show in this answer.
        if (held.account.portfolio_body) return json_answer(200, *held.account.portfolio_body);
        return record_answer(portfolio::wire_portfolio_record(), held.account.portfolio);
    });
    state.add("GET", "/api/v1/brokers", [](State& held, const LoggedRequest&, const Segments&) {
        return json_answer(200, held.account.brokers_body);
    });
    state.add("PUT", "/api/v1/brokers/*", save_broker);
    // This path also fits the pattern of the next line, where save_group would take "order" for a
    // group id.
    state.add("PUT", "/api/v1/portfolio/groups/order", order_groups);
    state.add("PUT", "/api/v1/portfolio/groups/*", save_group);
    state.add("PATCH", "/api/v1/portfolio/groups/*", save_group);
    state.add("DELETE", "/api/v1/portfolio/groups/*", delete_group);
    for (const char* method : {"PUT", "PATCH", "DELETE"})
        state.add(method, "/api/v1/portfolio/holdings/*", save_holding);
    for (const char* method : {"PUT", "DELETE"}) {
        state.add(method, "/api/v1/portfolio/holdings/*/*/*",
                  [](State& held, const LoggedRequest& request, const Segments& ids) {
                      // The star takes any word, so the two kinds of trade are checked here;
                      // save_trade treats whatever is not "sales" as a purchase.
                      if (ids[1] != "purchases" && ids[1] != "sales") return json_answer(404, "");
                      return save_trade(held, request, ids);
                  });
    }
    state.add("DELETE", "/api/v1/portfolio/instruments/*", remove_listing);
    state.add("GET", "/api/v1/portfolio/instruments/*/price-history", price_history_page);
    state.add("PUT", "/api/v1/portfolio/prices", save_prices);
    state.add("PUT", "/api/v1/portfolio/price-feeds", save_feeds);
}

}  // namespace norvex::testing
