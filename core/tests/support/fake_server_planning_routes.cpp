// The stand-in's planning requests: assets and debts, income entries and the
// monthly spending, tax settings, the doomsday scenario, price providers and
// exchange rates.

#include <algorithm>
#include <charconv>

#include "json/currency.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/fake_server_state.h"

namespace norvex::testing {

namespace {

using State = FakeNorvexServer::State;
using inventory::ItemKind;

// The reference points into the account itself, so what save_item and delete_item do through it
// changes the stored list. Any kind but Asset picks the debts.
std::vector<inventory::WireItem>& items_of(FakeAccount& account, ItemKind kind) {
    return kind == ItemKind::Asset ? account.assets : account.debts;
}

// A request without a cursor asks for page 0 and "p3" asks for page 3. Any other text gives
// nullopt, which inventory_page turns into a 422, so a bad cursor is not mistaken for the first
// page.
std::optional<std::size_t> page_number(const LoggedRequest& request) {
    const std::optional<std::string> cursor = query_value(request.target, "cursor");
    if (!cursor) return 0;
    std::size_t page = 0;
    const char* end = cursor->data() + cursor->size();
    if (cursor->size() < 2 || (*cursor)[0] != 'p') return std::nullopt;
    auto [stop, error] = std::from_chars(cursor->data() + 1, end, page);
    // from_chars stops at the first character that is not a digit without reporting an error:
    // "p3x" yields 3, and only the comparison of stop with end refuses it. A number too large for
    // size_t is reported through error.
    if (error != std::errc() || stop != end) return std::nullopt;
    return page;
}

// Cuts one page out of the stored list by index, so the cursor is a page number and not a position
// tied to a record.
CannedResponse inventory_page(const FakeAccount& account, ItemKind kind, const LoggedRequest& request) {
    const std::optional<std::size_t> page = page_number(request);
    if (!page) return message_answer(422, "Invalid cursor.");
    const std::vector<inventory::WireItem>& records = kind == ItemKind::Asset ? account.assets : account.debts;
    // A page size of 0 would give empty pages whose next cursor leads on without end, so it counts
    // as 1.
    const std::size_t size = account.inventory_page_size == 0 ? 1 : account.inventory_page_size;
    inventory::WireCollectionPage answer;
    answer.inventory_updated_at = account.inventory_updated_at;
    // With a size of 2 and five records, page 2 covers the indexes 4 and 5 and so holds one
    // record. A page past the end has no records and is still a normal answer.
    for (std::size_t i = *page * size; i < records.size() && i < (*page + 1) * size; ++i) {
        answer.records.push_back(records[i]);
    }
    // With four records and a size of 2, page 0 names "p1" (2 < 4) and page 1 names nothing (4 < 4
    // fails), so a full last page is not followed by an empty one.
    if ((*page + 1) * size < records.size()) answer.next = "p" + std::to_string(*page + 1);
    return record_answer(inventory::wire_collection_page_record(), answer);
}

// POST creates (the body carries the new id), PUT changes a stored item.
CannedResponse save_item(FakeAccount& account, ItemKind kind, const LoggedRequest& request,
                         std::optional<std::string> id) {
    std::optional<json::Object> body = body_object(request);
    if (!body) return invalid_answer("name_encrypted", "The name field is required.");
    std::vector<inventory::WireItem>& items = items_of(account, kind);
    // Only the POST route comes without an id and takes it from the body. PUT passes the id from
    // the path, and that one is used.
    if (!id) {
        const std::string* given = string_member(*body, "id");
        if (!given || given->empty()) return invalid_answer("id", "The id field is required.");
        id = *given;
    }
    auto stored = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.id == *id; });
    const bool creating = request.method == "POST";
    // The order of these three checks matters: stored may be read for its revision only once a
    // change is known to have found its item.
    if (creating && stored != items.end()) return conflict_answer();
    if (!creating && stored == items.end()) return not_found_answer();
    // A missing revision is an empty optional, which equals no number, so a change that does not
    // name its revision is refused like a stale one.
    if (!creating && unsigned_member(*body, "revision") != stored->revision) return conflict_answer();
    body->insert("id", json::Value(*id));
    // A new item starts at 1 and a changed one goes one up: an item stored at revision 4 is kept
    // and answered as 5, and the client must send 5 with its next change.
    body->insert("revision", json::Value(creating ? std::uint64_t{1} : stored->revision + 1));
    // The item is read in full before the list is touched, so a refused body leaves both the list
    // and its timestamp as they were.
    std::optional<inventory::WireItem> item = read_stored(inventory::wire_item_record(), std::move(*body));
    if (!item) return invalid_answer("type", "The item is not valid.");
    if (creating) {
        items.push_back(*item);
    } else {
        *stored = *item;
    }
    // Assets and debts share this one timestamp, and both kinds of page report it: saving a debt
    // also renews what the asset pages show.
    account.inventory_updated_at = server_timestamp();
    return record_answer(inventory::wire_item_record(), *item, creating ? 201 : 200);
}

