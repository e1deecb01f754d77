/*
 * Describes how the integration answers map to their structs and reads bodies through those
 * descriptions. The connection record is the shared piece: the index uses it for its list
 * elements, and the two single-connection answers nest it, so a change to it reaches all three.
 * Records are built on first use and kept for the rest of the program, the nested one always
 * before the one that holds it.
 */
#include "api/integrations.h"

#include "json/body.h"
#include "json/secret_text.h"

namespace norvex::integrations {

const json::Record<IntegrationConnection>& integration_connection_record() {
    using C = IntegrationConnection;
    // capabilities is a plain vector read as defaulted, so the result cannot tell a missing list
    // from an empty one. The two optional times keep their absence visible as an empty
    // std::optional.
    static const json::Record<C> record("IntegrationConnection", {
                                                                     json::required("id", &C::id),
                                                                     json::required("name", &C::name),
                                                                     json::required("type", &C::type),
                                                                     json::required("expires_at", &C::expires_at),
                                                                     json::optional("revoked_at", &C::revoked_at),
                                                                     json::optional("last_used_at", &C::last_used_at),
                                                                     json::required("created_at", &C::created_at),
                                                                     json::defaulted("capabilities", &C::capabilities),
                                                                 });
    return record;
}

const json::Record<IntegrationsIndexResponse>& integrations_index_record() {
    using R = IntegrationsIndexResponse;
    static const json::Record<R> record(
        "IntegrationsIndexResponse",
        {
            json::required("mcp_url", &R::mcp_url),
            json::required("connections", &R::connections, json::list_of(integration_connection_record())),
        });
    return record;
}

const json::Record<CreateIntegrationKeyResponse>& create_integration_key_record() {
    using R = CreateIntegrationKeyResponse;
    // Both fields are required: a body with a connection but no token is a failed read, not a key
    // answer with an empty token.
    static const json::Record<R> record(
        "CreateIntegrationKeyResponse",
        {
            json::required("connection", &R::connection, integration_connection_record()),
            json::required("token", &R::token, json::secret_text),
        });
    return record;
}

const json::Record<IntegrationConnectionEnvelope>& integration_connection_envelope_record() {
    using R = IntegrationConnectionEnvelope;
    // The wrapping object matters: {"connection": {…}} fits, while a bare connection object lacks
    // the required field and fails.
    static const json::Record<R> record(
        "IntegrationConnectionEnvelope",
        {
            json::required("connection", &R::connection, integration_connection_record()),
        });
    return record;
}

json::JsonResult<IntegrationsIndexResponse> IntegrationsIndexResponse::read_body(std::string_view body) {
    return json::read_body(body, integrations_index_record());
}

json::JsonResult<CreateIntegrationKeyResponse> CreateIntegrationKeyResponse::read_body(std::string_view body) {
    return json::read_body(body, create_integration_key_record());
}

json::JsonResult<IntegrationConnectionEnvelope> IntegrationConnectionEnvelope::read_body(std::string_view body) {
    return json::read_body(body, integration_connection_envelope_record());
}

}  // namespace norvex::integrations
