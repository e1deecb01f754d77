/*
 * Maps JSON bodies onto the structs for pending imports and context pages. Each record function
 * holds a table pairing member names with struct fields and saying which may be absent; larger
 * tables take smaller ones as the reader for a nested field. The read_body functions at the end
 * pass the text and the matching table to the JSON library, which returns either the filled struct
 * or an error. The tables are built on first use and stay unchanged afterwards.
 */
#include "imports/pending.h"

#include "json/body.h"

namespace norvex::pending_imports {

// The function-local static is built once, on the first call, and that construction is
// thread-safe. It lives until the program ends, so the returned reference can be kept by callers
// and by other tables.
const json::Record<PendingImport>& pending_import_record() {
    using P = PendingImport;
    // The order of entries matters as well as their names, because a record may also arrive as an
    // array. Swapping two entries or inserting one in the middle would shift the fields after it,
    // and only the tail may be left out.
    static const json::Record<P> record("PendingImport", {
                                                             json::required("id", &P::id),
                                                             json::required("state", &P::state),
                                                             json::required("draft_revision", &P::draft_revision),
                                                             json::optional("draft_hash", &P::draft_hash),
                                                             json::optional("payload_encrypted", &P::payload_encrypted),
                                                             json::required("mapping_revision", &P::mapping_revision),
                                                             json::optional("mapping_encrypted", &P::mapping_encrypted),
                                                             json::optional("context_snapshot", &P::context_snapshot),
                                                             json::optional("connection_id", &P::connection_id),
                                                             json::required("expires_at", &P::expires_at),
                                                             json::required("created_at", &P::created_at),
                                                             // The array form may end before these two.
                                                             json::optional_defaulted("updated_at", &P::updated_at),
                                                             json::optional_defaulted("result", &P::result),
                                                         });
    return record;
}

const json::Record<ImportsPageResponse>& imports_page_record() {
    // The call to pending_import_record() inside the initializer makes sure the element table
    // exists before this one is finished. A change to that table therefore also changes how listed
    // imports are read.
    static const json::Record<ImportsPageResponse> record(
        "ImportsPageResponse",
        {
            json::required("imports", &ImportsPageResponse::imports, json::list_of(pending_import_record())),
            json::optional("next_cursor", &ImportsPageResponse::next_cursor),
        });
    return record;
}

const json::Record<ContextScope>& context_scope_record() {
    // Either id may be missing, yet the page requires the scope object itself. A scope with no ids
    // reads; a page with no scope does not.
    static const json::Record<ContextScope> record("ContextScope",
                                                   {
                                                       json::optional("broker_id", &ContextScope::broker_id),
                                                       json::optional("holding_id", &ContextScope::holding_id),
                                                   });
    return record;
}

const json::Record<ContextPagination>& context_pagination_record() {
    // The counts name their reader, json::usize, explicitly. Each is read on its own; offset,
    // returned and total are not compared with one another here.
    static const json::Record<ContextPagination> record(
        "ContextPagination", {
                                 json::required("offset", &ContextPagination::offset, json::usize),
                                 json::required("returned", &ContextPagination::returned, json::usize),
                                 json::required("total", &ContextPagination::total, json::usize),
                             });
    return record;
}

const json::Record<ContextProfile>& context_profile_record() {
    // Both values are read as they arrive, with no decryption at this stage, and a profile holding
    // neither still reads.
    static const json::Record<ContextProfile> record(
        "ContextProfile", {
                              json::optional("tax_residence_encrypted", &ContextProfile::tax_residence_encrypted),
                              json::optional("tax_settings_encrypted", &ContextProfile::tax_settings_encrypted),
                          });
    return record;
}

const json::Record<AgentContextPage>& agent_context_page_record() {
    using C = AgentContextPage;
    // The members from brokers to dividends are required, so a page with no entries of a kind must
    // still carry that member. They name no element table here, unlike scope, pagination and
    // profile; brokers, for instance, are converted later by read_context_brokers. The exchange
    // rate table belongs to another namespace, and a change there alters what this page accepts.
    static const json::Record<C> record(
        "AgentContextPage",
        {
            json::required("schema_version", &C::schema_version),
            json::required("area", &C::area),
            json::required("detail", &C::detail),
            json::required("scope", &C::scope, context_scope_record()),
            json::required("history_complete", &C::history_complete),
            json::required("account_id", &C::account_id),
            json::required("personal_key_check", &C::personal_key_check),
            json::required("snapshot_revision", &C::snapshot_revision),
            json::required("financial_revision", &C::financial_revision),
            json::optional("next_cursor", &C::next_cursor),
            json::required("complete", &C::complete),
            json::required("pagination", &C::pagination, context_pagination_record()),
            json::required("brokers", &C::brokers),
            json::required("groups", &C::groups),
            json::required("instruments", &C::instruments),
            json::required("holdings", &C::holdings),
            json::required("transactions", &C::transactions),
            json::required("dividends", &C::dividends),
            json::optional("profile", &C::profile, context_profile_record()),
            json::optional("exchange_rates", &C::exchange_rates, exchange_rates::exchange_rates_record()),
        });
    return record;
}

// The json:: qualifier is needed: inside this member an unqualified read_body would find the
// member itself, which takes one argument.
json::JsonResult<PendingImport> PendingImport::read_body(std::string_view body) {
    return json::read_body(body, pending_import_record());
}

json::JsonResult<ImportsPageResponse> ImportsPageResponse::read_body(std::string_view body) {
    return json::read_body(body, imports_page_record());
}

// Reads a single page and remembers nothing of earlier ones, so following next_cursor and joining
// the pages is left to the caller.
json::JsonResult<AgentContextPage> AgentContextPage::read_body(std::string_view body) {
    return json::read_body(body, agent_context_page_record());
}

}  // namespace norvex::pending_imports
