/*
 * Joins the pages of an account's portfolio context into one snapshot and opens that snapshot with
 * the personal key. Each page must belong to the same snapshot and start where the one before it
 * ended, and a record id may appear only once in its collection. Decryption runs the same merge
 * over its single page, proves the key, reads the tax settings to find the residence in force, and
 * then opens brokers, groups, instruments and holdings in that order, because dividends need the
 * instruments' currencies. The first failure ends the work with its message, so no partly opened
 * context is returned.
 */
#include "imports/context.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/text.h"
#include "imports/imports.h"
#include "imports/records.h"
#include "portfolio/decode.h"
#include "tax/calculator.h"
#include "tax/settings.h"

namespace norvex::imports {
namespace {

using portfolio::Instrument;
using portfolio::PortfolioGroup;
using portfolio::PortfolioHolding;

// Residence assumed for reading brokers when the account has stored none.
constexpr std::string_view FALLBACK_RESIDENCE = "RO";

Failure<std::string> context_fault(std::string_view message) { return fail(std::string(message)); }

// Counts the same six collections that check_and_append moves. A collection added to one of the
// two and not to the other would put the page arithmetic and the merged records out of step.
std::size_t record_count(const AgentContextPage& page) {
    return page.brokers.size() + page.groups.size() + page.instruments.size() + page.holdings.size() +
           page.transactions.size() + page.dividends.size();
}

// The revisions pin the data, the key check pins the personal key, and scope and detail pin what
// was asked for, so pages fetched on either side of a change are not mixed. The profile and the
// exchange rates are not compared; the merge takes them from the first page.
bool same_snapshot(const AgentContextPage& page, const AgentContextPage& reference) {
    return page.schema_version == 2 && page.area == reference.area && page.detail == reference.detail &&
           page.account_id == reference.account_id && page.snapshot_revision == reference.snapshot_revision &&
           page.financial_revision == reference.financial_revision &&
           page.personal_key_check == reference.personal_key_check && page.scope == reference.scope;
}

// Remembers the ids seen so far, so one instance has to serve a whole merge. A new one for each
// page would miss a record repeated on a later page.
class CollectionMerge {
public:
    // Moves the records over one at a time. On failure those already moved stay in `into`, which
    // the caller then has to discard.
    Result<void, std::string> append(std::string_view collection, std::vector<json::Value>& records,
                                     std::vector<json::Value>& into) {
        for (json::Value& record : records) {
            const json::Object* object = record.as_object();
            // A record that is not an object, has no id, or has an id that is not text fails here,
            // before it can reach the merged page.
            const json::Value* id = object == nullptr ? nullptr : object->find("id");
            if (id == nullptr || !id->is_string()) return context_fault(INVALID_CONTEXT_COLLECTION);
            // The collection name is part of the key, so brokers/7 and groups/7 can both exist
            // while a second brokers/7 is refused. The key is a copy, made before the record that
            // owns the id is moved away.
            std::string key = std::string(collection) + "/" + *id->as_string();
            if (!seen_.insert(std::move(key)).second) return context_fault(REPEATED_CONTEXT_RECORD);
            into.push_back(std::move(record));
        }
        return {};
    }

private:
    std::unordered_set<std::string> seen_;
};

Result<void, std::string> check_and_append(AgentContextPage& page, CollectionMerge& merge, AgentContextPage& into) {
    // Pairs each collection's name with its member, so one loop can read the member from the page
    // and append to the same member of the merged page.
    const std::pair<std::string_view, std::vector<json::Value> AgentContextPage::*> collections[] = {
        {"brokers", &AgentContextPage::brokers},           {"groups", &AgentContextPage::groups},
        {"instruments", &AgentContextPage::instruments},   {"holdings", &AgentContextPage::holdings},
        {"transactions", &AgentContextPage::transactions}, {"dividends", &AgentContextPage::dividends},
    };
    for (const auto& [name, member] : collections) {
        if (auto appended = merge.append(name, page.*member, into.*member); !appended) return appended;
    }
    return {};
}

// ---- decryption ------------------------------------------------------------

template <class T>
Result<T, std::string> read_record(json::Value value, std::string_view message) {
    // The reader's own reason for a refusal is dropped in favour of `message`, which names the
    // kind of record that failed.
    auto read = T::from_json_value(std::move(value));
    if (!read) return context_fault(message);
    return std::move(*read);
}

// Returns nothing when the field does not open, and each caller has its own message for that. The
// end of the text is trimmed, so a name padded before encryption comes back at its own length.
std::optional<std::string> open_name(const crypto::PersonalKey& key, std::uint64_t account_id, std::string_view path,
                                     std::string_view field) {
    auto plain = crypto::decrypt_field(key, account_id, path, field);
    if (!plain) return std::nullopt;
    return std::string(text::trim_end(plain->view()));
}

// One group that cannot be read or opened fails the whole list; none is skipped.
Result<std::vector<PortfolioGroup>, std::string> decrypt_groups(const crypto::PersonalKey& key,
                                                                std::uint64_t account_id,
                                                                std::vector<json::Value> records) {
    std::vector<PortfolioGroup> groups;
    groups.reserve(records.size());
    for (json::Value& record : records) {
        auto wire = read_record<ContextWireGroup>(std::move(record), INVALID_CONTEXT_GROUP);
        if (!wire) return fail(std::move(wire).error());
        // The path is built from the record's id, so the id must still be in `wire` here and is
        // moved out only below.
        auto name = open_name(key, account_id, "portfolio/groups/" + wire->id + "/name", wire->name_encrypted);
        if (!name) return context_fault(UNVERIFIED_CONTEXT_GROUP);
        groups.push_back(PortfolioGroup{std::move(wire->id), std::move(*name), wire->revision, wire->sort_order});
    }
    // The lower-cased names are made once per group, not once per comparison.
    using Key = std::tuple<std::int64_t, std::string, std::string>;
    std::vector<std::pair<Key, std::size_t>> keys;
    keys.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const PortfolioGroup& group = groups[i];
        // A group without a sort order takes the largest value and so lands behind the ordered
        // ones. From (2, Zeta), (none, alpha) and (2, beta) the result is beta, Zeta, alpha. The
        // id settles equal names.
        const std::int64_t order = group.sort_order.value_or(std::numeric_limits<std::int64_t>::max());
        keys.emplace_back(Key{order, text::to_lower(group.name), group.id}, i);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PortfolioGroup> sorted;
    sorted.reserve(groups.size());
    // The keys hold copies of the names and ids, so the groups can be moved out in key order. Each
    // index occurs once, so no group is moved twice.
    for (const auto& entry : keys) sorted.push_back(std::move(groups[entry.second]));
    return sorted;
}

// Takes the wire record apart by moving its members, so the caller must have used the id and the
// encrypted name before this call. The opened name goes on the instrument itself, while the
// encrypted one is kept in the extras.
Instrument instrument_from_wire(portfolio::WireInstrument wire, std::string name) {
    Instrument instrument;
    instrument.id = std::move(wire.id);
    instrument.listing = std::move(wire.listing);
    instrument.asset_type = std::move(wire.asset_type);
    instrument.preferred_price = std::move(wire.preferred_price);
    instrument.details_revision = wire.details_revision;
    instrument.name = std::move(name);
    portfolio::InstrumentExtras extras{
        .isin = std::move(wire.isin),
        .issuer_country = std::move(wire.issuer_country),
        .income_country = std::move(wire.income_country),
        .name_encrypted = std::move(wire.name_encrypted),
        .price_feed = std::nullopt,
        .current_price_history_id = wire.current_price_history_id,
        .current_price = std::move(wire.current_price),
        .current_price_quoted_on = std::move(wire.current_price_quoted_on),
        .current_price_quoted_at = std::move(wire.current_price_quoted_at),
        .current_price_type = std::move(wire.current_price_type),
        .current_price_provider = std::move(wire.current_price_provider),
        .current_price_source = std::move(wire.current_price_source),
        .current_price_updated_at = std::move(wire.current_price_updated_at),
        .current_price_fetched_at = std::move(wire.current_price_fetched_at),
        .current_price_source_url = std::move(wire.current_price_source_url),
    };
    // Extras are written only when at least one differs from its default, so an instrument without
    // any keeps the default extras.
    if (extras != portfolio::InstrumentExtras{}) instrument.extras.edit() = std::move(extras);
    // The context's instruments carry no price feed: its members stay unset.
    return instrument;
}

Result<std::vector<Instrument>, std::string> decrypt_instruments(const crypto::PersonalKey& key,
                                                                 std::uint64_t account_id,
                                                                 std::vector<json::Value> records) {
    std::vector<Instrument> instruments;
    instruments.reserve(records.size());
    for (json::Value& record : records) {
        auto wire = read_record<portfolio::WireInstrument>(std::move(record), INVALID_CONTEXT_INSTRUMENT);
        if (!wire) return fail(std::move(wire).error());
        std::string name;
        // An instrument without an encrypted name is accepted and gets an empty name. Only a name
        // that is present and does not open is a failure.
        if (wire->name_encrypted) {
            auto opened =
                open_name(key, account_id, "portfolio/instruments/" + wire->id + "/name", *wire->name_encrypted);
            if (!opened) return context_fault(UNVERIFIED_INSTRUMENT_NAME);
            name = std::move(*opened);
        }
        instruments.push_back(instrument_from_wire(std::move(*wire), std::move(name)));
    }
    // Holdings refer to instruments by id and not by index, so the order can change freely here.
    // Instruments with equal ticker and exchange keep the order of the page.
    std::stable_sort(instruments.begin(), instruments.end(), [](const Instrument& a, const Instrument& b) {
        return std::tie(a.listing.ticker, a.listing.exchange) < std::tie(b.listing.ticker, b.listing.exchange);
    });
    return instruments;
}

// The decoded brokers together with the residence to report for the account.
struct Brokers {
    std::vector<portfolio::Broker> brokers;
    // Empty when no residence is stored and none is in force. The fallback used for reading
    // brokers is not reported here.
    std::string tax_residence;
};

// `in_force` is the country the tax settings give for `date`, if they give one. decode_brokers
// wants the residence as an encrypted field, so the work splits on whether the profile already
// holds such a field.
Result<Brokers, std::string> decrypt_brokers(const crypto::PersonalKey& key, std::uint64_t account_id,
                                             std::string_view date, const std::optional<std::string>& in_force,
                                             const std::optional<pending_imports::ContextProfile>& profile,
                                             std::vector<json::Value> records) {
    auto wires = read_context_brokers(std::move(records));
    if (!wires) return fail(std::move(wires).error());
    // Three cases count as no stored residence: no profile, a profile without the field, and a
    // field that is empty.
    const std::optional<std::string>* stored = profile ? &profile->tax_residence_encrypted : nullptr;
    if (stored != nullptr && *stored && !(*stored)->empty()) {
        auto brokers = portfolio::decode_brokers(key, account_id, **stored, in_force, date, *wires);
        if (!brokers) return fail(std::move(brokers).error());
        // The residence in force goes before the stored one. With RO stored and DE in force, the
        // stored field is what decode_brokers receives, but DE is what the context reports.
        if (in_force && !in_force->empty()) return Brokers{std::move(*brokers), *in_force};
        // decode_brokers has opened the same field already.
        auto residence = crypto::decrypt_field(key, account_id, tax::TAX_RESIDENCE_PATH, **stored);
        if (!residence) return context_fault(crypto::error_message(residence.error()));
        return Brokers{std::move(*brokers), std::string(residence->view())};
    }
    // From here on nothing is stored, so the residence is the one in force or stays empty.
    std::string residence = in_force.value_or(std::string());
    // Without brokers there is nothing to decode, so no field has to be encrypted.
    if (wires->empty()) return Brokers{{}, std::move(residence)};
    // The plain residence is encrypted under the path a stored one would have, to give
    // decode_brokers the field it expects. The fallback serves only this call: with no residence
    // known, the brokers are read with RO and the returned residence is still empty.
    const std::string_view assumed = residence.empty() ? FALLBACK_RESIDENCE : std::string_view(residence);
    auto encrypted = crypto::encrypt_field(key, account_id, tax::TAX_RESIDENCE_PATH, assumed);
    if (!encrypted) return context_fault(crypto::error_message(encrypted.error()));
    auto brokers = portfolio::decode_brokers(key, account_id, *encrypted, in_force, date, *wires);
    if (!brokers) return fail(std::move(brokers).error());
    return Brokers{std::move(*brokers), std::move(residence)};
}

// Builds all holdings first, then hands each trade and dividend to its holding by id. `holdings`
// is filled in place and can be left partly filled on failure, so the caller must not use it then.
Result<void, std::string> decrypt_holdings(const crypto::PersonalKey& key, std::uint64_t account_id,
                                           AgentContextPage& page, const std::vector<Instrument>& instruments,
                                           std::vector<PortfolioHolding>& holdings) {
    // The keys are views of the instruments' ids, so `instruments` must not change while this map
    // is in use.
    std::unordered_map<std::string_view, format::Currency> listing_currency;
    for (const Instrument& instrument : instruments) listing_currency[instrument.id] = instrument.listing.currency;

    holdings.reserve(page.holdings.size());
    for (json::Value& record : page.holdings) {
        auto wire = read_record<ContextWireHolding>(std::move(record), INVALID_CONTEXT_HOLDING);
        if (!wire) return fail(std::move(wire).error());
        PortfolioHolding holding;
        holding.id = std::move(wire->id);
        holding.broker_id = std::move(wire->broker_id);
        holding.group_id = std::move(wire->group_id);
        holding.instrument_id = std::move(wire->instrument_id);
        holding.ledger_revision = wire->ledger_revision;
        holding.details_revision = wire->details_revision;
        holdings.push_back(std::move(holding));
    }
    // Built only after the last holding is in place: the keys view ids stored inside `holdings`,
    // and growing that vector would leave them dangling. Adding trades and dividends below touches
    // only the lists inside each holding.
    std::unordered_map<std::string_view, std::size_t> holding_at;
    for (std::size_t i = 0; i < holdings.size(); ++i) holding_at.emplace(holdings[i].id, i);

    for (json::Value& record : page.transactions) {
        auto wire = read_record<ContextWireTrade>(std::move(record), INVALID_CONTEXT_TRADE);
        if (!wire) return fail(std::move(wire).error());
        const auto found = holding_at.find(wire->holding_id);
        // A trade without its holding fails the whole context, since leaving it out would lose
        // part of the history without notice.
        if (found == holding_at.end()) return context_fault(MISSING_CONTEXT_POSITION);
        auto trade = portfolio::decode_trade(key, account_id, wire->trade);
        if (!trade) return fail(std::move(trade).error());
        holdings[found->second].trades.push_back(std::move(*trade));
    }
    for (json::Value& record : page.dividends) {
        auto wire = read_record<ContextWireDividend>(std::move(record), INVALID_CONTEXT_DIVIDEND);
        if (!wire) return fail(std::move(wire).error());
        const auto found = holding_at.find(wire->holding_id);
        if (found == holding_at.end()) return context_fault(MISSING_CONTEXT_POSITION);
        PortfolioHolding& holding = holdings[found->second];
        // A dividend is decoded against the currency its instrument is listed in, reached through
        // the holding. A holding without dividends is not looked up here.
        const auto currency = listing_currency.find(holding.instrument_id);
        if (currency == listing_currency.end()) return context_fault(MISSING_CONTEXT_INSTRUMENT);
        auto dividend = portfolio::decode_dividend(key, account_id, wire->holding_id, wire->dividend, currency->second);
        if (!dividend) return fail(std::move(dividend).error());
        holding.dividends.push_back(std::move(*dividend));
    }
    return {};
}

}  // namespace

Result<AgentContextPage, std::string> merge_context_pages(std::vector<AgentContextPage> pages) {
    if (pages.empty()) return context_fault(NO_CONTEXT_PAGES);
    // Stays a reference into `pages`. The loop moves out only the records, so the identity,
    // revisions and total can be compared for every page and are moved out after the last check.
    const AgentContextPage& reference = pages.front();
    // The first page is tested on its own before it becomes the measure for the rest, because
    // comparing areas would accept any area that all pages share.
    if (reference.schema_version != 2 || reference.area != "portfolio") return context_fault(UNSUPPORTED_CONTEXT);

    AgentContextPage merged;
    CollectionMerge records;
    std::size_t count = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        AgentContextPage& page = pages[i];
        const bool last = i + 1 == pages.size();
        if (!same_snapshot(page, reference)) return context_fault(CONTEXT_CHANGED);
        // A page without a cursor ends the listing, so whatever follows it is surplus. A cursor on
        // the last page is the opposite case and is caught after the loop.
        if (!last && !page.next_cursor) return context_fault(EXTRA_CONTEXT_PAGES);
        const std::size_t on_page = record_count(page);
        // `count` holds the records before this page, which is the offset the page must state.
        // Pages of 100, 100 and 30 records with a total of 230 must carry offsets 0, 100 and 200.
        // A gap shows as an offset above the count, an overlap as one below it.
        if (page.pagination.offset != count || page.pagination.returned != on_page ||
            page.pagination.total != reference.pagination.total) {
            return context_fault(CONTEXT_PAGES_MISFIT);
        }
        count += on_page;
        if (auto appended = check_and_append(page, records, merged); !appended) {
            return fail(std::move(appended).error());
        }
    }
    const AgentContextPage& final_page = pages.back();
    // Read before `detail` is moved out below. History must be complete exactly when the detail is
    // full, so a full context with partial history fails, and so does a lesser one that claims the
    // whole history.
    const bool full = reference.detail == "full";
    if (!final_page.complete || final_page.next_cursor || count != reference.pagination.total ||
        final_page.history_complete != full) {
        return context_fault(INCOMPLETE_CONTEXT);
    }

