/*
 * Turns an account's encrypted takeout data into one finished JSON text in three stages. The
 * envelope, the record keys and the references held by holdings are checked first, on members
 * stored in the clear, so wrong data of that kind is refused before a field is decrypted. The
 * sections are then converted in a fixed order into Parts, which owns the decrypted values and
 * wipes them when it is destroyed. Last, the sections are moved into one document, measured and
 * printed. The indexes hold views and pointers into the caller's data, so that data must stay
 * alive and unchanged during the whole export.
 */
#include "takeout/takeout.h"

#include <cstddef>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "json/writer.h"
#include "money/format.h"
#include "planning/doomsday.h"

namespace norvex::takeout {

namespace {

// Records of one input array by their key text.
using Index = std::unordered_map<std::string_view, const json::Value*>;
// The listing currency of each holding, by its id.
using HoldingCurrencies = std::unordered_map<std::string_view, std::string_view>;

// A missing member and one that is not an unsigned number both give false, the same as a wrong
// number, so callers need no check of their own.
bool is_unsigned(const json::Value* value, std::uint64_t expected) {
    return value != nullptr && value->as_unsigned() != nullptr && *value->as_unsigned() == expected;
}

// Null stands both for a missing member and for one that is not an array; callers refuse the two
// alike.
const json::Array* array_member(const json::Value& data, std::string_view name) {
    const json::Value* value = member_of(data, name);
    return value != nullptr ? value->as_array() : nullptr;
}

// Every element an object with a non-empty, unique key text.
TakeoutResult<Index> index_by(const json::Value& data, std::string_view array, std::string_view key) {
    const json::Array* records = array_member(data, array);
    if (records == nullptr) return invalid_takeout_data();
    Index index;
    // The keys are views of the id texts inside the data, and the values point at its records;
    // nothing is copied, so the index is valid only as long as the data.
    index.reserve(records->size());
    for (const json::Value& record : *records) {
        if (!record.is_object()) return invalid_takeout_data();
        const std::string* id = text_member(record, key);
        if (id == nullptr || id->empty()) return invalid_takeout_data();
        // emplace leaves an existing entry alone and reports false, which is how a repeated key is
        // found: two records with the id "a1" refuse the whole document.
        if (!index.emplace(*id, &record).second) return invalid_takeout_data();
    }
    return index;
}

// False when the member is missing, null or not a text, so a caller that permits a null reference
// has to test for null before calling this.
bool names_record(const json::Value& record, std::string_view member, const Index& index) {
    const std::string* id = text_member(record, member);
    return id != nullptr && index.contains(*id);
}

// Converts the array's elements in order; the first failure ends it.
template <class Convert>
TakeoutResult<json::Value> collect(const json::Value& data, std::string_view array, Convert convert) {
    // A missing array is refused, while an empty one gives an empty array in the output.
    const json::Array* records = array_member(data, array);
    if (records == nullptr) return invalid_takeout_data();
    json::Array rows;
    // Room for every row is taken up front, so push_back does not reallocate while decrypted rows
    // are held.
    rows.reserve(records->size());
    for (const json::Value& record : *records) {
        TakeoutResult<json::Value> row = convert(record);
        if (!row) {
            // Rows converted before the failure already hold decrypted text and have not reached
            // Parts, whose destructor would otherwise wipe them, so they are wiped here.
            for (json::Value& done : rows) wipe_texts(done);
            return row;
        }
        rows.push_back(std::move(*row));
    }
    return json::Value(std::move(rows));
}

// The decrypted parts of the document, wiped however the export ends.
struct Parts {
    // Each section starts as null and is filled by keep or keep_tax_settings. A new section must
    // also be added to the list in the destructor, or its decrypted text would stay in memory
    // after the export.
    json::Value transactions, income, withholding, periods, rules, scenario, spending, profile, assets, debts, brokers,
        groups, instruments, holdings, residence;