// An unknown id is answered before the body is looked at. After that the body must name the stored
// revision, and a missing body counts as a conflict.
CannedResponse delete_item(FakeAccount& account, ItemKind kind, const LoggedRequest& request, const std::string& id) {
    std::vector<inventory::WireItem>& items = items_of(account, kind);
    auto stored = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.id == id; });
    if (stored == items.end()) return not_found_answer();
    const std::optional<json::Object> body = body_object(request);
    if (!body || unsigned_member(*body, "revision") != stored->revision) return conflict_answer();
    items.erase(stored);
    account.inventory_updated_at = server_timestamp();
    return json_answer(204, "");
}

// Registers the four requests of one collection. The handlers run after this call has returned, so
// they capture kind by value. The text matched by the star arrives as ids[0].
void add_inventory(State& state, ItemKind kind, const std::string& collection) {
    state.add("GET", collection, [kind](State& held, const LoggedRequest& request, const Segments&) {
        return inventory_page(held.account, kind, request);
    });
    state.add("POST", collection, [kind](State& held, const LoggedRequest& request, const Segments&) {
        return save_item(held.account, kind, request, std::nullopt);
    });
    state.add("PUT", collection + "/*", [kind](State& held, const LoggedRequest& request, const Segments& ids) {
        return save_item(held.account, kind, request, ids[0]);
    });
    state.add("DELETE", collection + "/*", [kind](State& held, const LoggedRequest& request, const Segments& ids) {
        return delete_item(held.account, kind, request, ids[0]);
    });
}

// Reads a year from the first four characters, so "2024-03-15" and "2024" both give 2024. The rest
// of the text is not looked at, and a text shorter than four characters gives nullopt.
std::optional<std::int32_t> year_of(std::string_view text) {
    std::int32_t year = 0;
    // The end is capped at the length of the text, which keeps the pointer inside it even for a
    // short text that the next line refuses.
    const char* end = text.data() + std::min<std::size_t>(text.size(), 4);
    if (text.size() < 4 || std::from_chars(text.data(), end, year).ec != std::errc()) return std::nullopt;
    return year;
}

// The holdings with a sale in `year`, every trade of theirs with them, as
// the income page asks for its realized gains.
std::vector<income::WireSaleHolding> sale_holdings(const FakeAccount& account, std::int32_t year) {
    std::vector<income::WireSaleHolding> found;
    std::vector<portfolio::WireBroker> broker_list;
    // The account keeps its brokers as JSON text, so they are read here once for all holdings.
    // Text that is no array leaves the list empty, and a row that does not read as a broker is
    // skipped.
    if (auto parsed = json::parse(account.brokers_body); parsed && parsed->as_array()) {
        for (const json::Value& value : *parsed->as_array()) {
            if (auto broker = portfolio::wire_broker_record().from_json_value(value)) broker_list.push_back(*broker);
        }
    }
    for (const portfolio::WirePortfolioHolding& holding : account.portfolio.holdings) {
        // One sale in the year is enough: a holding bought in 2021 and sold in 2023 is found for
        // 2023 and not for 2021. A trade whose date gives no year never matches.
        const bool sold = std::any_of(holding.transactions.begin(), holding.transactions.end(), [&](const auto& trade) {
            return trade.type == portfolio::TradeType::Sell && year_of(trade.traded_on) == year;
        });
        if (!sold) continue;
        income::WireSaleHolding sale;
        sale.id = holding.id;
        sale.transactions = holding.transactions;
        // Instrument and broker are joined by id. When no record matches, the sale keeps its
        // default values and is still listed.
        for (const portfolio::WireInstrument& instrument : account.portfolio.instruments) {
            if (instrument.id == holding.instrument_id) {
                sale.instrument = {instrument.id, instrument.name_encrypted, instrument.listing};
            }
        }
        for (const portfolio::WireBroker& broker : broker_list) {
            if (broker.id == holding.broker_id) {
                sale.broker = {broker.id, broker.display_name_encrypted, broker.account_name_encrypted};
            }
        }
        found.push_back(std::move(sale));
    }
    return found;
}

