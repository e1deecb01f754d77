/*
 * Walks an import document in two stages and then reads it into its typed form. The first stage
 * checks the version, the source and the shape, size and refs of the row lists; the second checks
 * the rows' contents, brokers and groups first, then positions, then transactions and unprocessed
 * events. The passes over brokers, groups and positions fill sets of refs that later passes look
 * up, so their order cannot change. A failed check returns its message up through the callers, and
 * validate_proposal does the typed read only after the walk has passed.
 */
#include "imports/validation.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "base/text.h"
#include "portfolio/decode.h"

namespace norvex::imports {
namespace {

using Check = Result<void, std::string>;
// Refs point into the borrowed document, which outlives the walk.
using RefSet = std::unordered_set<std::string_view>;

// The length is part of the type, so check_import_object returns an array of exactly as many
// places. It must equal the number of names: a larger N would leave empty names at the end, which
// a member with an empty key would match.
template <std::size_t N>
using Keys = std::array<std::string_view, N>;

// The allowed keys of each record, in their order; a record's members are
// looked up by their place in this list (the enumerations below).
constexpr Keys<7> DOCUMENT_KEYS = {"schema_version", "source",       "brokers",    "groups",
                                   "positions",      "transactions", "unprocessed"};
// Each enumerator is an index into DOCUMENT_KEYS: POSITIONS is 4 and DOCUMENT_KEYS[4] is
// "positions". A key added or moved in one list must be added or moved in the other, or checks
// read the wrong member. The enumerations here are unscoped and share one namespace, hence the
// prefixes where names would clash.
enum DocumentKey : std::size_t { SCHEMA_VERSION, SOURCE, BROKERS, GROUPS, POSITIONS, TRANSACTIONS, UNPROCESSED };

constexpr Keys<1> SOURCE_KEYS = {"name"};
enum SourceKey : std::size_t { SOURCE_NAME };

constexpr Keys<8> BROKER_KEYS = {"ref",           "id",           "name",          "account_name", "account_label",
                                 "base_currency", "legal_entity", "entity_country"};
enum BrokerKey : std::size_t {
    BROKER_REF,
    BROKER_ID,
    BROKER_NAME,
    BROKER_ACCOUNT_NAME,
    BROKER_ACCOUNT_LABEL,
    BROKER_BASE_CURRENCY,
    BROKER_LEGAL_ENTITY,
    BROKER_ENTITY_COUNTRY,
};

constexpr Keys<3> GROUP_KEYS = {"ref", "id", "name"};
enum GroupKey : std::size_t { GROUP_REF, GROUP_ID, GROUP_NAME };

// "income_country" is also a key of the nested instrument; check_instrument compares the two
// values.
constexpr Keys<8> POSITION_KEYS = {"ref",       "holding_id", "instrument_id",  "broker_ref",
                                   "group_ref", "instrument", "income_country", "issues"};
enum PositionKey : std::size_t {
    POSITION_REF,
    POSITION_HOLDING_ID,
    POSITION_INSTRUMENT_ID,
    POSITION_BROKER_REF,
    POSITION_GROUP_REF,
    POSITION_INSTRUMENT,
    POSITION_INCOME_COUNTRY,
    POSITION_ISSUES,
};

constexpr Keys<9> INSTRUMENT_KEYS = {"ticker",         "exchange",       "currency", "asset_type",     "isin",
                                     "issuer_country", "income_country", "name",     "preferred_price"};
enum InstrumentKey : std::size_t {
    TICKER,
    EXCHANGE,
    CURRENCY,
    ASSET_TYPE,
    ISIN,
    ISSUER_COUNTRY,
    INSTRUMENT_INCOME_COUNTRY,
    INSTRUMENT_NAME,
    PREFERRED_PRICE,
};

// Same pairing as above: "sequence" is at index 6, and so is SEQUENCE.
constexpr Keys<18> TRANSACTION_KEYS = {
    "ref",        "position_ref",       "source_row",     "type",       "traded_on",
    "settled_on", "sequence",           "units",          "unit_price", "commission",
    "reference",  "execution_currency", "execution_rate", "withheld",   "extra_fee_currency",
    "extra_fee",  "extra_fee_rate",     "issues"};
enum TransactionKey : std::size_t {
    TRANSACTION_REF,
    TRANSACTION_POSITION_REF,
    TRANSACTION_SOURCE_ROW,
    TYPE,
    TRADED_ON,
    SETTLED_ON,
    SEQUENCE,
    UNITS,
    UNIT_PRICE,
    COMMISSION,
    REFERENCE,
    EXECUTION_CURRENCY,
    EXECUTION_RATE,
    WITHHELD,
    EXTRA_FEE_CURRENCY,
    EXTRA_FEE,
    EXTRA_FEE_RATE,
    TRANSACTION_ISSUES,
};

// These rows have no "ref", so they do not go through check_import_rows; check_document tests the
// size of their list itself.
constexpr Keys<5> UNPROCESSED_KEYS = {"source_row", "position_ref", "event_type", "reason", "affects_holdings"};
enum UnprocessedKey : std::size_t {
    EVENT_SOURCE_ROW,
    EVENT_POSITION_REF,
    EVENT_TYPE,
    EVENT_REASON,
    AFFECTS_HOLDINGS,
};

// Texts of a transaction checked only when they hold a value, with their
// limits, in the order they are checked.
constexpr std::array<std::pair<TransactionKey, std::size_t>, 11> TRANSACTION_TEXTS = {{
    {SETTLED_ON, 100},
    {UNITS, 100},
    {UNIT_PRICE, 100},
    {COMMISSION, 100},
    {REFERENCE, 255},
    {EXECUTION_CURRENCY, 100},
    {EXECUTION_RATE, 100},
    {WITHHELD, 100},
    {EXTRA_FEE_CURRENCY, 100},
    {EXTRA_FEE, 100},
    {EXTRA_FEE_RATE, 100},
}};

// Unlike TRANSACTION_TEXTS, these go through check_import_text: the key may be absent, but a JSON
// null is refused. The limits are upper bounds in characters, and the base currency comes last
// although its key stands earlier.
constexpr std::array<std::pair<BrokerKey, std::size_t>, 6> BROKER_TEXTS = {{
    {BROKER_NAME, 160},
    {BROKER_ACCOUNT_NAME, 160},
    {BROKER_ACCOUNT_LABEL, 160},
    {BROKER_LEGAL_ENTITY, 160},
    {BROKER_ENTITY_COUNTRY, 160},
    {BROKER_BASE_CURRENCY, 3},
}};

// Compared as whole refs, so "toString" is refused and "toString1" is not. "__proto__" already
// fails the rule for the first character.
constexpr std::array<std::string_view, 9> REFUSED_REFS = {
    "constructor", "hasOwnProperty", "isPrototypeOf", "propertyIsEnumerable", "toLocaleString", "toString",
    "valueOf",     "prototype",      "__proto__",
};

// Bytes and characters are the same here, because the accepted characters are all ASCII.
constexpr std::size_t MAX_REF_BYTES = 120;
constexpr std::size_t MAX_ISSUES = 50;
constexpr std::size_t MAX_ISSUE_CHARS = 1000;
// The largest value of an unsigned 32-bit integer.
constexpr std::uint64_t MAX_SEQUENCE = 4294967295u;

// The returned failure converts to a Result of whatever value type the caller has, so the same
// call serves checks that yield nothing, members, rows or a proposal.
Failure<std::string> field_fault(std::string_view message) { return fail(std::string(message)); }

// For fields where a written null means the same as a missing key. Checks that test just for
// nullptr let a missing key pass but refuse null as a wrong type.
bool is_null_or_absent(const json::Value* value) { return value == nullptr || value->is_null(); }

// Code points of UTF-8 text: every byte that does not continue a sequence.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    // Continuation bytes have the form 10xxxxxx. For "€5", the bytes E2 82 AC 35, masking gives
    // C0, 80, 80 and 00, so two bytes count and the result is 2.
    for (unsigned char c : text) count += (c & 0xC0u) != 0x80u ? 1 : 0;
    return count;
}

// Compares ranges directly, so the answer does not depend on the locale as that of std::isalnum
// does.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A record's members by their place in its allowed keys (null: absent).
template <std::size_t N>
using Members = std::array<const json::Value*, N>;

// The record's members, found in one pass over the object that also
// refuses any key not allowed; every later check reads them by place.
template <std::size_t N>
Result<Members<N>, std::string> check_import_object(const json::Value& value, const Keys<N>& allowed) {
    const json::Object* object = value.as_object();
    if (object == nullptr) return field_fault(INVALID_IMPORT_FIELDS);
    // The empty braces set each place to null, which is how a key missing from the object is later
    // seen as absent.
    Members<N> members{};
    for (const json::Member& entry : *object) {
        std::size_t place = 0;
        while (place < N && allowed[place] != entry.key) ++place;
        // The scan ran past the last allowed name, so the key is unknown and the whole record is
        // refused.
        if (place == N) return field_fault(INVALID_IMPORT_FIELDS);
        // Borrowed from the object: the members are valid only as long as the document is.
        members[place] = &entry.value;
    }
    return members;
}

// A missing key passes unless the text is required; a present value must be a string, so null
// fails either way. The limit counts characters of the untrimmed text.
Check check_import_text(const json::Value* value, std::size_t max_chars, bool required) {
    if (value == nullptr) {
        if (required) return field_fault(INVALID_IMPORT_TEXT);
        return {};
    }
    const std::string* text = value->as_string();
    if (text == nullptr || character_count(*text) > max_chars) return field_fault(INVALID_IMPORT_TEXT);
    // A required text of nothing but whitespace counts as missing. An optional one may be empty or
    // blank.
    if (required && text::trim(*text).empty()) return field_fault(INVALID_IMPORT_TEXT);
    return {};
}

// A text checked only when it holds a value.
Check check_optional_text(const json::Value* value, std::size_t max_chars) {
    if (is_null_or_absent(value)) return {};
    return check_import_text(value, max_chars, false);
}

// The row's `ref`. A record written by this program has it first, so that
// place is tried before the lookup.
const json::Value* ref_member(const json::Object& row) {
    if (!row.empty() && row.begin()->key == "ref") return &row.begin()->value;
    return row.find("ref");
}

// Checks one list before the contents of its rows are looked at, and returns the array for the
// later pass. A list that is absent or not an array gets the same message as one that is too long.
// Refs must be unique within their own list only: a broker and a group may both be "a".
Result<const json::Array*, std::string> check_import_rows(const json::Value* value, std::size_t max_count) {
    const json::Array* rows = value == nullptr ? nullptr : value->as_array();
    // The size is tested before the loop, so an oversized list costs no walk over its rows.
    if (rows == nullptr || rows->size() > max_count) return field_fault(IMPORT_TOO_LARGE);
    RefSet refs;
    refs.reserve(rows->size());
    for (const json::Value& row : *rows) {
        const json::Object* object = row.as_object();
        if (object == nullptr) return field_fault(INVALID_IMPORT_ROW);
        const json::Value* ref = ref_member(*object);
        const std::string* text = ref == nullptr ? nullptr : ref->as_string();
        if (text == nullptr) return field_fault(INVALID_IMPORT_TEXT);
        if (!is_safe_import_ref(*text)) return field_fault(INVALID_IMPORT_REF);
        // insert reports false when the set already holds an equal ref, which makes this the
        // duplicate test.
        if (!refs.insert(*text).second) return field_fault(IMPORT_REFS_NOT_UNIQUE);
    }
    return rows;
}

// A missing id passes, while a null, a number or a malformed text is refused.
Check check_uuid(const json::Value* value) {
    if (value == nullptr) return {};
    const std::string* text = value->as_string();
    if (text == nullptr || !is_uuid_text(*text)) return field_fault(INVALID_IMPORT_ID);
    return {};
}

// A missing list means no issues. Each entry is a required text, so one blank entry refuses the
// document.
Check check_import_issues(const json::Value* value) {
    if (value == nullptr) return {};
    const json::Array* issues = value->as_array();
    if (issues == nullptr || issues->size() > MAX_ISSUES) return field_fault(INVALID_IMPORT_ISSUES);
    for (const json::Value& issue : *issues) {
        if (auto checked = check_import_text(&issue, MAX_ISSUE_CHARS, true); !checked) return checked;
    }
    return {};
}

// Null passes like a missing key; a string must be a code that the portfolio's own country check
// knows.
Check check_source_country(const json::Value* value) {
    if (is_null_or_absent(value)) return {};
    const std::string* code = value->as_string();
    if (code == nullptr || !portfolio::is_known_country_code(*code)) return field_fault(INVALID_SOURCE_COUNTRY);
    return {};
}

// The text of a row's ref; check_import_rows has made sure it is one.
std::string_view ref_text(const json::Value* ref) { return *ref->as_string(); }

// Returns from the enclosing function with the message when the check fails. The do-while makes it
// one statement, so it can follow an if or a for without braces. Its inner variable is named
// checked, so the expression must not use a variable of that name; callers bind the members to
// another name first.
#define NORVEX_CHECK(expression)                     \
    do {                                             \
        if (auto checked = (expression); !checked) { \
            return fail(std::move(checked).error()); \
        }                                            \
    } while (false)

Check check_broker(const json::Value& row, RefSet& brokers) {
    auto checked = check_import_object(row, BROKER_KEYS);
    if (!checked) return fail(std::move(checked).error());
    const Members<8>& broker = *checked;
    NORVEX_CHECK(check_uuid(broker[BROKER_ID]));
    for (const auto& [key, limit] : BROKER_TEXTS) NORVEX_CHECK(check_import_text(broker[key], limit, false));
    // ref_text dereferences without a test, so the row must come from a list that
    // check_import_rows has passed. The same holds for groups and positions.
    brokers.insert(ref_text(broker[BROKER_REF]));
    return {};
}

Check check_group(const json::Value& row, RefSet& groups) {
    auto checked = check_import_object(row, GROUP_KEYS);
    if (!checked) return fail(std::move(checked).error());
    const Members<3>& group = *checked;
    NORVEX_CHECK(check_uuid(group[GROUP_ID]));
    NORVEX_CHECK(check_import_text(group[GROUP_NAME], 255, false));
    groups.insert(ref_text(group[GROUP_REF]));
    return {};
}

// position_country is the income country of the surrounding position, which check_position has
// already checked; it may be null.
Check check_instrument(const json::Value& value, const json::Value* position_country) {
    auto checked = check_import_object(value, INSTRUMENT_KEYS);
    if (!checked) return fail(std::move(checked).error());
    const Members<9>& instrument = *checked;
    NORVEX_CHECK(check_source_country(instrument[ISSUER_COUNTRY]));
    const json::Value* income_country = instrument[INSTRUMENT_INCOME_COUNTRY];
    NORVEX_CHECK(check_source_country(income_country));
    // Only two written codes can conflict: "US" on the position and "DE" on the instrument fail,
    // while a null or missing value on either side leaves the other to stand.
    if (position_country != nullptr && income_country != nullptr && position_country->is_string() &&
        income_country->is_string() && *position_country->as_string() != *income_country->as_string()) {
        return field_fault(CONFLICTING_SOURCE_COUNTRY);
    }
    // These four may be left out but not written as null; the three texts after them may be
    // either.
    for (InstrumentKey key : {TICKER, EXCHANGE, CURRENCY, ASSET_TYPE}) {
        NORVEX_CHECK(check_import_text(instrument[key], 40, false));
    }
    NORVEX_CHECK(check_optional_text(instrument[ISIN], 40));
    NORVEX_CHECK(check_optional_text(instrument[INSTRUMENT_NAME], 255));
    NORVEX_CHECK(check_optional_text(instrument[PREFERRED_PRICE], 40));
    return {};
}

// Needs the complete sets of broker and group refs, and adds the position's own ref once the row
// has passed.
Check check_position(const json::Value& row, const RefSet& brokers, const RefSet& groups, RefSet& positions) {
    auto checked = check_import_object(row, POSITION_KEYS);
    if (!checked) return fail(std::move(checked).error());
    const Members<8>& position = *checked;
    NORVEX_CHECK(check_uuid(position[POSITION_HOLDING_ID]));
    NORVEX_CHECK(check_uuid(position[POSITION_INSTRUMENT_ID]));

    const json::Value* broker_ref = position[POSITION_BROKER_REF];
    const std::string* broker = broker_ref == nullptr ? nullptr : broker_ref->as_string();
    if (broker == nullptr) return field_fault(INVALID_IMPORT_TEXT);
    // The lookup below would refuse a malformed ref as well, but with another message: "my broker"
    // is reported here as an invalid reference, a well-formed "b9" that no broker has as a missing
    // one.
    if (!is_safe_import_ref(*broker)) return field_fault(INVALID_IMPORT_REF);

    NORVEX_CHECK(check_import_issues(position[POSITION_ISSUES]));
    const json::Value* income_country = position[POSITION_INCOME_COUNTRY];
    NORVEX_CHECK(check_source_country(income_country));
    if (!brokers.contains(*broker)) return field_fault(MISSING_BROKER_REF);

    const json::Value* group_ref = position[POSITION_GROUP_REF];
    // The key must be written even for a position without a group, which says so with null. Any
    // other value has to be the ref of a listed group.
    if (group_ref == nullptr) return field_fault(MISSING_GROUP_REF);
    if (!group_ref->is_null()) {
        const std::string* group = group_ref->as_string();
        if (group == nullptr || !groups.contains(*group)) return field_fault(MISSING_GROUP_REF);
    }

    // A missing instrument is accepted here, but a null one reaches check_import_object, which
    // refuses it because it is not an object.
    if (const json::Value* instrument = position[POSITION_INSTRUMENT]) {
        NORVEX_CHECK(check_instrument(*instrument, income_country));
    }
    positions.insert(ref_text(position[POSITION_REF]));
    return {};
}

// Absent, not a string and unknown all give the same message.
Check check_position_ref(const json::Value* value, const RefSet& positions) {
    const std::string* ref = value == nullptr ? nullptr : value->as_string();
    if (ref == nullptr || !positions.contains(*ref)) return field_fault(MISSING_POSITION_REF);
    return {};
}

// The number may be left out; if written, it runs from 1 to MAX_SEQUENCE, so 0 is refused.
Check check_sequence(const json::Value* value) {
    if (value == nullptr) return {};
    const std::uint64_t* sequence = value->as_unsigned();
    if (sequence == nullptr || *sequence < 1 || *sequence > MAX_SEQUENCE) return field_fault(INVALID_SEQUENCE);
    return {};
}

Check check_transaction(const json::Value& row, const RefSet& positions) {
    auto checked = check_import_object(row, TRANSACTION_KEYS);
    if (!checked) return fail(std::move(checked).error());
    const Members<18>& transaction = *checked;
    NORVEX_CHECK(check_position_ref(transaction[TRANSACTION_POSITION_REF], positions));
    NORVEX_CHECK(check_import_text(transaction[TRANSACTION_SOURCE_ROW], 255, true));
    // Limits the length only; whether the text is a date is not decided here.
    NORVEX_CHECK(check_import_text(transaction[TRADED_ON], 10, false));
    NORVEX_CHECK(check_import_issues(transaction[TRANSACTION_ISSUES]));

    const json::Value* type = transaction[TYPE];
    const std::string* side = type == nullptr ? nullptr : type->as_string();
    // The comparison is exact: "Buy" is refused like a missing type or a dividend.
    if (side == nullptr || (*side != "buy" && *side != "sell")) return field_fault(ONLY_TRADES_IMPORTED);

    // Amounts and rates are texts, not JSON numbers: "units": "5" passes and "units": 5 is
    // refused. Their contents are not parsed here.
    for (const auto& [key, limit] : TRANSACTION_TEXTS) NORVEX_CHECK(check_optional_text(transaction[key], limit));
    return check_sequence(transaction[SEQUENCE]);
}

Check check_unprocessed(const json::Value& row, const RefSet& positions) {
    auto checked = check_import_object(row, UNPROCESSED_KEYS);
    if (!checked) return fail(std::move(checked).error());
    const Members<5>& event = *checked;
    NORVEX_CHECK(check_import_text(event[EVENT_SOURCE_ROW], 255, true));
    NORVEX_CHECK(check_import_text(event[EVENT_TYPE], 100, true));
    NORVEX_CHECK(check_import_text(event[EVENT_REASON], 1000, true));
    const json::Value* position_ref = event[EVENT_POSITION_REF];
    // An event may belong to no position, but a ref that is given must name one in the document.
    if (!is_null_or_absent(position_ref)) NORVEX_CHECK(check_position_ref(position_ref, positions));
    const json::Value* affects = event[AFFECTS_HOLDINGS];
    // Has no default: a missing key or a null is refused, so the document must state true or
    // false.
    if (affects == nullptr || !affects->is_bool()) return field_fault(MISSING_AFFECTS_HOLDINGS);
    return {};
}

// Every check of the walk, in order; the typed read comes after it.
Check check_document(const json::Value& document) {
    auto checked = check_import_object(document, DOCUMENT_KEYS);
    if (!checked) return fail(std::move(checked).error());
    const Members<7>& root = *checked;

    const json::Value* version = root[SCHEMA_VERSION];
    // The version must be the number 1; the string "1" is refused.
    if (version == nullptr || version->as_unsigned() == nullptr || *version->as_unsigned() != 1) {
        return field_fault(UNSUPPORTED_IMPORT_VERSION);
    }

    const json::Value* source = root[SOURCE];
    // Tested apart because check_import_object takes a reference and cannot be given an absent
    // value.
    if (source == nullptr) return field_fault(INVALID_IMPORT_FIELDS);
    auto source_members = check_import_object(*source, SOURCE_KEYS);
    if (!source_members) return fail(std::move(source_members).error());
    NORVEX_CHECK(check_import_text((*source_members)[SOURCE_NAME], 255, true));

    // The four lists are checked for size and refs before the contents of any row. The later
    // passes rely on this when they take refs without testing them, and a bad ref in a transaction
    // is reported before a bad broker name.
    auto brokers = check_import_rows(root[BROKERS], 100);
    if (!brokers) return fail(std::move(brokers).error());
    auto groups = check_import_rows(root[GROUPS], 100);
    if (!groups) return fail(std::move(groups).error());
    auto positions = check_import_rows(root[POSITIONS], 1000);
    if (!positions) return fail(std::move(positions).error());
    auto transactions = check_import_rows(root[TRANSACTIONS], 10000);
    if (!transactions) return fail(std::move(transactions).error());
    // Only positions must not be empty; brokers, groups and transactions may be, though a position
    // still needs a listed broker.
    if ((*positions)->empty()) return field_fault(IMPORT_WITHOUT_POSITIONS);

    // Each set is filled completely before the pass that looks refs up in it, so rows may stand in
    // any order within their list.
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

    const json::Value* unprocessed = root[UNPROCESSED];
    const json::Array* events = unprocessed == nullptr ? nullptr : unprocessed->as_array();
    // The list must be present, though it may be empty. Its limit equals that of transactions, but
    // it is tested only after the transaction rows have passed.
    if (events == nullptr || events->size() > 10000) return field_fault(INVALID_UNPROCESSED_LIST);
    for (const json::Value& row : *events) NORVEX_CHECK(check_unprocessed(row, position_refs));
    return {};
}

#undef NORVEX_CHECK

}  // namespace

