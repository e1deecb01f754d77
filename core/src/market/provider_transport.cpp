#include "market/provider_transport.h"

#include "json/body.h"
#include "net/client.h"

namespace norvex::price_feeds {

namespace {

PriceFeedError forbidden_error(OnForbidden on_forbidden, const SecretString& body) {
    switch (on_forbidden) {
    case OnForbidden::ApiKey: return PriceFeedError::api_key();
    case OnForbidden::Plan: return PriceFeedError::plan();
    case OnForbidden::ClassifyBody: break;
    }
    auto answer = json::read_body_value(body.view(), json::PROVIDER_BODY_LIMIT);
    json::Value value = answer ? std::move(*answer) : json::Value();
    return finnhub_response_error(value, true);
}

}  // namespace

ProviderEndpoints ProviderEndpoints::all_at(const std::string& base) {
    ProviderEndpoints endpoints;
    for (std::string* address : {&endpoints.binance_api, &endpoints.binance_web, &endpoints.coingecko_api,
                                 &endpoints.coingecko_web, &endpoints.twelvedata_api, &endpoints.twelvedata_web,
                                 &endpoints.alphavantage_api, &endpoints.alphavantage_web, &endpoints.finnhub_api,
                                 &endpoints.finnhub_web, &endpoints.eulerpool_api, &endpoints.eulerpool_web}) {
        *address = base;
    }
    return endpoints;
}

UtcTime ProviderEnvironment::now() const {
    const auto wall = clock ? clock() : std::chrono::system_clock::now();
    return std::chrono::time_point_cast<std::chrono::microseconds>(wall);
}

Result<ExternalHttp, PriceFeedError> build_external_http(const ProviderEnvironment& environment) {
    // No User-Agent and no default headers: each request brings its own. A
    // provider that trickles its answer in ends as unreachable at the
    // server's least pace, rather than keeping a refresh waiting for hours.
    http::ClientOptions options{std::string(), environment.timeout, json::PROVIDER_BODY_LIMIT,
                                api::LEAST_BYTES_PER_SECOND};
    http::TransferOptions transfer{environment.max_redirects, environment.trust_anchors_pem};
    auto client = http::Client::create(std::move(options), std::move(transfer));
    if (!client) return fail(PriceFeedError::unreachable());
    return ExternalHttp{std::move(*client), std::make_shared<const ProviderEnvironment>(environment)};
}

asio::awaitable<Result<ProviderResponse, PriceFeedError>> send_provider_request(ExternalHttp http,
                                                                                ProviderRequest request,
                                                                                OnForbidden on_forbidden) {
    http::Request prepared;
    prepared.method = http::Method::Get;
    // The transfer engine wipes its copy after reading it.
    prepared.url.assign(request.url.view());
    request.url.clear();
    prepared.headers = std::move(request.headers);
    auto exchange = co_await http.client.perform(std::move(prepared));
    if (!exchange) {
        // A body past the cap is an answer we cannot use, not a lost line.
        if (exchange.error().kind == http::TransportErrorKind::BodyTooLarge)
            co_return fail(PriceFeedError::unexpected());
        co_return fail(PriceFeedError::unreachable());
    }
    // Read in place, as the server's answers are: an answer that is not
    // UTF-8 then costs at most three times its size, and one found UTF-8 as
    // it arrived is not looked at again.
    if (!exchange->utf8) json::make_valid_utf8(exchange->body);
    const long status = exchange->status;
    if (status == 401) co_return fail(PriceFeedError::api_key());
    if (status == 403) co_return fail(forbidden_error(on_forbidden, exchange->body));
    if (status == 404) co_return fail(PriceFeedError::symbol_not_found());
    if (status == 429) co_return fail(PriceFeedError::rate_limited());
    if (status < 200 || status > 299) co_return fail(PriceFeedError::unreachable());
    auto body = json::read_body_value(exchange->body.view(), json::PROVIDER_BODY_LIMIT);
    if (!body) co_return fail(PriceFeedError::unexpected());
    co_return ProviderResponse{std::move(*body), format_rfc3339_millis(http.environment->now())};
}

asio::awaitable<Result<ProviderResponse, PriceFeedError>> get_provider_url(ExternalHttp http, SecretString url) {
    ProviderRequest request;
    request.url = std::move(url);
    co_return co_await send_provider_request(std::move(http), std::move(request), OnForbidden::ApiKey);
}

}  // namespace norvex::price_feeds