// Builds the answer on a copy of the stored year, so the spending, sales and first date added
// below are not written back to the account.
CannedResponse income_year(State& state, const LoggedRequest& request, const Segments&) {
    const std::optional<std::string> year_text = query_value(request.target, "year");
    const std::optional<std::int32_t> year = year_text ? year_of(*year_text) : std::nullopt;
    if (!year) return invalid_answer("year", "The year field is required.");
    const FakeAccount& account = state.account;
    const auto found = account.income.find(*year);
    // A year without stored income is answered with an empty response and not with a 404.
    income::WireIncomeResponse answer = found == account.income.end() ? income::WireIncomeResponse{} : found->second;
    // The spending is kept once per account and not per year, so the same amount goes out with
    // whichever year is asked for.
    if (account.monthly_spending) answer.spending = {*account.monthly_spending};
    // Sale holdings already stored with the year take precedence; they are worked out from the
    // portfolio only when there are none.
    if (query_value(request.target, "include_realized") == "1" && answer.sale_holdings.empty()) {
        answer.sale_holdings = sale_holdings(account, *year);
    }
    // The first date is searched over all years, not just the one asked for. Dates are compared as
    // they are stored, which orders year-first texts correctly: "2023-11-02" comes before
    // "2024-01-15". With no entries at all it stays unset.
    if (!answer.first_received_on) {
        for (const auto& [stored_year, response] : account.income) {
            for (const income::WireIncomeEntry& entry : response.entries) {
                if (!answer.first_received_on || entry.received_on < *answer.first_received_on) {
                    answer.first_received_on = entry.received_on;
                }
            }
        }
    }
    return record_answer(income::wire_income_response_record(), answer);
}

// Where the entry of that id is kept: its year's list and place.
std::optional<std::pair<std::int32_t, std::size_t>> find_entry(const FakeAccount& account, std::string_view id) {
    // The request path carries only the id, so every year is searched. The place returned holds
    // only until that year's list changes.
    for (const auto& [year, response] : account.income) {
        for (std::size_t i = 0; i < response.entries.size(); ++i) {
            if (response.entries[i].id == id) return std::pair{year, i};
        }
    }
    return std::nullopt;
}

// A dividend is an income entry of a holding: the holding lists it too.
void keep_dividend(FakeAccount& account, const income::WireIncomeEntry& entry, const json::Object& body) {
    for (portfolio::WirePortfolioHolding& holding : account.portfolio.holdings) {
        // The old copy is removed from every holding before the match is tested. An entry that
        // moved to another holding, or no longer names one, thus leaves its former holding, and
        // saving it twice does not list it twice.
        std::erase_if(holding.dividends, [&](const auto& dividend) { return dividend.id == entry.id; });
        if (!entry.holding_id || holding.id != *entry.holding_id) continue;
        portfolio::WireDividend dividend;
        dividend.id = entry.id;
        dividend.revision = entry.revision;
        dividend.received_on = entry.received_on;
        dividend.currency = entry.currency;
        dividend.amount_encrypted = entry.amount_encrypted;
        // The details come from the body as it was sent and not from the entry; without them the
        // dividend is listed with none.
        if (const std::string* details = string_member(body, "dividend_details_encrypted")) {
            dividend.dividend_details_encrypted = *details;
        }
        holding.dividends.push_back(std::move(dividend));
    }
}

