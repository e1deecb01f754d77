#pragma once
// The jobs of the integrations page: listing the connections, creating one
// (whose key the answer carries once), revoking one and changing the
// capabilities of one.

#include <asio/awaitable.hpp>

#include <string>
#include <vector>

#include "api/integrations.h"
#include "api/jobs/requests.h"
#include "net/client.h"

namespace norvex::jobs {

asio::awaitable<ApiResult<integrations::IntegrationsIndexResponse>> load_integrations(api::NorvexClient client);
// The name is trimmed; the key is handed on in the result and kept nowhere.
asio::awaitable<ApiResult<integrations::CreateIntegrationKeyResponse>> create_integration(api::NorvexClient client,
                                                                                          std::string name);
// DELETE with the body "{}"; any 2xx answer succeeds.
asio::awaitable<ApiResult<void>> revoke_integration(api::NorvexClient client, std::string connection_id);
asio::awaitable<ApiResult<integrations::IntegrationConnectionEnvelope>> update_integration_permissions(
    api::NorvexClient client, std::string connection_id, std::vector<std::string> capabilities);

}  // namespace norvex::jobs
