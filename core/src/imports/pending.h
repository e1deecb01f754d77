#pragma once
// A pending assistant import as the server keeps it between upload and
// approval, a page of them, and one page of the assistant context. The
// context's record lists stay raw JSON values: the import code checks that
// the pages fit together, merges them and reads their records.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fields.h"
#include "money/exchange_rates.h"

namespace norvex::pending_imports {

// States the application acts on; any other state text is kept as it is.
inline constexpr std::string_view STATE_DRAFT = "draft";
inline constexpr std::string_view STATE_MAPPING = "mapping";
inline constexpr std::string_view STATE_TRANSACTIONS = "transactions";
inline constexpr std::string_view STATE_COMMITTED = "committed";
inline constexpr std::string_view STATE_REJECTED = "rejected";
inline constexpr std::string_view STATE_EXPIRED = "expired";

// The answer of reading, uploading, saving the draft or mapping of, and
// rejecting one import.
struct PendingImport {
    std::string id;
    std::string state;
    std::uint64_t draft_revision = 0;
    std::optional<std::string> draft_hash;
    std::optional<std::string> payload_encrypted;  // none while the proposal is awaited
    std::uint64_t mapping_revision = 0;
    std::optional<std::string> mapping_encrypted;  // none until a mapping was saved
    std::optional<std::string> context_snapshot;
    std::optional<std::string> connection_id;
    std::string expires_at;
    std::string created_at;
    std::optional<std::string> updated_at;
    std::optional<json::Value> result;  // the server's record of the outcome, as it came

    bool operator==(const PendingImport&) const = default;

    static json::JsonResult<PendingImport> read_body(std::string_view body);
};

// One page of GET /api/v1/imports.
struct ImportsPageResponse {
    std::vector<PendingImport> imports;
    std::optional<std::string> next_cursor;  // the next page's `after`; none on the last

    bool operator==(const ImportsPageResponse&) const = default;

    static json::JsonResult<ImportsPageResponse> read_body(std::string_view body);
};

struct ContextScope {
    std::optional<std::string> broker_id;
    std::optional<std::string> holding_id;

    bool operator==(const ContextScope&) const = default;
};

struct ContextPagination {
    std::size_t offset = 0;  // records on the earlier pages
    std::size_t returned = 0;  // records on this page, the six lists together
    std::size_t total = 0;  // records on all pages

    bool operator==(const ContextPagination&) const = default;
};

struct ContextProfile {
    std::optional<std::string> tax_residence_encrypted;
    std::optional<std::string> tax_settings_encrypted;

    bool operator==(const ContextProfile&) const = default;
};

// One page of GET /api/v1/context. Every one of the six lists must be there,
// empty or not.
struct AgentContextPage {
    std::uint32_t schema_version = 0;
    std::string area;
    std::string detail;  // "reference" or "full"; others are read and judged later
    ContextScope scope;
    bool history_complete = false;
    std::uint64_t account_id = 0;
    std::string personal_key_check;
    std::string snapshot_revision;
    std::string financial_revision;
    std::optional<std::string> next_cursor;
    bool complete = false;
    ContextPagination pagination;
    std::vector<json::Value> brokers;
    std::vector<json::Value> groups;
    std::vector<json::Value> instruments;
    std::vector<json::Value> holdings;
    std::vector<json::Value> transactions;
    std::vector<json::Value> dividends;
    std::optional<ContextProfile> profile;
    std::optional<exchange_rates::ExchangeRates> exchange_rates;

    bool operator==(const AgentContextPage&) const = default;

    static json::JsonResult<AgentContextPage> read_body(std::string_view body);
};

const json::Record<PendingImport>& pending_import_record();
const json::Record<ImportsPageResponse>& imports_page_record();
const json::Record<ContextScope>& context_scope_record();
const json::Record<ContextPagination>& context_pagination_record();
const json::Record<ContextProfile>& context_profile_record();
const json::Record<AgentContextPage>& agent_context_page_record();

}  // namespace norvex::pending_imports