    Parts() = default;
    // Copying is disabled because a copy would be a second set of decrypted texts.
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;
    ~Parts() {
        // Runs on success as well as on failure. Sections that were not reached are still null,
        // and those moved into the document are in their moved-from state; both pass through the
        // same loop.
        for (json::Value* part : {&transactions, &income, &withholding, &periods, &rules, &scenario, &spending,
                                  &profile, &assets, &debts, &brokers, &groups, &instruments, &holdings, &residence}) {
            wipe_texts(*part);
        }
    }
};

// Keeps a converted section in `part`, or its message in `failure`.
bool keep(json::Value& part, TakeoutResult<json::Value> converted, std::string& failure) {
    // The result as a bool lets the caller chain sections with &&, so the first failure stops the
    // chain and its message is the one reported. On failure the part is left as it was.
    if (!converted) {
        failure = std::move(converted).error();
        return false;
    }
    part = std::move(*converted);
    return true;
}

// The length of a text as the writer escapes it, quotes included.
std::size_t escaped_size(std::string_view text) {
    // Starts at 2 for the surrounding quotes. The text a"b counts 2 + 1 + 2 + 1 = 6, matching the
    // six characters "a\"b" in the output.
    std::size_t size = 2;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // These seven characters have a two-character escape, such as \n.
        if (byte == '"' || byte == '\\' || byte == '\b' || byte == '\t' || byte == '\n' || byte == '\f' ||
            byte == '\r') {
            size += 2;
        } else if (byte < 0x20) {
            size += 6;
        } else {
            // Bytes from 0x80 up are counted singly too, as UTF-8 sequences are written unescaped.
            // The unsigned cast above matters here: with a signed char they would be negative and
            // fall under the control character test.
            size += 1;
        }
    }
    return size;
}

// The exact length of the writer's pretty form of the value at that depth.
std::size_t pretty_size(const json::Value& value, std::size_t depth) {
    // This must follow the writer's pretty layout exactly: two spaces of indent per level, one
    // item per line, and a colon with one space after a key. If the layout changes, this has to
    // change with it, since write_document sizes its buffer from the result.
    switch (value.type()) {
    case json::Type::Null: return 4;
    case json::Type::Bool: return *value.as_bool() ? 4 : 5;
    case json::Type::Number: return json::to_compact(value).size();
    case json::Type::String: return escaped_size(*value.as_string());
    case json::Type::Array: {
        const json::Array& items = *value.as_array();
        if (items.empty()) return 2;
        // Two brackets, the line feed before the closing one, and the closing one's indent. Each
        // item then adds a comma except for the first, a line feed, its indent and its own size.
        // For [1, 2] at depth 0 that is 3 + (1 + 2 + 1) + (1 + 1 + 2 + 1) = 12.
        std::size_t size = 2 + 1 + depth * 2;
        for (std::size_t i = 0; i < items.size(); ++i) {
            size += (i > 0 ? 1 : 0) + 1 + (depth + 1) * 2 + pretty_size(items[i], depth + 1);
        }
        return size;
    }
    case json::Type::Object: {
        const json::Object& members = *value.as_object();
        if (members.empty()) return 2;
        std::size_t size = 2 + 1 + depth * 2;
        std::size_t i = 0;
        for (const json::Member& member : members) {
            // As for array items, plus the escaped key and the two characters of ": ". The object
            // {"a": 1} at depth 0 gives 3 + (1 + 2 + 3 + 2 + 1) = 12.
            size += (i++ > 0 ? 1 : 0) + 1 + (depth + 1) * 2 + escaped_size(member.key) + 2 +
                    pretty_size(member.value, depth + 1);
        }
        return size;
    }
    }
    return 0;
}

// Takes pointers because the elements of an initializer list are const and could only be copied;
// through the pointer each value is moved, so no second copy of decrypted text arises. The values
// pointed at are left moved-from.
json::Value object_with(std::initializer_list<std::pair<const char*, json::Value*>> members) {
    json::Object object;
    object.reserve(members.size());
    for (const auto& [name, value] : members) object.insert(name, std::move(*value));
    return json::Value(std::move(object));
}

TakeoutResult<std::string> write_document(Parts& parts, std::string_view exported_at) {
    // The inner objects are built first, since the document takes them over by move. The order of
    // the names in each list is the order of the members in the output.
    json::Value format(TAKEOUT_FORMAT);
    json::Value version(1u);
    json::Value when(exported_at);
    json::Value inventory = object_with({{"assets", &parts.assets}, {"debts", &parts.debts}});
    json::Value portfolio = object_with({{"brokers", &parts.brokers},
                                         {"groups", &parts.groups},
                                         {"instruments", &parts.instruments},
                                         {"holdings", &parts.holdings},
                                         {"transactions", &parts.transactions}});
    json::Value income = object_with({{"entries", &parts.income}});
    json::Value spending = object_with({{"monthly_amounts", &parts.spending}});
    json::Value tax = object_with({{"current_residence", &parts.residence},
                                   {"residence_periods", &parts.periods},
                                   {"rules", &parts.rules},
                                   {"broker_withholding", &parts.withholding}});
    json::Value planning = object_with({{"doomsday_scenario", &parts.scenario}});
    json::Value document = object_with({{"format", &format},
                                        {"schema_version", &version},
                                        {"exported_at", &when},
                                        {"profile", &parts.profile},
                                        {"inventory", &inventory},
                                        {"portfolio", &portfolio},
                                        {"income", &income},
                                        {"spending", &spending},
                                        {"tax", &tax},
                                        {"planning", &planning}});
    json::Writer writer(json::Style::Pretty);
    // The buffer must be sized before the first write: growing it later would copy decrypted text
    // to a new block and free the old one unwiped.
    writer.reserve(pretty_size(document, 0));
    writer.value(document);
    // The sections now live in the document; Parts wipes what moved out.
    wipe_texts(document);
    return writer.take();
}

// The account id is compared while everything is still encrypted, so another account's data fails
// with the structural message and not with a decryption error.
TakeoutResult<void> check_envelope(const json::Value& data, std::uint64_t account_id) {
    if (!data.is_object()) return invalid_takeout_data();
    if (!is_unsigned(member_of(data, "schema_version"), 1)) return invalid_takeout_data();
    if (!is_unsigned(member_of(data, "account_id"), account_id)) return invalid_takeout_data();
    return {};
}

// The listing currency of each holding, after checking its references.
TakeoutResult<HoldingCurrencies> holding_currencies(const json::Value& data, const Index& brokers, const Index& groups,
                                                    const Index& instruments) {
    HoldingCurrencies currencies;
    // The dereference relies on build_indexes having indexed "holdings" before this call, which
    // proves that the array exists and that each element is an object with a non-empty text id.
    // The id read at the end of the loop relies on the same check.
    for (const json::Value& holding : *array_member(data, "holdings")) {
        if (!names_record(holding, "broker_id", brokers)) return invalid_takeout_data();
        // A holding may belong to no group, but it has to say so with an explicit null; a missing
        // group_id is refused.
        const json::Value* group = member_of(holding, "group_id");
        if (group == nullptr || !(group->is_null() || names_record(holding, "group_id", groups)))
            return invalid_takeout_data();
        const std::string* instrument_id = text_member(holding, "instrument_id");
        if (instrument_id == nullptr) return invalid_takeout_data();
        const auto instrument = instruments.find(*instrument_id);
        if (instrument == instruments.end()) return invalid_takeout_data();
        // The currency is taken from the instrument's listing, which is stored in the clear, so
        // this lookup needs no key.
        const json::Value* listing = member_of(*instrument->second, "listing");
        const std::string* currency = listing != nullptr ? text_member(*listing, "currency") : nullptr;
        if (currency == nullptr) return invalid_takeout_data();
        // Both views point into the data and not into the indexes, so the map stays usable after
        // the instrument index is gone.
        currencies.emplace(*text_member(holding, "id"), *currency);
    }
    return currencies;
}

TakeoutResult<json::Value> doomsday_part(const ConversionContext& context, const json::Value& data) {
    const json::Value* stored = member_of(data, "doomsday_scenario_encrypted");
    if (stored == nullptr) return invalid_takeout_data();
    // An explicit null means that no scenario is saved and gives null in the output; a missing
    // member was refused above.
    if (stored->is_null()) return json::Value();
    const std::string* text = stored->as_string();
    if (text == nullptr) return invalid_takeout_data();
    auto scenario = doomsday::decode_doomsday_scenario(context.key, context.account_id, *text);
    // The decoder's own message is passed on instead of the general one.
    if (!scenario) return fail(std::move(scenario).error());
    json::Object out;
    out.reserve(5);
    out.insert("currency", json::Value(format::currency_code(scenario->currency)));
    // The texts are moved out of the scenario, so their only holder from here on is the object
    // that ends up in Parts.
    out.insert("spending", json::Value(std::move(scenario->spending)));
    out.insert("active", json::Value(std::move(scenario->active)));
    out.insert("passive", json::Value(std::move(scenario->passive)));
    out.insert("investment_passive", json::Value(std::move(scenario->investment_passive)));
    return json::Value(std::move(out));
}

// The residence periods and rules of the account's tax settings.
bool keep_tax_settings(const ConversionContext& context, const json::Value& data, Parts& parts, std::string& failure) {
    auto text = decrypt_takeout_field(context, data, "tax_settings_encrypted", "settings/tax");
    if (!text) {
        failure = std::move(text).error();
        return false;
    }
    // An account without tax settings gets two empty arrays, not null, so both sections have the
    // same shape in either case.
    if (!text->has_value()) {
        parts.periods = json::Array();
        parts.rules = json::Array();
        return true;
    }
    auto settings = parse_decrypted_object((*text)->view());
    if (!settings) {
        failure = std::move(settings).error();
        return false;
    }
    // The rules are converted only if the periods succeeded, which keeps the first failure's
    // message.
    const bool kept = keep(parts.periods, collect(*settings, "periods", residence_period_row), failure) &&
                      keep(parts.rules, collect(*settings, "rules", rule_row), failure);
    // The parsed settings are a decrypted copy separate from the converted rows, so they are wiped
    // here whether or not the conversion succeeded.
    wipe_texts(*settings);
    return kept;
}

TakeoutResult<json::Value> withholding_part(const ConversionContext& context, const json::Value& data,
                                            const Index& brokers) {
    // A withholding record is identified by its broker and revision together: revisions 1 and 2 of
    // one broker are both accepted, but a second revision 1 of that broker is refused. The set
    // outlives the lambda that refers to it, because collect has finished when it returns.
    std::set<std::pair<std::string_view, std::uint64_t>> seen;
    return collect(data, "broker_withholding", [&](const json::Value& record) -> TakeoutResult<json::Value> {
        if (!names_record(record, "broker_id", brokers)) return invalid_takeout_data();
        const json::Value* revision = member_of(record, "revision");
        if (revision == nullptr || revision->as_unsigned() == nullptr) return invalid_takeout_data();
        if (!seen.emplace(*text_member(record, "broker_id"), *revision->as_unsigned()).second)
            return invalid_takeout_data();
        return broker_withholding_row(context, record);
    });
}

TakeoutResult<json::Value> residence_part(const ConversionContext& context, const json::Value& data) {
    auto residence = decrypt_takeout_field(context, data, "tax_residence_encrypted", "profile/tax-residence");
    if (!residence) return fail(std::move(residence).error());
    // A null field gives null in the output, while a missing one has already failed inside
    // decrypt_takeout_field.
    if (!residence->has_value()) return json::Value();
    return json::Value((*residence)->view());
}

// What the conversion still needs once the checks are done. The group and instrument indexes are
// dropped, as they serve only to build the currencies.
struct Indexes {
    Index brokers;
    Index holdings;
    HoldingCurrencies currencies;  // the listing currency of each holding
};

// Checks every indexed array and the references of the holdings.
TakeoutResult<Indexes> build_indexes(const json::Value& data) {
    // Record keys must be unique in every indexed array; only the broker,
    // group, instrument and holding indexes are used past this check.
    for (auto [array, key_name] : {std::pair{"assets", "id"}, std::pair{"debts", "id"}, std::pair{"transactions", "id"},
                                   std::pair{"income_entries", "id"}, std::pair{"monthly_spending", "currency"}}) {
        // Only the check matters here, so the index is discarded at once. Monthly spending is
        // keyed by currency, which permits one record per currency.
        if (auto checked = index_by(data, array, key_name); !checked) return fail(std::move(checked).error());
    }
    auto brokers = index_by(data, "brokers", "id");
    if (!brokers) return fail(std::move(brokers).error());
    auto groups = index_by(data, "groups", "id");
    if (!groups) return fail(std::move(groups).error());
    auto instruments = index_by(data, "instruments", "id");
    if (!instruments) return fail(std::move(instruments).error());
    auto holdings = index_by(data, "holdings", "id");
    if (!holdings) return fail(std::move(holdings).error());
    // Must come after the four indexes above, both for its arguments and because it reads the
    // holdings without checking the array again.
    auto currencies = holding_currencies(data, *brokers, *groups, *instruments);
    if (!currencies) return fail(std::move(currencies).error());
    return Indexes{std::move(*brokers), std::move(*holdings), std::move(*currencies)};
}

}  // namespace