// Creates or changes an entry with the same PUT: whether the id is already stored decides which,
// and the revision sent must agree with that.
CannedResponse save_income_entry(State& state, const LoggedRequest& request, const Segments& ids) {
    std::optional<json::Object> body = body_object(request);
    if (!body) return invalid_answer("amount_encrypted", "The amount field is required.");
    FakeAccount& account = state.account;
    const auto place = find_entry(account, ids[0]);
    // An entry that is not stored counts as revision 0. A new one is sent with 0 or no revision
    // and becomes 1; one stored at 3 must be sent with 3 and becomes 4.
    const std::uint64_t stored_revision = place ? account.income[place->first].entries[place->second].revision : 0;
    if (unsigned_member(*body, "revision").value_or(0) != stored_revision) return conflict_answer();
    // The body is moved away when the entry is read below, while keep_dividend still needs the
    // members that were sent, so a copy is taken first.
    const json::Object sent = *body;
    body->insert("id", json::Value(ids[0]));
    body->insert("revision", json::Value(stored_revision + 1));
    std::optional<income::WireIncomeEntry> entry = read_stored(income::wire_income_entry_record(), std::move(*body));
    // The year decides which list keeps the entry, so an entry that cannot be read and a date
    // without a year are refused alike, before anything stored changes.
    const std::optional<std::int32_t> year = entry ? year_of(entry->received_on) : std::nullopt;
    if (!year) return invalid_answer("received_on", "The received on field must be a valid date.");
    // The date may have changed the year: an entry moved from December 2023 to January 2024 must
    // leave the 2023 list before it joins that of 2024. A year not held yet is created by the push
    // below.
    if (place) {
        auto& entries = account.income[place->first].entries;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(place->second));
    }
    account.income[*year].entries.push_back(*entry);
    keep_dividend(account, *entry, sent);
    return record_answer(income::wire_income_entry_record(), *entry);
}

CannedResponse delete_income_entry(State& state, const LoggedRequest& request, const Segments& ids) {
    FakeAccount& account = state.account;
    const auto place = find_entry(account, ids[0]);
    if (!place) return not_found_answer();
    auto& entries = account.income[place->first].entries;
    const std::optional<json::Object> body = body_object(request);
    if (!body || unsigned_member(*body, "revision") != entries[place->second].revision) return conflict_answer();
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(place->second));
    // The holding's copy made by keep_dividend has the same id and goes with the entry, or the
    // portfolio would still list a dividend the income page no longer has.
    for (portfolio::WirePortfolioHolding& holding : account.portfolio.holdings) {
        std::erase_if(holding.dividends, [&](const auto& dividend) { return dividend.id == ids[0]; });
    }
    return json_answer(204, "");
}

// The account has a single spending whose currency comes from the path. Saving under another
// currency replaces it and carries on the same revision count.
CannedResponse save_spending(State& state, const LoggedRequest& request, const Segments& codes) {
    std::optional<json::Object> body = body_object(request);
    auto currency = json::currency_from_json_value(json::Value(codes[0]));
    if (!body || !currency) return invalid_answer("currency", "The selected currency is invalid.");
    FakeAccount& account = state.account;
    // No spending yet counts as revision 0, so the first save may leave the revision out and is
    // stored as 1.
    const std::uint64_t stored = account.monthly_spending ? account.monthly_spending->revision : 0;
    if (unsigned_member(*body, "revision").value_or(0) != stored) return conflict_answer();
    const std::string* amount = string_member(*body, "amount_encrypted");
    if (!amount) return invalid_answer("amount_encrypted", "The amount field is required.");
    account.monthly_spending = income::WireSpending{stored + 1, *currency, *amount};
    return record_answer(income::wire_spending_record(), *account.monthly_spending);
}

// The save names what it replaces; a residence or settings text that
// changed since the client loaded them is a stale save.
CannedResponse save_tax_settings(State& state, const LoggedRequest& request, const Segments&) {
    const std::optional<json::Object> body = body_object(request);
    // Without a body both pointers stay null, so the check below covers that case too, and the
    // body is read again only after it.
    const std::string* residence = body ? string_member(*body, "tax_residence_encrypted") : nullptr;
    const std::string* settings = body ? string_member(*body, "tax_settings_encrypted") : nullptr;
    if (!residence || !settings) return invalid_answer("tax_residence_encrypted", "The tax residence is required.");
    FakeAccount& account = state.account;
    // Staleness is judged by comparing the texts, not a number. Both must match, so a save is
    // refused even if only the other text has changed.
    if (optional_text(*body, "previous") != account.tax_residence_encrypted ||
        optional_text(*body, "previous_settings") != account.tax_settings_encrypted) {
        return conflict_answer();
    }
    account.tax_residence_encrypted = *residence;
    account.tax_settings_encrypted = *settings;
    ++account.tax_revision;
    // The client gets the session record back, not the two texts alone.
    return record_answer(norvex::account::account_session_record(), state.session_locked());
}

