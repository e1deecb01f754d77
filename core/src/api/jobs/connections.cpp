/*
 * Sends four requests to one endpoint and the paths below it, and turns each answer into a typed
 * result. A JSON body is built where one is needed, the client's send is awaited, and the answer
 * goes to read_answer or drop_answer whether it succeeded or not, so no failure is checked here.
 * Nothing is kept between calls. The client and the strings are taken by value, so they live in
 * the coroutine's frame while it is suspended.
 */
#include "api/jobs/connections.h"

#include <utility>

#include "base/text.h"

namespace norvex::jobs {

using api::Method;
using api::NorvexClient;
using api::url_encode;

namespace {

constexpr const char* CONNECTIONS_PATH = "/api/v1/integrations/connections";

}  // namespace

asio::awaitable<ApiResult<integrations::IntegrationsIndexResponse>> load_integrations(NorvexClient client) {
    ApiResult<SecretString> answer = co_await client.send(Method::Get, CONNECTIONS_PATH, std::nullopt);
    co_return read_answer<integrations::IntegrationsIndexResponse>(answer);
}

asio::awaitable<ApiResult<integrations::CreateIntegrationKeyResponse>> create_integration(NorvexClient client,
                                                                                          std::string name) {
    json::Object object;
    object.insert("name", std::string(text::trim(name)));
    object.insert("consent", true);
    std::optional<json::Value> body = json::Value(std::move(object));
    ApiResult<SecretString> answer = co_await client.send(Method::Post, CONNECTIONS_PATH, std::move(body));
    co_return read_answer<integrations::CreateIntegrationKeyResponse>(answer);
}

asio::awaitable<ApiResult<void>> revoke_integration(NorvexClient client, std::string connection_id) {
    std::optional<json::Value> body = json::Value(json::Object());
    // The id is encoded because it becomes one segment of the path: "c1" gives
    // /api/v1/integrations/connections/c1.
    ApiResult<SecretString> answer = co_await client.send(
        Method::Delete, std::string(CONNECTIONS_PATH) + "/" + url_encode(connection_id), std::move(body));
    co_return drop_answer(answer);
}

asio::awaitable<ApiResult<integrations::IntegrationConnectionEnvelope>> update_integration_permissions(
    NorvexClient client, std::string connection_id, std::vector<std::string> capabilities) {
    json::Array list;
    // The strings are moved out of the coroutine's own copy, so `capabilities` must not be read
    // after this loop. An empty vector sends an empty array.
    for (std::string& capability : capabilities) list.emplace_back(std::move(capability));
    json::Object object;
    object.insert("capabilities", std::move(list));
    object.insert("consent", true);
    std::optional<json::Value> body = json::Value(std::move(object));
    ApiResult<SecretString> answer = co_await client.send(
        Method::Patch, std::string(CONNECTIONS_PATH) + "/" + url_encode(connection_id) + "/capabilities",
        std::move(body));
    co_return read_answer<integrations::IntegrationConnectionEnvelope>(answer);
}

}  // namespace norvex::jobs
