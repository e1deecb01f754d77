// The stand-in's assistant requests (pending imports, connections and their
// keys) and the exchange snapshots.

#include <algorithm>
#include <map>

#include "json/currency.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/fake_server_state.h"

namespace norvex::testing {

namespace {

using State = FakeNorvexServer::State;
using pending_imports::PendingImport;

// Tests for the three end states instead of listing the open ones, so a state text that
// save_mapping stores, whatever it is, counts as pending unless it is one of those three.
bool pending(const PendingImport& import) {
    return import.state != pending_imports::STATE_COMMITTED && import.state != pending_imports::STATE_REJECTED &&
           import.state != pending_imports::STATE_EXPIRED;
}

// Works the flag out afresh from the whole list, so it must run after the list or a state has
// changed. With two open imports, ending one leaves the flag true; ending the second clears it.
void note_pending(FakeAccount& account) {
    account.has_pending_imports = std::any_of(account.imports.begin(), account.imports.end(), pending);
}

// The pointer leads into the account's vector and stays good until that vector grows or shrinks;
// create_import inserts at the front, which moves the elements. It finds ended imports too, so
// callers that change one also ask pending().
PendingImport* find_import(FakeAccount& account, const std::string& id) {
    for (PendingImport& import : account.imports) {
        if (import.id == id) return &import;
    }
    return nullptr;
}

// Pages of twenty pending imports; `after` is the id of the last one shown.
CannedResponse imports_page(State& state, const LoggedRequest& request, const Segments&) {
    const std::optional<std::string> after = query_value(request.target, "after");
    pending_imports::ImportsPageResponse page;
    // Without a cursor, collecting starts at the first pending import; with one, the loop first
    // skips up to and including the import it names.
    bool started = !after;
    constexpr std::size_t PAGE = 20;
    for (const PendingImport& import : state.account.imports) {
        // This filter runs before the cursor is compared, so the cursor has to name an import that
        // is still pending. With an unknown or ended id, started stays false and the page comes
        // back empty, without a next cursor.
        if (!pending(import)) continue;
        if (!started) {
            started = import.id == *after;
            continue;
        }
        // The cursor is set when one more pending import turns up after a full page. With exactly
        // 20 there is thus no next cursor; with 45 the pages hold 20, 20 and 5, and the third has
        // none.
        if (page.imports.size() == PAGE) {
            page.next_cursor = page.imports.back().id;
            break;
        }
        page.imports.push_back(import);
    }
    return record_answer(pending_imports::imports_page_record(), page);
}

CannedResponse create_import(State& state, const LoggedRequest& request, const Segments&) {
    const std::optional<json::Object> body = body_object(request);
    const std::string* id = body ? string_member(*body, "request_id") : nullptr;
    if (!id) return invalid_answer("request_id", "The request id field is required.");
    // The client chooses the id, so a request sent twice meets its own first import here and gets
    // 409 instead of making a second draft. An ended import keeps its id taken as well.
    if (find_import(state.account, *id)) return conflict_answer();
    PendingImport made;
    made.id = *id;
    made.state = std::string(pending_imports::STATE_DRAFT);
    made.created_at = server_timestamp();
    made.expires_at = "2099-01-01T00:00:00Z";
    // New imports go to the front, which keeps the list newest first. A page asked for with an
    // older cursor is not shifted by them, since it starts after the named import and not at a
    // position.
    state.account.imports.insert(state.account.imports.begin(), made);
    note_pending(state.account);
    return record_answer(pending_imports::pending_import_record(), made, 201);
}

CannedResponse save_draft(State& state, const LoggedRequest& request, const Segments& ids) {
    PendingImport* import = find_import(state.account, ids[0]);
    // An import that has ended is answered like an unknown one, so a draft cannot change after its
    // commit or rejection.
    if (!import || !pending(*import)) return not_found_answer();
    const std::optional<json::Object> body = body_object(request);
    const std::string* payload = body ? string_member(*body, "payload_encrypted") : nullptr;
    if (!payload) return invalid_answer("payload_encrypted", "The payload field is required.");
    // The revision is required: a missing one is an empty optional, which differs from any number
    // and gives 409. With revision 3 stored, a save based on 3 succeeds and leaves 4; a second
    // save still based on 3 is refused and changes nothing.
    if (unsigned_member(*body, "draft_revision") != import->draft_revision) return conflict_answer();
    import->payload_encrypted = *payload;
    // The bump is what makes other copies of the draft stale, both for save_draft and for a
    // mapping, commit or rejection that names the old revision.
    ++import->draft_revision;
    import->updated_at = server_timestamp();
    return record_answer(pending_imports::pending_import_record(), *import);
}

// Saves the mapping, the state or both. It checks the draft's revision too, since a mapping
// belongs to the draft it was made from, but bumps its own revision alone, so an open draft edit
// does not become stale by it.
CannedResponse save_mapping(State& state, const LoggedRequest& request, const Segments& ids) {
    PendingImport* import = find_import(state.account, ids[0]);
    if (!import || !pending(*import)) return not_found_answer();
    const std::optional<json::Object> body = body_object(request);
    if (!body) return invalid_answer("mapping_encrypted", "The mapping field is required.");
    // Here a revision left out takes the stored value and so passes, unlike in save_draft; one
    // that is given must match. With draft 4 and mapping 2 stored, a body naming just mapping 1
    // gets 409.
    if (unsigned_member(*body, "draft_revision").value_or(import->draft_revision) != import->draft_revision ||
        unsigned_member(*body, "mapping_revision").value_or(import->mapping_revision) != import->mapping_revision) {
        return conflict_answer();
    }
    // A member left out keeps its stored value. The revision below goes up even when neither
    // member is sent.
    if (const std::string* mapping = string_member(*body, "mapping_encrypted")) import->mapping_encrypted = *mapping;
    if (const std::string* next = string_member(*body, "state")) import->state = *next;
    ++import->mapping_revision;
    import->updated_at = server_timestamp();
    return record_answer(pending_imports::pending_import_record(), *import);
}

// Approving or rejecting ends the import; it leaves the list.
const json::Array& entries_of(const json::Object& body, std::string_view key) {
    // The function returns a reference, so the empty array must outlive the call; hence static. A
    // missing member and one that is not an array both read as no entries, and the callers' loops
    // then do nothing.
    static const json::Array NONE;
    const json::Value* value = body.find(key);
    const json::Array* entries = value ? value->as_array() : nullptr;
    return entries ? *entries : NONE;
}

const json::Value& member_or_null(const json::Object& object, std::string_view key) {
    // Static for the same reason as in entries_of: the caller receives a reference to it. A
    // default value is JSON null.
    static const json::Value NONE;
    const json::Value* value = object.find(key);
    return value ? *value : NONE;
}

// Returns a copy, so the text may be kept after the request body is gone.
std::optional<std::string> text_of(const json::Object& object, std::string_view key) {
    const std::string* text = string_member(object, key);
    return text ? std::optional(*text) : std::nullopt;
}

// The approved import's records as the server stores them: its new brokers,
// groups, instruments and holdings, then each trade at its holding.
void store_committed_records(FakeAccount& account, const json::Object& body) {
    // The brokers are held as JSON text, so they are parsed, extended and written back whole. If
    // the stored text is not an array, it stays as it is and the new brokers are not added.
    json::JsonResult<json::Value> brokers = json::parse(account.brokers_body);
    if (brokers && brokers->as_array()) {
        for (const json::Value& entry : entries_of(body, "brokers")) {
            json::Object broker = *entry.as_object();
            // The body brings the broker's own fields; the revision and the empty treatments list
            // are what the server adds to a new record. The takeout later reads its withholding
            // rows from that list.
            broker.insert("revision", json::Value(1));
            broker.insert("treatments", json::Value(json::Array{}));
            brokers->as_array()->emplace_back(std::move(broker));
        }
        account.brokers_body = json::to_compact(*brokers);
    }
    for (const json::Value& entry : entries_of(body, "groups")) {
        const json::Object& group = *entry.as_object();
        // The last value is the sort order: one more than the number of groups already stored, so
        // with two groups the new one gets 3 and comes last. The 1 before it is the first
        // revision.
        account.portfolio.groups.push_back({text_of(group, "id").value_or(""),
                                            text_of(group, "name_encrypted").value_or(""), 1,
                                            static_cast<std::int64_t>(account.portfolio.groups.size() + 1)});
    }
    for (const json::Value& entry : entries_of(body, "instruments")) {
        const json::Object& made = *entry.as_object();
        // The request has ticker, exchange and currency beside the other fields, while the stored
        // instrument keeps them in a nested listing, so they are moved there. A field the request
        // lacks is written as null.
        json::Object listing;
        for (const char* key : {"ticker", "exchange", "currency"}) listing.insert(key, member_or_null(made, key));
        json::Object instrument;
        for (const char* key :
             {"id", "asset_type", "isin", "issuer_country", "income_country", "name_encrypted", "preferred_price"})
            instrument.insert(key, member_or_null(made, key));
        instrument.insert("listing", json::Value(std::move(listing)));
        instrument.insert("details_revision", json::Value(1));
        // Going through the wire record gives the same typed form as any stored instrument. One
        // that the record cannot read is left out, and the rest of the import is still stored.
        auto stored = portfolio::wire_instrument_record().from_json_value(json::Value(std::move(instrument)));
        if (stored) account.portfolio.instruments.push_back(std::move(*stored));
    }
    // Holdings come before the trades because the trade loop looks its holding up in this list,
    // new ones included. A missing group stays empty, as a holding need not have one.
    for (const json::Value& entry : entries_of(body, "holdings")) {
        const json::Object& made = *entry.as_object();
        portfolio::WirePortfolioHolding holding;
        holding.id = text_of(made, "id").value_or("");
        holding.broker_id = text_of(made, "broker_id").value_or("");
        holding.group_id = text_of(made, "group_id");
        holding.instrument_id = text_of(made, "instrument_id").value_or("");
        holding.ledger_revision = 1;
        holding.details_revision = 1;
        account.portfolio.holdings.push_back(std::move(holding));
    }
    for (const json::Value& entry : entries_of(body, "trades")) {
        const json::Object& made = *entry.as_object();
        std::vector<json::Member> kept;
        for (const json::Member& m : made) {
            // These two members belong to the request and not to the stored trade: the holding
            // that contains it already says where it belongs. The context and takeout answers put
            // holding_id back when they list trades flat.
            if (m.key != "holding_id" && m.key != "listing_currency") kept.push_back(m);
        }
        // The revision is the server's to give, and a new trade starts at 1.
        kept.push_back(json::Member{"revision", json::Value(1)});
        auto trade = portfolio::WireTrade::from_kept_entries(std::move(kept));
        const std::optional<std::string> holding_id = text_of(made, "holding_id");
        for (portfolio::WirePortfolioHolding& holding : account.portfolio.holdings) {
            // The trade joins the holding with the same id, which may be one stored before this
            // import. A trade without a holding id, or with one that matches none, is not stored,
            // since an empty optional equals no text.
            if (trade && holding.id == holding_id) holding.transactions.push_back(*trade);
        }
    }
    // Runs after the new instruments were added, so it can set the country on those as well as on
    // older ones. An entry without income_country clears the stored country.
    for (const json::Value& entry : entries_of(body, "instrument_countries")) {
        const json::Object& country = *entry.as_object();
        for (portfolio::WireInstrument& instrument : account.portfolio.instruments) {
            if (instrument.id == text_of(country, "id")) instrument.income_country = text_of(country, "income_country");
        }
    }
}

// Shared by commit and reject, which differ in the end state and in whether records are stored.
// The checks come first, so a 404 or 409 changes nothing, and a second commit gets 404 and cannot
// store the records twice.
CannedResponse finish_import(State& state, const LoggedRequest& request, const Segments& ids, std::string_view end) {
    PendingImport* import = find_import(state.account, ids[0]);
    if (!import || !pending(*import)) return not_found_answer();
    const std::optional<json::Object> body = body_object(request);
    const std::optional<std::uint64_t> revision = body ? unsigned_member(*body, "draft_revision") : std::nullopt;
    // The revision is compared only when the body names one. A request without a body passes too,
    // which lets a rejection be sent empty.
    if (revision && *revision != import->draft_revision) return conflict_answer();
    // Must follow the revision check, as nothing here takes stored records back. A rejection ends
    // the import without reading the records in its body.
    if (body && end == pending_imports::STATE_COMMITTED) store_committed_records(state.account, *body);
    import->state = std::string(end);
    import->updated_at = server_timestamp();
    json::Object result;
    result.insert("state", json::Value(end));
    import->result = json::Value(std::move(result));
    const PendingImport answer = *import;
    // Comes after the new state is set; before it, this import would still count as pending.
    note_pending(state.account);
    return record_answer(pending_imports::pending_import_record(), answer);
}

// The name is all that is taken from the body; the type, the dates and the capabilities are fixed
// values. Other capabilities are set afterwards through change_capabilities.
CannedResponse create_connection(State& state, const LoggedRequest& request, const Segments&) {
    const std::optional<json::Object> body = body_object(request);
    const std::string* name = body ? string_member(*body, "name") : nullptr;
    if (!name || name->empty()) return invalid_answer("name", "The name field is required.");
    auto& connections = state.account.integrations.connections;
    integrations::IntegrationConnection made;
    // Numbered by the length of the list: with two connections the next is conn-3. The ids stay
    // distinct because revoking keeps the entry in the list; removing entries would let a number
    // come up again.
    made.id = "conn-" + std::to_string(connections.size() + 1);
    made.name = *name;
    made.type = "api_key";
    made.created_at = server_timestamp();
    made.expires_at = "2027-12-31T00:00:00Z";
    made.capabilities = {"context:read", "imports:write"};
    connections.push_back(made);
    json::Object answer;
    answer.insert("connection", integrations::integration_connection_record().to_value(made));
    // The token is built from the id and goes out in this answer alone: it is not put in the
    // connection, so the later list cannot show it.
    answer.insert("token", json::Value("nvx_demo_" + made.id + "_0123456789abcdef"));
    return json_answer(201, json::to_compact(json::Value(std::move(answer))));
}

CannedResponse revoke_connection(State& state, const LoggedRequest&, const Segments& ids) {
    for (integrations::IntegrationConnection& connection : state.account.integrations.connections) {
        // A revoked connection stays listed with its time of revocation. Revoking it again finds
        // no match and gets 404, which keeps the first time.
        if (connection.id == ids[0] && !connection.revoked_at) {
            connection.revoked_at = server_timestamp();
            return json_answer(204, "");
        }
    }
    return not_found_answer();
}

CannedResponse change_capabilities(State& state, const LoggedRequest& request, const Segments& ids) {
    const std::optional<json::Object> body = body_object(request);
    const json::Value* list = body ? body->find("capabilities") : nullptr;
    if (!list || !list->as_array()) return invalid_answer("capabilities", "The capabilities field is required.");
    for (integrations::IntegrationConnection& connection : state.account.integrations.connections) {
        // A revoked connection is passed over like one with another id, so changing it ends in the
        // 404 below.
        if (connection.id != ids[0] || connection.revoked_at) continue;
        // The list sent replaces the old one and is not added to it, so an empty array takes all
        // capabilities away. Entries that are not texts are skipped.
        connection.capabilities.clear();
        for (const json::Value& capability : *list->as_array()) {
            if (capability.as_string()) connection.capabilities.push_back(*capability.as_string());
        }
        json::Object answer;
        answer.insert("connection", integrations::integration_connection_record().to_value(connection));
        return json_answer(200, json::to_compact(json::Value(std::move(answer))));
    }
    return not_found_answer();
}

// The assistant context as one page: the stored records as they are, each
// trade and dividend beside its holding's id. The server opens nothing.
CannedResponse context_page(State& state, const LoggedRequest& request, const Segments&) {
    const FakeAccount& account = state.account;
    pending_imports::AgentContextPage page;
    page.schema_version = 2;
    // The area is repeated in the answer but selects nothing: the same records are listed whatever
    // it says. The detail is what changes the content.
    page.area = query_value(request.target, "area").value_or("portfolio");
    page.detail = query_value(request.target, "detail").value_or("reference");
    // Only "full" brings trades and dividends; with any other detail, or none, the loop below
    // stops at the holdings, and this flag tells the reader that the history is missing.
    page.history_complete = page.detail == "full";
    page.account_id = account.id;
    page.personal_key_check = account.personal_key_check.value_or("");
    // The revisions are derived from stored values and not counted separately: the first follows
    // the tax settings saves, the second the number of holdings, so three holdings give "f3" and
    // adding one gives "f4".
    page.snapshot_revision = "s" + std::to_string(account.tax_revision);
    page.financial_revision = "f" + std::to_string(account.portfolio.holdings.size());
    page.complete = true;
    if (auto brokers = json::parse(account.brokers_body); brokers && brokers->as_array()) {
        for (const json::Value& broker : *brokers->as_array()) page.brokers.push_back(broker);
    }
    for (const auto& group : account.portfolio.groups) {
        page.groups.push_back(portfolio::wire_portfolio_group_record().to_value(group));
    }
    for (const auto& instrument : account.portfolio.instruments) {
        page.instruments.push_back(portfolio::wire_instrument_record().to_value(instrument));
    }
    for (const auto& holding : account.portfolio.holdings) {
        // Written by hand, not through a wire record, because this row leaves out the trades and
        // dividends that the stored holding contains; they go into flat lists of their own.
        json::Object record;
        record.insert("id", json::Value(holding.id));
        record.insert("broker_id", json::Value(holding.broker_id));
        record.insert("group_id", json::or_null(holding.group_id));
        record.insert("instrument_id", json::Value(holding.instrument_id));
        record.insert("ledger_revision", json::Value(holding.ledger_revision));
        record.insert("details_revision", json::Value(holding.details_revision));
        page.holdings.emplace_back(std::move(record));
        if (!page.history_complete) continue;
        for (const auto& trade : holding.transactions) {
            json::Value value = portfolio::wire_trade_record().to_value(trade);
            // Once out of its holding, a trade no longer says where it belongs, so the id is added
            // here; the dividends below need the same.
            value.as_object()->insert("holding_id", json::Value(holding.id));
            page.transactions.push_back(std::move(value));
        }
        for (const auto& dividend : holding.dividends) {
            json::Value value = portfolio::wire_dividend_record().to_value(dividend);
            value.as_object()->insert("holding_id", json::Value(holding.id));
            page.dividends.push_back(std::move(value));
        }
    }
    page.profile = pending_imports::ContextProfile{account.tax_residence_encrypted, account.tax_settings_encrypted};
    page.exchange_rates = account.exchange_rates;
    // Everything is on one page, so the offset is 0 and the other two numbers are the same count.
    // One broker, two groups, three instruments and three holdings without history give 9; the
    // profile and the exchange rates are not counted.
    const std::size_t count = page.brokers.size() + page.groups.size() + page.instruments.size() +
                              page.holdings.size() + page.transactions.size() + page.dividends.size();
    page.pagination = {0, count, count};
    return record_answer(pending_imports::agent_context_page_record(), page);
}

// Writes a missing text as null, so the member is present in the takeout either way.
json::Value stored_text(const std::optional<std::string>& text) { return json::or_null(text); }

// Everything the account holds, still sealed, for the takeout export; each
// trade beside its holding's id, each dividend's details beside its income
// entry.
CannedResponse takeout_data(State& state, const LoggedRequest&, const Segments&) {
    const FakeAccount& account = state.account;
    json::Object data;
    data.insert("schema_version", json::Value(std::uint64_t{1}));
    data.insert("account_id", json::Value(account.id));
    json::Object profile;
    profile.insert("name", json::Value(account.name));
    profile.insert("email", json::Value(account.email));
    // English is the fallback for any locale that is neither Hungarian nor Romanian.
    profile.insert("locale", json::Value(account.locale == Locale::Hu   ? "hu"
                                         : account.locale == Locale::Ro ? "ro"
                                                                        : "en"));
    data.insert("profile", json::Value(std::move(profile)));
    const auto items = [](const std::vector<inventory::WireItem>& list) {
        json::Array out;
        for (const auto& item : list) out.push_back(inventory::wire_item_record().to_value(item));
        return json::Value(std::move(out));
    };
    data.insert("assets", items(account.assets));
    data.insert("debts", items(account.debts));
    json::Array brokers;
    // Filled while the brokers are walked: the treatments nested in a broker become flat rows
    // here, each with its broker's id and revision, and the broker's own row leaves them out.
    json::Array withholding;
    // If the stored text cannot be parsed or is no array, both lists stay empty and the takeout is
    // still answered.
    if (auto parsed = json::parse(account.brokers_body); parsed && parsed->as_array()) {
        for (const json::Value& value : *parsed->as_array()) {
            auto broker = portfolio::wire_broker_record().from_json_value(value);
            // A broker that the record cannot read is left out together with its treatments.
            if (!broker) continue;
            for (const auto& treatment : broker->treatments) {
                json::Object row;
                row.insert("broker_id", json::Value(broker->id));
                row.insert("revision", json::Value(treatment.revision));
                row.insert("withholding", json::Value(treatment.withholding));
                row.insert("recorded_on", json::Value(treatment.recorded_on));
                row.insert("effective_from", stored_text(treatment.effective_from));
                row.insert("residence_encrypted", json::Value(treatment.residence_encrypted));
                row.insert("note_encrypted", stored_text(treatment.note_encrypted));
                withholding.emplace_back(std::move(row));
            }
            json::Object row;
            row.insert("id", json::Value(broker->id));
            row.insert("base_currency", json::Value(broker->base_currency));
            row.insert("legal_entity", stored_text(broker->legal_entity));
            row.insert("entity_country", stored_text(broker->entity_country));
            row.insert("display_name_encrypted", json::Value(broker->display_name_encrypted));
            row.insert("account_label_encrypted", stored_text(broker->account_label_encrypted));
            row.insert("account_name_encrypted", stored_text(broker->account_name_encrypted));
            row.insert("sale_fee_rate_encrypted", stored_text(broker->sale_fee_rate_encrypted));
            brokers.emplace_back(std::move(row));
        }
    }
    data.insert("brokers", json::Value(std::move(brokers)));
    json::Array groups;
    for (const auto& group : account.portfolio.groups) {
        json::Object row;
        row.insert("id", json::Value(group.id));
        // A group without a sort order gets null, not 0, so it cannot be taken for one with a real
        // position.
        row.insert("sort_order", group.sort_order ? json::Value(*group.sort_order) : json::Value());
        row.insert("name_encrypted", json::Value(group.name_encrypted));
        groups.emplace_back(std::move(row));
    }
    data.insert("groups", json::Value(std::move(groups)));
    json::Array instruments;
    for (const auto& instrument : account.portfolio.instruments) {
        instruments.push_back(portfolio::wire_instrument_record().to_value(instrument));
    }
    data.insert("instruments", json::Value(std::move(instruments)));
    json::Array holdings;
    json::Array transactions;
    // Dividend details by dividend id, collected from the holdings and used for the income entries
    // further down. The holdings must therefore be walked first; otherwise every entry would get
    // null.
    std::map<std::string, std::string> dividend_details;
    for (const auto& holding : account.portfolio.holdings) {
        json::Object row;
        row.insert("id", json::Value(holding.id));
        row.insert("broker_id", json::Value(holding.broker_id));
        row.insert("instrument_id", json::Value(holding.instrument_id));
        row.insert("group_id", stored_text(holding.group_id));
        holdings.emplace_back(std::move(row));
        for (const auto& trade : holding.transactions) {
            json::Value value = portfolio::wire_trade_record().to_value(trade);
            value.as_object()->insert("holding_id", json::Value(holding.id));
            transactions.push_back(std::move(value));
        }
        for (const auto& dividend : holding.dividends)
            dividend_details[dividend.id] = dividend.dividend_details_encrypted;
    }
    data.insert("holdings", json::Value(std::move(holdings)));
    data.insert("transactions", json::Value(std::move(transactions)));
    json::Array entries;
    // The map is ordered by year, so the entries of all years form one list, oldest year first.
    for (const auto& [year, response] : account.income) {
        for (const auto& entry : response.entries) {
            json::Value value = income::wire_income_entry_record().to_value(entry);
            // A dividend and its income entry share one id. If holding h has dividend d1 with
            // details, income entry d1 carries that text; an entry whose id matches no dividend
            // gets null.
            const auto details = dividend_details.find(entry.id);
            value.as_object()->insert("dividend_details_encrypted",
                                      details == dividend_details.end() ? json::Value() : json::Value(details->second));
            entries.push_back(std::move(value));
        }
    }
    data.insert("income_entries", json::Value(std::move(entries)));
    // An array though the account has at most one amount: it holds one row when a spending is set
    // and is empty otherwise.
    json::Array spending;
    if (account.monthly_spending) {
        json::Object row;
        row.insert("currency", json::Value(json::currency_code(account.monthly_spending->currency)));
        row.insert("amount_encrypted", json::Value(account.monthly_spending->amount_encrypted));
        spending.emplace_back(std::move(row));
    }
    data.insert("monthly_spending", json::Value(std::move(spending)));
    data.insert("broker_withholding", json::Value(std::move(withholding)));
    data.insert("tax_settings_encrypted", stored_text(account.tax_settings_encrypted));
    data.insert("tax_residence_encrypted", stored_text(account.tax_residence_encrypted));
    data.insert("doomsday_scenario_encrypted", stored_text(account.doomsday_scenario.scenario_encrypted));
    return json_answer(200, json::to_compact(json::Value(std::move(data))));
}

// Takes a pointer to a member so that one handler serves both exchanges. The handler keeps the
// pointer and not the text, so it reads the account at each request and a body set later through
// edit() shows in the next answer.
StandInHandler snapshot(std::optional<std::string> FakeAccount::*body) {
    return [body](State& state, const LoggedRequest&, const Segments&) {
        const std::optional<std::string>& stored = state.account.*body;
        if (!stored) return message_answer(503, "The exchange snapshot is unavailable.");
        return json_answer(200, *stored);
    };
}

}  // namespace

void add_import_routes(State& state) {
    state.add("GET", "/api/v1/imports", imports_page);
    state.add("POST", "/api/v1/imports", create_import);
    // Reading does not ask pending(), so a client can still fetch an import after its commit or
    // rejection and see the result, though the list no longer shows it.
    state.add("GET", "/api/v1/imports/*", [](State& held, const LoggedRequest&, const Segments& ids) {
        const PendingImport* import = find_import(held.account, ids[0]);
        if (!import) return not_found_answer();
        return record_answer(pending_imports::pending_import_record(), *import);
    });
    state.add("PUT", "/api/v1/imports/*/draft", save_draft);
    state.add("PUT", "/api/v1/imports/*/mapping", save_mapping);
    // Commit and reject are wrapped in lambdas because finish_import needs the end state, which a
    // route handler is not given.
    state.add("POST", "/api/v1/imports/*/commit", [](State& held, const LoggedRequest& request, const Segments& ids) {
        return finish_import(held, request, ids, pending_imports::STATE_COMMITTED);
    });
    state.add("POST", "/api/v1/imports/*/reject", [](State& held, const LoggedRequest& request, const Segments& ids) {
        return finish_import(held, request, ids, pending_imports::STATE_REJECTED);
    });
    state.add("GET", "/api/v1/integrations/connections", [](State& held, const LoggedRequest&, const Segments&) {
        return record_answer(integrations::integrations_index_record(), held.account.integrations);
    });
    state.add("POST", "/api/v1/integrations/connections", create_connection);
    state.add("DELETE", "/api/v1/integrations/connections/*", revoke_connection);
    state.add("PATCH", "/api/v1/integrations/connections/*/capabilities", change_capabilities);
    state.add("GET", "/api/v1/context", context_page);
    state.add("GET", "/api/v1/account/takeout-data", takeout_data);
    state.add("GET", "/api/v1/market-data/bse/shares", snapshot(&FakeAccount::bse_shares_body));
    state.add("GET", "/api/v1/market-data/bvb/shares", snapshot(&FakeAccount::bvb_shares_body));
}

}  // namespace norvex::testing