CannedResponse save_doomsday(State& state, const LoggedRequest& request, const Segments&) {
    const std::optional<json::Object> body = body_object(request);
    const std::string* scenario = body ? string_member(*body, "scenario_encrypted") : nullptr;
    if (!scenario) return invalid_answer("scenario_encrypted", "The scenario field is required.");
    doomsday::WireDoomsdayScenario& stored = state.account.doomsday_scenario;
    // Unlike the spending, a missing revision is not taken as 0 here: the scenario always exists,
    // and each save must name its current revision.
    if (unsigned_member(*body, "revision") != stored.revision) return conflict_answer();
    // The new value is built in full before it is assigned, so the revision on the right is still
    // the old one: 2 becomes 3.
    stored = {*scenario, stored.revision + 1};
    return record_answer(doomsday::wire_doomsday_scenario_record(), stored);
}

CannedResponse save_providers(State& state, const LoggedRequest& request, const Segments&) {
    std::optional<json::Object> body = body_object(request);
    if (!body) return invalid_answer("providers", "The providers field is required.");
    price_feeds::WirePriceProviders& stored = state.account.price_providers;
    if (unsigned_member(*body, "revision") != stored.revision) return conflict_answer();
    // The new revision goes into the body before it is read, so the record that replaces the
    // stored one already carries it. If reading fails, the stored providers keep their old
    // revision.
    body->insert("revision", json::Value(stored.revision + 1));
    auto saved = read_stored(price_feeds::wire_price_providers_record(), std::move(*body));
    if (!saved) return invalid_answer("providers", "The providers field is invalid.");
    stored = *saved;
    return record_answer(price_feeds::wire_price_providers_record(), stored);
}

}  // namespace

// Ties each path to its handler. What follows the star reaches the handler as its first segment:
// an entry id for income, a currency code for the spending and a year for the rate history.
void add_planning_routes(State& state) {
    add_inventory(state, ItemKind::Asset, "/api/v1/assets");
    add_inventory(state, ItemKind::Debt, "/api/v1/debts");
    state.add("GET", "/api/v1/income", income_year);
    state.add("PUT", "/api/v1/income/*", save_income_entry);
    state.add("DELETE", "/api/v1/income/*", delete_income_entry);
    state.add("PUT", "/api/v1/monthly-spending/*", save_spending);
    state.add("PUT", "/api/v1/account/tax-residence", save_tax_settings);
    state.add("GET", "/api/v1/account/doomsday-scenario", [](State& held, const LoggedRequest&, const Segments&) {
        return record_answer(doomsday::wire_doomsday_scenario_record(), held.account.doomsday_scenario);
    });
    state.add("PUT", "/api/v1/account/doomsday-scenario", save_doomsday);
    state.add("GET", "/api/v1/account/price-providers", [](State& held, const LoggedRequest&, const Segments&) {
        return record_answer(price_feeds::wire_price_providers_record(), held.account.price_providers);
    });
    state.add("PUT", "/api/v1/account/price-providers", save_providers);
    state.add("GET", "/api/v1/market-data/exchange-rates", [](State& held, const LoggedRequest&, const Segments&) {
        // Rates that are not set are answered as an outage and not as an empty table.
        if (!held.account.exchange_rates) return message_answer(503, "Exchange rates are unavailable.");
        return record_answer(exchange_rates::exchange_rates_record(), *held.account.exchange_rates);
    });
    state.add("GET", "/api/v1/market-data/exchange-rates/history/*",
              [](State& held, const LoggedRequest&, const Segments& years) {
                  const std::optional<std::int32_t> year = year_of(years[0]);
                  // A segment that is no year and a year without rates both end up at end(), so
                  // one check gives the same 404 for both.
                  const auto found = year ? held.account.rate_history.find(*year) : held.account.rate_history.end();
                  if (found == held.account.rate_history.end()) return json_answer(404, "");
                  return record_answer(exchange_rates::rate_history_record(), found->second);
              });
}

}  // namespace norvex::testing
