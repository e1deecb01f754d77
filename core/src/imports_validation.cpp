/*
 * Checks a parsed import document and, if it passes, reads it into a typed proposal; otherwise the
 * caller gets the text of the first fault found. The walk starts at the root, tests the refs of
 * the main lists, then opens the rows list by list. Brokers and groups come before positions, and
 * positions before transactions and unprocessed events, because each step collects the refs that
 * later rows may name. Those sets hold views into the document, so it must stay alive and
 * unchanged during the walk. A new check changes which fault is reported first, depending on where
 * it is placed.
 */
#include "imports_validation.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_set>
#include <utility>

#include "portfolio_decode.h"
#include "text.h"

namespace norvex::imports {
namespace {

using Check = Result<void, std::string>;
// Refs point into the borrowed document, which outlives the walk.
using RefSet = std::unordered_set<std::string_view>;
using Keys = std::span<const std::string_view>;

// Each of these lists names the keys an object may carry, and one key outside its list refuses the
// import. Being listed does not make a key mandatory; the row checks decide that.
constexpr std::string_view DOCUMENT_KEYS[] = {"schema_version", "source",       "brokers",    "groups",
                                "positions",      "transactions", "unprocessed"};
constexpr std::string_view SOURCE_KEYS[] = {"name"};
constexpr std::string_view BROKER_KEYS[] = {"ref",           "id",           "name",           "account_name",
                              "account_label", "base_currency", "legal_entity", "entity_country"};
constexpr std::string_view GROUP_KEYS[] = {"ref", "id", "name"};
constexpr std::string_view POSITION_KEYS[] = {"ref",        "holding_id", "instrument_id",  "broker_ref",
                                "group_ref",  "instrument", "income_country", "issues"};
constexpr std::string_view INSTRUMENT_KEYS[] = {"ticker",         "exchange", "currency",       "asset_type",     "isin",
                                  "issuer_country", "income_country", "name", "preferred_price"};
constexpr std::string_view TRANSACTION_KEYS[] = {"ref",        "position_ref",   "source_row",         "type",
                                   "traded_on",  "settled_on",     "sequence",           "units",
                                   "unit_price", "commission",     "reference",          "execution_currency",
                                   "execution_rate", "withheld",   "extra_fee_currency", "extra_fee",
                                   "extra_fee_rate", "issues"};
constexpr std::string_view UNPROCESSED_KEYS[] = {"source_row", "position_ref", "event_type", "reason", "affects_holdings"};

// Texts of a transaction checked only when they hold a value, with their
// limits, in the order they are checked.
constexpr std::array<std::pair<std::string_view, std::size_t>, 11> TRANSACTION_TEXTS = {{
    {"settled_on", 100},
    {"units", 100},
    {"unit_price", 100},
    {"commission", 100},
    {"reference", 255},
    {"execution_currency", 100},
    {"execution_rate", 100},
    {"withheld", 100},
    {"extra_fee_currency", 100},
    {"extra_fee", 100},
    {"extra_fee_rate", 100},
}};

constexpr std::array<std::string_view, 6> BROKER_TEXTS = {"name",         "account_name",   "account_label",
                                                          "legal_entity", "entity_country", "base_currency"};
// Paired by index with BROKER_TEXTS, so the two must change together: the 3 belongs to
// base_currency, the sixth name in both orders.
constexpr std::array<std::size_t, 6> BROKER_TEXT_LIMITS = {160, 160, 160, 160, 160, 3};

// Compared with the whole ref and with exact case. The character rule alone would let toString
// through; toString2 is still accepted.
constexpr std::array<std::string_view, 9> REFUSED_REFS = {
    "constructor",    "hasOwnProperty", "isPrototypeOf", "propertyIsEnumerable", "toLocaleString",
    "toString",       "valueOf",        "prototype",     "__proto__",
};

// Counts bytes, which equal characters here because an accepted ref is plain ASCII.
constexpr std::size_t MAX_REF_BYTES = 120;
constexpr std::size_t MAX_ISSUES = 50;
constexpr std::size_t MAX_ISSUE_CHARS = 1000;
// The largest value an unsigned 32-bit integer can hold, 2^32 - 1.
constexpr std::uint64_t MAX_SEQUENCE = 4294967295u;

// Returns the bare failure, so functions with different success types can all return it.
Failure<std::string> fault(std::string_view message) { return fail(std::string(message)); }

const json::Value* member(const json::Object& object, std::string_view key) { return object.find(key); }

// Puts a JSON null on a par with a missing key. Checks that do not go through here treat the two
// differently: a missing text may pass where a null is refused.
bool is_null_or_absent(const json::Value* value) { return value == nullptr || value->is_null(); }

// Code points of UTF-8 text: every byte that does not continue a sequence.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    // Continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80 for them. The
    // two bytes C3 A9 count as one character: C3 gives C0 and is counted, A9 gives 80 and is not.
    for (unsigned char c : text) count += (c & 0xC0u) != 0x80u ? 1 : 0;
    return count;
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Finds surplus keys but not missing ones; callers test for those themselves. The returned pointer
// leads into the given value and lives no longer than it does.
Result<const json::Object*, std::string> check_import_object(const json::Value& value, Keys allowed) {
    const json::Object* object = value.as_object();
    if (object == nullptr) return fault(INVALID_IMPORT_FIELDS);
    for (const json::Member& entry : *object) {
        bool known = false;
        for (std::string_view key : allowed) known = known || key == entry.key;
        if (!known) return fault(INVALID_IMPORT_FIELDS);
    }
    return object;
}

// Null means the key is absent, which is a fault only for a required text. A value that is present
// must be a string in either case, so a JSON null fails even when the text is optional. The limit
// is inclusive and counts code points: with 255, a text of 255 passes and one of 256 fails.
Check check_import_text(const json::Value* value, std::size_t max_chars, bool required) {
    if (value == nullptr) {
        if (required) return fault(INVALID_IMPORT_TEXT);
        return {};
    }
    const std::string* text = value->as_string();
    if (text == nullptr || character_count(*text) > max_chars) return fault(INVALID_IMPORT_TEXT);
    // Trimming serves only this blank test; the length above includes surrounding blanks. An
    // optional text may be empty or blank.
    if (required && text::trim(*text).empty()) return fault(INVALID_IMPORT_TEXT);
    return {};
}

// A text key checked only when it holds a value.
Check check_optional_text(const json::Object& object, std::string_view key, std::size_t max_chars) {
    const json::Value* value = member(object, key);
    // A null has to leave here, since check_import_text would refuse it as something other than a
    // string.
    if (is_null_or_absent(value)) return {};
    return check_import_text(value, max_chars, false);
}

// Tests the size and the refs of one list before its rows are opened. A missing list, a value that
// is not a list and a list above max_count share one fault; an empty list passes. Refs need to be
// unique only within their list, as each call starts a new set: a broker and a group may both be
// called "a1".
Result<const json::Array*, std::string> check_import_rows(const json::Value* value, std::size_t max_count) {
    const json::Array* rows = value == nullptr ? nullptr : value->as_array();
    if (rows == nullptr || rows->size() > max_count) return fault(IMPORT_TOO_LARGE);
    // Holds views of the strings inside the document, not copies.
    RefSet refs;
    refs.reserve(rows->size());
    for (const json::Value& row : *rows) {
        const json::Object* object = row.as_object();
        if (object == nullptr) return fault(INVALID_IMPORT_ROW);
        const json::Value* ref = member(*object, "ref");
        const std::string* text = ref == nullptr ? nullptr : ref->as_string();
        // A missing ref or one that is not a string counts as a text fault; a string that breaks
        // the ref rules gets its own fault below.
        if (text == nullptr) return fault(INVALID_IMPORT_TEXT);
        if (!is_safe_import_ref(*text)) return fault(INVALID_IMPORT_REF);
        // insert reports false in second when the set already holds an equal ref, so the second of
        // two equal rows ends the check.
        if (!refs.insert(*text).second) return fault(IMPORT_REFS_NOT_UNIQUE);
    }
    return rows;
}

// A missing id is accepted, but a key that is present must hold a UUID text; null does not stand
// for "no id" here.
Check check_uuid(const json::Value* value) {
    if (value == nullptr) return {};
    const std::string* text = value->as_string();
    if (text == nullptr || !is_uuid_text(*text)) return fault(INVALID_IMPORT_ID);
    return {};
}

// The list may be missing or empty. Each entry it does hold must be a string that is not blank.
Check check_import_issues(const json::Value* value) {
    if (value == nullptr) return {};
    const json::Array* issues = value->as_array();
    if (issues == nullptr || issues->size() > MAX_ISSUES) return fault(INVALID_IMPORT_ISSUES);
    for (const json::Value& issue : *issues) {
        if (auto checked = check_import_text(&issue, MAX_ISSUE_CHARS, true); !checked) return checked;
    }
    return {};
}

// Unlike check_uuid, this accepts null as well as a missing key, so a source can state that the
// country is not known.
Check check_source_country(const json::Value* value) {
    if (is_null_or_absent(value)) return {};
    const std::string* code = value->as_string();
    if (code == nullptr || !portfolio::is_known_country_code(*code)) return fault(INVALID_SOURCE_COUNTRY);
    return {};
}

// The text of a row's ref; check_import_rows has made sure it is one.
std::string_view ref_of(const json::Object& row) { return *member(row, "ref")->as_string(); }

// Leaves the enclosing function with the fault of the expression, which is evaluated once. The
// do-while wrapper makes it a single statement, so it can be the body of a for or an if without
// braces, as the functions below use it.
#define NORVEX_CHECK(expression)                     \
    do {                                             \
        if (auto checked = (expression); !checked) { \
            return fail(std::move(checked).error()); \
        }                                            \
    } while (false)

// Needs check_import_rows to have run on the list first, because ref_of dereferences the ref
// without testing it. The ref is added to the set only once the row has passed.
Check check_broker(const json::Value& row, RefSet& brokers) {
    auto object = check_import_object(row, BROKER_KEYS);
    if (!object) return fail(std::move(object).error());
    NORVEX_CHECK(check_uuid(member(**object, "id")));
    // These texts may be missing but not null. The limit of 3 for base_currency is only an upper
    // bound, so a shorter text also passes this step.
    for (std::size_t i = 0; i < BROKER_TEXTS.size(); ++i) {
        NORVEX_CHECK(check_import_text(member(**object, BROKER_TEXTS[i]), BROKER_TEXT_LIMITS[i], false));
    }
    brokers.insert(ref_of(**object));
    return {};
}

// Has the same precondition as check_broker. The collected refs are what check_position accepts as
// a group_ref.
Check check_group(const json::Value& row, RefSet& groups) {
    auto object = check_import_object(row, GROUP_KEYS);
    if (!object) return fail(std::move(object).error());
    NORVEX_CHECK(check_uuid(member(**object, "id")));
    NORVEX_CHECK(check_import_text(member(**object, "name"), 255, false));
    groups.insert(ref_of(**object));
    return {};
}

// position_country is the value from the surrounding position, already checked by check_position,
// or null if that key is missing.
Check check_instrument(const json::Value& value, const json::Value* position_country) {
    auto object = check_import_object(value, INSTRUMENT_KEYS);
    if (!object) return fail(std::move(object).error());
    const json::Object& instrument = **object;
    NORVEX_CHECK(check_source_country(member(instrument, "issuer_country")));
    const json::Value* income_country = member(instrument, "income_country");
    NORVEX_CHECK(check_source_country(income_country));
    // Only two stated countries can conflict: "DE" on the position and "FR" on the instrument is a
    // fault, while "DE" beside a null or a missing key passes.
    if (position_country != nullptr && income_country != nullptr && position_country->is_string() &&
        income_country->is_string() && *position_country->as_string() != *income_country->as_string()) {
        return fault(CONFLICTING_SOURCE_COUNTRY);
    }
    // These four may be missing but not null, whereas the three texts after them accept null as
    // well.
    for (std::string_view key : {"ticker", "exchange", "currency", "asset_type"}) {
        NORVEX_CHECK(check_import_text(member(instrument, key), 40, false));
    }
    NORVEX_CHECK(check_optional_text(instrument, "isin", 40));
    NORVEX_CHECK(check_optional_text(instrument, "name", 255));
    NORVEX_CHECK(check_optional_text(instrument, "preferred_price", 40));
    return {};
}

// Reads the finished broker and group sets and fills the position set. The order of the steps
// decides which fault a row with several mistakes reports.
Check check_position(const json::Value& row, const RefSet& brokers, const RefSet& groups, RefSet& positions) {
    auto object = check_import_object(row, POSITION_KEYS);
    if (!object) return fail(std::move(object).error());
    const json::Object& position = **object;
    NORVEX_CHECK(check_uuid(member(position, "holding_id")));
    NORVEX_CHECK(check_uuid(member(position, "instrument_id")));

    // Only the form of the ref is tested at this point; whether such a broker exists is looked up
    // after the issues and the country.
    const json::Value* broker_ref = member(position, "broker_ref");
    const std::string* broker = broker_ref == nullptr ? nullptr : broker_ref->as_string();
    if (broker == nullptr) return fault(INVALID_IMPORT_TEXT);
    if (!is_safe_import_ref(*broker)) return fault(INVALID_IMPORT_REF);

    NORVEX_CHECK(check_import_issues(member(position, "issues")));
    const json::Value* income_country = member(position, "income_country");
    NORVEX_CHECK(check_source_country(income_country));
    if (!brokers.contains(*broker)) return fault(MISSING_BROKER_REF);

    const json::Value* group_ref = member(position, "group_ref");
    // The key itself is mandatory. A null says that the position belongs to no group, while a
    // string must match a ref collected by check_group.
    if (group_ref == nullptr) return fault(MISSING_GROUP_REF);
    if (!group_ref->is_null()) {
        const std::string* group = group_ref->as_string();
        if (group == nullptr || !groups.contains(*group)) return fault(MISSING_GROUP_REF);
    }

    // The instrument may be left out, but an explicit null reaches check_instrument and fails
    // there because it is not an object.
    if (const json::Value* instrument = member(position, "instrument")) {
        NORVEX_CHECK(check_instrument(*instrument, income_country));
    }
    // From here on, transactions and unprocessed events can name this position.
    positions.insert(ref_of(position));
    return {};
}

// A missing value, one that is not a string and an unknown ref all give the same fault. Callers
// for whom the ref is optional must test for null first.
Check check_position_ref(const json::Value* value, const RefSet& positions) {
    const std::string* ref = value == nullptr ? nullptr : value->as_string();
    if (ref == nullptr || !positions.contains(*ref)) return fault(MISSING_POSITION_REF);
    return {};
}

// A transaction may come without a sequence. If it has one, it runs from 1 to MAX_SEQUENCE, so 0
// is refused.
Check check_sequence(const json::Value* value) {
    if (value == nullptr) return {};
    const std::uint64_t* sequence = value->as_unsigned();
    if (sequence == nullptr || *sequence < 1 || *sequence > MAX_SEQUENCE) return fault(INVALID_SEQUENCE);
    return {};
}

// Each transaction must name a position of the same document, which is why the position set has to
// be complete before the first call.
Check check_transaction(const json::Value& row, const RefSet& positions) {
    auto object = check_import_object(row, TRANSACTION_KEYS);
    if (!object) return fail(std::move(object).error());
    const json::Object& transaction = **object;
    NORVEX_CHECK(check_position_ref(member(transaction, "position_ref"), positions));
    NORVEX_CHECK(check_import_text(member(transaction, "source_row"), 255, true));
    // Ten characters are just enough for a date such as 2024-03-15. Only the length is tested in
    // this walk, and the key may be missing.
    NORVEX_CHECK(check_import_text(member(transaction, "traded_on"), 10, false));
    NORVEX_CHECK(check_import_issues(member(transaction, "issues")));

    const json::Value* type = member(transaction, "type");
    const std::string* side = type == nullptr ? nullptr : type->as_string();
    // The comparison is exact, so "Buy" is refused just like any other kind of event.
    if (side == nullptr || (*side != "buy" && *side != "sell")) return fault(ONLY_TRADES_IMPORTED);

    // Null counts as no value for these texts. Their content is not read as a number or a date
    // here, only measured.
    for (const auto& [key, limit] : TRANSACTION_TEXTS) NORVEX_CHECK(check_optional_text(transaction, key, limit));
    return check_sequence(member(transaction, "sequence"));
}

// These rows carry no ref of their own and do not go through check_import_rows; a "ref" key would
// be refused as unknown.
Check check_unprocessed(const json::Value& row, const RefSet& positions) {
    auto object = check_import_object(row, UNPROCESSED_KEYS);
    if (!object) return fail(std::move(object).error());
    const json::Object& event = **object;
    NORVEX_CHECK(check_import_text(member(event, "source_row"), 255, true));
    NORVEX_CHECK(check_import_text(member(event, "event_type"), 100, true));
    NORVEX_CHECK(check_import_text(member(event, "reason"), 1000, true));
    const json::Value* position_ref = member(event, "position_ref");
    // An event need not belong to a position, but if it names one, that position must exist.
    if (!is_null_or_absent(position_ref)) NORVEX_CHECK(check_position_ref(position_ref, positions));
    const json::Value* affects = member(event, "affects_holdings");
    // There is no default: the import has to say true or false outright.
    if (affects == nullptr || !affects->is_bool()) return fault(MISSING_AFFECTS_HOLDINGS);
    return {};
}

// Every check of the walk, in order; the typed read comes after it.
Check check_document(const json::Value& document) {
    auto object = check_import_object(document, DOCUMENT_KEYS);
    if (!object) return fail(std::move(object).error());
    const json::Object& root = **object;

    // Tested before the other values of the root, so a document of a different version gets this
    // fault rather than one about its contents.
    const json::Value* version = member(root, "schema_version");
    if (version == nullptr || version->as_unsigned() == nullptr || *version->as_unsigned() != 1) {
        return fault(UNSUPPORTED_IMPORT_VERSION);
    }

    const json::Value* source = member(root, "source");
    if (source == nullptr) return fault(INVALID_IMPORT_FIELDS);
    auto source_object = check_import_object(*source, SOURCE_KEYS);
    if (!source_object) return fail(std::move(source_object).error());
    NORVEX_CHECK(check_import_text(member(**source_object, "name"), 255, true));

    // All four lists pass this step before a row of any of them is opened. It gives ref_of its
    // guarantee, and it means that a duplicate transaction ref is reported ahead of an unknown key
    // in a broker.
    auto brokers = check_import_rows(member(root, "brokers"), 100);
    if (!brokers) return fail(std::move(brokers).error());
    auto groups = check_import_rows(member(root, "groups"), 100);
    if (!groups) return fail(std::move(groups).error());
    auto positions = check_import_rows(member(root, "positions"), 1000);
    if (!positions) return fail(std::move(positions).error());
    auto transactions = check_import_rows(member(root, "transactions"), 10000);
    if (!transactions) return fail(std::move(transactions).error());
    // Only positions must hold at least one row; brokers, groups and transactions may be empty
    // lists.
    if ((*positions)->empty()) return fault(IMPORT_WITHOUT_POSITIONS);

    // The row checks depend on this order. If positions came before brokers, the set would still
    // be empty and each broker_ref would count as missing.
    RefSet broker_refs;
    broker_refs.reserve((*brokers)->size());
    for (const json::Value& row : **brokers) NORVEX_CHECK(check_broker(row, broker_refs));
    RefSet group_refs;
    group_refs.reserve((*groups)->size());
    for (const json::Value& row : **groups) NORVEX_CHECK(check_group(row, group_refs));
    RefSet position_refs;
    position_refs.reserve((*positions)->size());
    for (const json::Value& row : **positions) {
        NORVEX_CHECK(check_position(row, broker_refs, group_refs, position_refs));
    }
    for (const json::Value& row : **transactions) NORVEX_CHECK(check_transaction(row, position_refs));

    // The key is mandatory even when there is nothing to report, in which case the list is empty.
    const json::Value* unprocessed = member(root, "unprocessed");
    const json::Array* events = unprocessed == nullptr ? nullptr : unprocessed->as_array();
    if (events == nullptr || events->size() > 10000) return fault(INVALID_UNPROCESSED_LIST);
    for (const json::Value& row : *events) NORVEX_CHECK(check_unprocessed(row, position_refs));
    return {};
}

#undef NORVEX_CHECK

}  // namespace

// Accepts 1 to 120 bytes that start with an ASCII letter or digit: "pos-1:2" passes, "-pos" and
// "pos 1" do not.
bool is_safe_import_ref(std::string_view ref) {
    // The test for empty must come first, as front() is undefined on an empty view.
    if (ref.empty() || ref.size() > MAX_REF_BYTES || !is_ascii_alnum(ref.front())) return false;
    for (char c : ref.substr(1)) {
        if (!is_ascii_alnum(c) && c != '-' && c != '.' && c != ':' && c != '_') return false;
    }
    for (std::string_view refused : REFUSED_REFS) {
        if (ref == refused) return false;
    }
    return true;
}

// Tests the shape only, 8-4-4-4-12 hex digits in either case; no version or variant digit is
// looked at.
bool is_uuid_text(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The group lengths give the places: 8, then 8+1+4 = 13, 18 and 23.
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? text[i] != '-' : !is_hex_digit(text[i])) return false;
    }
    return true;
}

// The walk goes first because it names the precise fault. If the typed read still fails, its own
// error is replaced by the general one about fields.
Result<ImportProposal, std::string> validate_proposal(const json::Value& document) {
    if (auto checked = check_document(document); !checked) return fail(std::move(checked).error());
    auto proposal = ImportProposal::from_json_value(document);
    if (!proposal) return fault(INVALID_IMPORT_FIELDS);
    return std::move(*proposal);
}

}  // namespace norvex::imports
