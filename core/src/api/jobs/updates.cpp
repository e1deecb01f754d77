#include "api/jobs/updates.h"

#include <chrono>
#include <utility>

#include "base/text.h"
#include "json/body.h"
#include "net/http.h"

namespace norvex::jobs {
namespace {

using api::ApiError;
using api::ApiErrorKind;

// A transport failure is told in the program's own words: what failed,
// then what it met. The transport's description is English and technical,
// so it never reaches the message.
constexpr std::string_view CHECK_FAILED = "Could not check for updates: ";
constexpr std::string_view DOWNLOAD_FAILED = "Update download failed: ";

std::string_view what_it_met(http::TransportFailure failure) {
    using http::TransportFailure;
    switch (failure) {
    case TransportFailure::NoAnswerInTime: return UPDATE_NO_ANSWER_IN_TIME;
    case TransportFailure::Refused: return UPDATE_CONNECTION_REFUSED;
    case TransportFailure::NameNotFound: return UPDATE_NAME_NOT_FOUND;
    case TransportFailure::CutShort: return UPDATE_CUT_SHORT;
    case TransportFailure::CertificateRefused: return UPDATE_CERTIFICATE_REFUSED;
    case TransportFailure::Other: break;
    }
    return UPDATE_CONNECTION_FAILED;
}

std::string transport_failed(std::string_view what_failed, const http::TransportError& error) {
    return std::string(what_failed) + std::string(what_it_met(error.failure));
}

ApiError unavailable(std::string message) { return ApiError{ApiErrorKind::Unavailable, std::move(message)}; }
ApiError invalid_update(std::string message) { return ApiError{ApiErrorKind::Invalid, std::move(message)}; }

bool is_success(long status) { return status >= 200 && status <= 299; }

std::uint64_t seconds_since_epoch() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// The server's HTTP connection with the client's own user agent, time
// limit and least pace, and a body limit of its own; every client shares the
// process's connection pool. An archive still arriving at that pace is read
// however long it takes; one that trickles in ends as not answered in time.
Result<http::Client, ApiError> http_client(std::size_t max_body_bytes) {
    auto client = http::Client::create(http::ClientOptions{
        std::string(api::USER_AGENT), std::chrono::duration_cast<std::chrono::milliseconds>(api::REQUEST_TIMEOUT),
        max_body_bytes, api::LEAST_BYTES_PER_SECOND});
    if (!client) return fail(unavailable(std::move(client).error()));
    return std::move(*client);
}

Result<std::string, ApiError> download_address(const api::NorvexClient& client, const std::string& filename,
                                               const std::optional<std::string>& url) {
    const std::string_view own = url ? text::trim(*url) : std::string_view();
    if (!own.empty()) {
        if (!own.starts_with("https://")) return fail(invalid_update("Update download URL must use HTTPS."));
        return std::string(own);
    }
    return client.base_url() + "/desktop/" + api::url_encode(filename);
}

}  // namespace

asio::awaitable<Result<std::optional<update_manifest::DesktopUpdateManifest>, api::ApiError>> check_for_updates(
    api::NorvexClient client) {
    auto http = http_client(json::RELEASE_MANIFEST_BODY_LIMIT);
    if (!http) co_return fail(std::move(http).error());
    http::Request request;
    request.url = client.base_url() + "/api/v1/desktop/release?t=" + std::to_string(seconds_since_epoch());
    request.headers = {{"Accept", "application/json"}, {"Cache-Control", "no-cache"}};
    auto answer = co_await http->perform(std::move(request));
    if (!answer) co_return fail(unavailable(transport_failed(CHECK_FAILED, answer.error())));
    if (answer->status == 404) co_return std::nullopt;
    if (!is_success(answer->status)) {
        co_return fail(unavailable("Could not check for updates (HTTP " + std::to_string(answer->status) + ")."));
    }
    if (!answer->utf8) json::make_valid_utf8(answer->body);
    auto manifest = update_manifest::read_manifest(answer->body.view());
    if (!manifest) co_return fail(invalid_update("Invalid desktop update manifest."));
    // A release is offered only when the manifest says it is available.
    if (manifest->available != true || text::trim(manifest->version).empty()) co_return std::nullopt;
    co_return std::optional<update_manifest::DesktopUpdateManifest>(std::move(*manifest));
}

asio::awaitable<Result<void, api::ApiError>> install_update(api::NorvexClient client,
                                                            update_manifest::DesktopOtaAsset package,
                                                            std::string version, std::filesystem::path program_folder,
                                                            updater::InstallOptions options) {
    auto filename = updater::validate_safe_asset_filename(package.filename);
    if (!filename) co_return fail(invalid_update(std::move(filename).error()));
    auto address = download_address(client, *filename, package.url);
    if (!address) co_return fail(std::move(address).error());
    auto http = http_client(updater::MAX_ARCHIVE_BYTES);
    if (!http) co_return fail(std::move(http).error());

    http::Request request;
    request.url = std::move(*address);
    request.headers = {{"Cache-Control", "no-cache"}};
    // The transport refuses a body past the limit both when its length is
    // announced and while it arrives.
    auto answer = co_await http->perform(std::move(request));
    if (!answer) {
        if (answer.error().kind == http::TransportErrorKind::BodyTooLarge) {
            co_return fail(invalid_update("Update archive exceeds maximum allowed size."));
        }
        co_return fail(unavailable(transport_failed(DOWNLOAD_FAILED, answer.error())));
    }
    if (!is_success(answer->status)) {
        co_return fail(unavailable("Update download failed (HTTP " + std::to_string(answer->status) + ")."));
    }

    auto installed = updater::stage_and_apply_update(version, package, answer->body.view(), program_folder, options);
    if (!installed) co_return fail(invalid_update(std::move(installed).error()));
    auto relaunched = updater::spawn_relaunch(program_folder);
    if (!relaunched) co_return fail(invalid_update(std::move(relaunched).error()));
    co_return Result<void, api::ApiError>{};
}

}  // namespace norvex::jobs