TakeoutResult<std::string> export_takeout_json(const crypto::PersonalKey& key, std::uint64_t account_id,
                                               const json::Value& data, std::string_view exported_at) {
    if (auto envelope = check_envelope(data, account_id); !envelope) return fail(std::move(envelope).error());

    auto indexes = build_indexes(data);
    if (!indexes) return fail(std::move(indexes).error());
    // The lambdas below refer to these indexes, so they have to live until the last section is
    // converted.
    const Indexes& index = *indexes;

    const ConversionContext context{key, account_id};
    // A transaction must name a known holding, null not being accepted, because its row needs that
    // holding's listing currency.
    auto transaction = [&](const json::Value& record) -> TakeoutResult<json::Value> {
        const std::string* holding_id = text_member(record, "holding_id");
        if (holding_id == nullptr) return invalid_takeout_data();
        const auto currency = index.currencies.find(*holding_id);
        if (currency == index.currencies.end()) return invalid_takeout_data();
        return transaction_row(context, record, currency->second);
    };
    // Unlike a transaction, an income entry may have a null holding_id; a missing one, or one that
    // names no holding, is refused.
    auto income_entry = [&](const json::Value& record) -> TakeoutResult<json::Value> {
        const json::Value* holding = member_of(record, "holding_id");
        if (holding == nullptr) return invalid_takeout_data();
        if (!holding->is_null() && !names_record(record, "holding_id", index.holdings)) return invalid_takeout_data();
        return income_entry_row(context, record);
    };
    auto spending = [&](const json::Value& record) { return monthly_spending_row(context, record); };
    auto asset = [&](const json::Value& record) { return inventory_item_row(context, record, "assets"); };
    auto debt = [&](const json::Value& record) { return inventory_item_row(context, record, "debts"); };
    auto broker = [&](const json::Value& record) { return broker_row(context, record); };
    auto group = [&](const json::Value& record) { return group_row(context, record); };
    auto instrument = [&](const json::Value& record) { return instrument_row(context, record); };
    const json::Value* profile = member_of(data, "profile");

    // In this order; the first failure ends the export.
    Parts parts;
    std::string failure;
    // The && chain evaluates each conversion only after the one before it was kept, so nothing
    // more is decrypted after a failure. Reordering the lines changes which message is reported
    // when several sections are bad, but not the layout of the document, which write_document
    // decides.
    const bool converted = keep(parts.transactions, collect(data, "transactions", transaction), failure) &&
                           keep(parts.income, collect(data, "income_entries", income_entry), failure) &&
                           keep(parts.withholding, withholding_part(context, data, index.brokers), failure) &&
                           keep_tax_settings(context, data, parts, failure) &&
                           keep(parts.scenario, doomsday_part(context, data), failure) &&
                           keep(parts.spending, collect(data, "monthly_spending", spending), failure) &&
                           keep(parts.profile, profile_row(profile != nullptr ? *profile : json::Value()), failure) &&
                           keep(parts.assets, collect(data, "assets", asset), failure) &&
                           keep(parts.debts, collect(data, "debts", debt), failure) &&
                           keep(parts.brokers, collect(data, "brokers", broker), failure) &&
                           keep(parts.groups, collect(data, "groups", group), failure) &&
                           keep(parts.instruments, collect(data, "instruments", instrument), failure) &&
                           keep(parts.holdings, collect(data, "holdings", holding_row), failure) &&
                           keep(parts.residence, residence_part(context, data), failure);
    // Leaving here destroys Parts, which wipes the sections converted before the failure.
    if (!converted) return fail(std::move(failure));
    return write_document(parts, exported_at);
}

}  // namespace norvex::takeout