bool is_safe_import_ref(std::string_view ref) {
    // The test for empty must come first, as front() on an empty view is undefined. "tx-1:2"
    // passes, while "-tx" fails on its first character.
    if (ref.empty() || ref.size() > MAX_REF_BYTES || !is_ascii_alnum(ref.front())) return false;
    for (char c : ref.substr(1)) {
        if (!is_ascii_alnum(c) && c != '-' && c != '.' && c != ':' && c != '_') return false;
    }
    for (std::string_view refused : REFUSED_REFS) {
        if (ref == refused) return false;
    }
    return true;
}

// Tests the form alone: the version and variant digits are not looked at, and braces or a missing
// hyphen fail on the length.
bool is_uuid_text(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Indexes count from 0, giving groups of 8, 4, 4, 4 and 12 digits.
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? text[i] != '-' : !is_hex_digit(text[i])) return false;
    }
    return true;
}

Result<void, std::string> check_written_proposal(const json::Value& written) { return check_document(written); }

Result<ImportProposal, std::string> validate_proposal(const json::Value& document) {
    if (auto checked = check_document(document); !checked) return fail(std::move(checked).error());
    auto proposal = ImportProposal::from_json_value(document);
    // The typed reader's own error is replaced by a message that has a translation key.
    if (!proposal) return field_fault(INVALID_IMPORT_FIELDS);
    return std::move(*proposal);
}

}  // namespace norvex::imports