    merged.schema_version = 2;
    merged.history_complete = final_page.history_complete;
    // With a single page this is the same object as `final_page`, which is not read again after
    // this point.
    AgentContextPage& first = pages.front();
    merged.area = std::move(first.area);
    merged.detail = std::move(first.detail);
    merged.scope = std::move(first.scope);
    merged.account_id = first.account_id;
    merged.personal_key_check = std::move(first.personal_key_check);
    merged.snapshot_revision = std::move(first.snapshot_revision);
    merged.financial_revision = std::move(first.financial_revision);
    merged.profile = std::move(first.profile);
    merged.exchange_rates = std::move(first.exchange_rates);
    merged.complete = true;
    merged.next_cursor.reset();
    // An offset of zero and a returned number equal to the total make the result look like one
    // whole page, so it passes the merge again when decrypt_context sends it through.
    merged.pagination = pending_imports::ContextPagination{0, count, count};
    return merged;
}

Result<DecryptedContext, std::string> decrypt_context(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                      std::string_view date, AgentContextPage page) {
    // Tested before the key, so a context of another account gets its own message and not the one
    // for a wrong key.
    if (page.area != "portfolio" || page.schema_version != 2 || page.account_id != account_id) {
        return context_fault(FOREIGN_CONTEXT);
    }
    if (!page.complete || page.next_cursor) return context_fault(UNDECRYPTABLE_PARTIAL_CONTEXT);
    // A lone page goes through the merge too, so one that was never merged gets the same count, id
    // and history checks before anything is decrypted.
    std::vector<AgentContextPage> single;
    single.push_back(std::move(page));
    auto merged = merge_context_pages(std::move(single));
    if (!merged) return fail(std::move(merged).error());
    // Comes before any other field is opened, so a wrong key gives one clear message and not the
    // failure of whichever record is read first.
    if (!crypto::key_check_matches(key, account_id, merged->personal_key_check))
        return context_fault(WRONG_PERSONAL_KEY);

    // A view into `merged`, whose profile must stay in place until the settings are decoded. It is
    // unset without a profile or stored settings, and decode_tax_settings is called all the same.
    std::optional<std::string_view> settings_text;
    if (merged->profile && merged->profile->tax_settings_encrypted) {
        settings_text = *merged->profile->tax_settings_encrypted;
    }
    auto settings = tax::decode_tax_settings(key, account_id, settings_text);
    if (!settings) return fail(std::move(settings).error());
    std::optional<std::string> in_force;
    // The country is kept in a string of its own because `settings` is moved into the context
    // below. It stays unset when no residence is found for the date.
    if (const tax::Residence* residence = tax::residence_on(settings->periods, date)) in_force = residence->country;

    auto brokers = decrypt_brokers(key, account_id, date, in_force, merged->profile, std::move(merged->brokers));
    if (!brokers) return fail(std::move(brokers).error());
    auto groups = decrypt_groups(key, account_id, std::move(merged->groups));
    if (!groups) return fail(std::move(groups).error());
    auto instruments = decrypt_instruments(key, account_id, std::move(merged->instruments));
    if (!instruments) return fail(std::move(instruments).error());
    std::vector<PortfolioHolding> holdings;
    if (auto decrypted = decrypt_holdings(key, account_id, *merged, *instruments, holdings); !decrypted) {
        return fail(std::move(decrypted).error());
    }

    // Filled only after every part has opened. What is still taken from `merged` here was left in
    // place by the steps above, which moved or emptied only its record collections.
    DecryptedContext context;
    context.area = std::move(merged->area);
    context.detail = std::move(merged->detail);
    context.snapshot_revision = std::move(merged->snapshot_revision);
    context.financial_revision = std::move(merged->financial_revision);
    context.brokers = std::move(brokers->brokers);
    context.groups = std::move(*groups);
    context.instruments = std::move(*instruments);
    context.holdings = std::move(holdings);
    context.tax_residence = std::move(brokers->tax_residence);
    context.tax_settings = std::move(*settings);
    context.scope = std::move(merged->scope);
    context.exchange_rates = std::move(merged->exchange_rates);
    context.account_id = account_id;
    context.schema_version = 2;
    context.history_complete = merged->history_complete;
    context.complete = true;
    return context;
}

}  // namespace norvex::imports
