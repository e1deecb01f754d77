#pragma once
// Assistant integrations as the server answers them: the connections with
// their capabilities, the endpoint assistants connect to, and the one answer
// that carries a new API key, which is read straight into the zeroing
// secret type.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.h"
#include "json/fields.h"

namespace norvex::integrations {

inline constexpr std::string_view CONNECTION_TYPE_OAUTH = "oauth";

struct IntegrationConnection {
    std::string id;
    std::string name;
    std::string type;  // "oauth"; any other text is an API-key connection
    std::string expires_at;
    std::optional<std::string> revoked_at;
    std::optional<std::string> last_used_at;  // none when never used
    std::string created_at;
    std::vector<std::string> capabilities;  // unknown capability texts are kept

    bool operator==(const IntegrationConnection&) const = default;
};

// The answer of GET /api/v1/integrations/connections.
struct IntegrationsIndexResponse {
    std::string mcp_url;
    std::vector<IntegrationConnection> connections;

    bool operator==(const IntegrationsIndexResponse&) const = default;

    static json::JsonResult<IntegrationsIndexResponse> read_body(std::string_view body);
};

// The answer of creating an API key: the only place the key is ever given.
struct CreateIntegrationKeyResponse {
    IntegrationConnection connection;
    SecretString token;

    static json::JsonResult<CreateIntegrationKeyResponse> read_body(std::string_view body);
};

// The answer of changing a connection's capabilities.
struct IntegrationConnectionEnvelope {
    IntegrationConnection connection;

    bool operator==(const IntegrationConnectionEnvelope&) const = default;

    static json::JsonResult<IntegrationConnectionEnvelope> read_body(std::string_view body);
};

const json::Record<IntegrationConnection>& integration_connection_record();
const json::Record<IntegrationsIndexResponse>& integrations_index_record();
const json::Record<CreateIntegrationKeyResponse>& create_integration_key_record();
const json::Record<IntegrationConnectionEnvelope>& integration_connection_envelope_record();

}  // namespace norvex::integrations
