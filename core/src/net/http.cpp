#include "net/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <system_error>
#include <vector>

#include "net/http_transfer.h"

namespace norvex::http {

namespace {

using transfers::HandlerWaiter;
using transfers::Outcome;
using transfers::Transfer;

// ---------------------------------------------------------------------------
// Trust anchors injected by tests.

std::mutex trust_mutex;
std::optional<std::string> test_trust_anchors;

std::optional<std::string> current_test_trust_anchors() {
    std::lock_guard lock(trust_mutex);
    return test_trust_anchors;
}

// ---------------------------------------------------------------------------
// A transfer's memory.

void wipe(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

// Header lines can carry the bearer token; they are wiped before curl frees
// them.
void free_header_list(curl_slist* list) {
    for (curl_slist* item = list; item != nullptr; item = item->next) {
        if (item->data != nullptr) OPENSSL_cleanse(item->data, std::char_traits<char>::length(item->data));
    }
    curl_slist_free_all(list);
}

}  // namespace

void transfers::Transfer::release_handles() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    easy = nullptr;
    if (url != nullptr) curl_url_cleanup(url);
    url = nullptr;
    free_header_list(headers);
    headers = nullptr;
    request_body = SecretString();
    response_body = SecretString();
}

namespace {

// ---------------------------------------------------------------------------
// What arrives, and how fast.

// The most a body's buffer is grown ahead of the bytes it holds at first. A
// body is never copied as it grows (its buffer grows in place, see
// secret.h), so an announced length, which a peer can make up, buys it
// nothing but this.
constexpr std::size_t RESERVE_AHEAD = std::size_t{4} << 20;

// How far past `needed` bytes a body's buffer may reach: RESERVE_AHEAD, or
// as much again as has arrived once that is more, so that a long answer's
// buffer grows a few times in all rather than every few mebibytes, its
// room never more than twice what came (and never past the client's limit).
std::size_t room_ahead(const Transfer& transfer, std::size_t needed) {
    const std::size_t limit = std::max(needed, transfer.max_body_bytes);
    return needed + std::min(std::max(RESERVE_AHEAD, needed), limit - needed);
}

// The room a body's buffer is grown to when `needed` bytes must fit: to the
// announced length when that is near, else doubling, never more than
// room_ahead.
std::size_t room_for(const Transfer& transfer, std::size_t needed) {
    const std::size_t ahead = room_ahead(transfer, needed);
    curl_off_t declared = -1;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK && declared > 0 &&
        static_cast<std::uint64_t>(declared) >= needed) {
        return static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(declared), ahead));
    }
    const std::size_t capacity = transfer.response_body.capacity();
    return std::min(std::max(needed, capacity > ahead / 2 ? ahead : capacity * 2), ahead);
}

// The limit applies to the bytes as they arrive.
std::size_t receive_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    SecretString& body = transfer->response_body;
    if (bytes > transfer->max_body_bytes - body.size()) {
        transfer->body_too_large = true;
        return 0;  // makes curl stop the transfer
    }
    if (bytes > body.capacity() - body.size()) body.reserve(room_for(*transfer, body.size() + bytes));
    body.append(data, bytes);
    transfer->body_text.take(body.view());
    transfer->last_progress = std::chrono::steady_clock::now();
    return bytes;
}

// Header lines are bytes arriving too.
std::size_t receive_header(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->last_progress = std::chrono::steady_clock::now();
    return size * count;
}

// Called by curl as bytes go out or come in: a request body being sent is
// progress of its own.
int note_progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* transfer = static_cast<Transfer*>(user);
    if (downloaded + uploaded != transfer->bytes_moved) {
        transfer->bytes_moved = downloaded + uploaded;
        transfer->last_progress = std::chrono::steady_clock::now();
    }
    return 0;
}

// curl reads an answer this much at a time. At its default of 16 KiB the
// large account's 77 MB portfolio answer took 4,700 turns of the engine
// (a wake-up, a read, the callbacks); at 64 KiB it arrives a seventh
// sooner. One block per transfer, wiped whole when curl gives it back, so
// it is resident for every transfer in flight: larger blocks gained little
// more and cost each stalled answer of a load a quarter of a megabyte.
constexpr long RECEIVE_BUFFER_BYTES = 64 * 1024;

// OpenSSL decrypts each record in its own read buffer and gives that buffer
// back unwiped when the connection closes; an answer's token or key would
// stay there in freed memory. With this option it wipes the plaintext once
// curl has taken it, and the buffers when they are released.
CURLcode cleanse_tls_plaintext(CURL*, void* context, void*) {
    SSL_CTX_set_options(static_cast<SSL_CTX*>(context), SSL_OP_CLEANSE_PLAINTEXT);
    return CURLE_OK;
}

// ---------------------------------------------------------------------------
// Building a transfer.

TransportError not_buildable(std::string detail) {
    return TransportError{TransportErrorKind::NotBuildable, std::move(detail)};
}

bool is_loopback_host(std::string_view host) {
    std::string lowered(host);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    // curl answers "localhost" with the loopback addresses itself, without
    // asking a resolver.
    if (lowered == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, lowered.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    if (lowered.size() > 2 && lowered.front() == '[' && lowered.back() == ']') {
        std::string inner = lowered.substr(1, lowered.size() - 2);
        in6_addr v6{};
        return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
    }
    return false;
}

bool is_token_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool valid_header(const Header& header) {
    if (header.name.empty()) return false;
    for (unsigned char c : header.name) {
        if (!is_token_char(c)) return false;
    }
    // No control characters but tab: a line break would start a header of
    // its own.
    for (unsigned char c : header.value) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    return true;
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const Header& header) {
        return std::equal(header.name.begin(), header.name.end(), name.begin(), name.end(),
                          [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
    });
}

Result<void, TransportError> append_header(curl_slist*& list, std::string line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    OPENSSL_cleanse(line.data(), line.size());
    if (grown == nullptr) return fail(not_buildable("out of memory"));
    list = grown;
    return {};
}

Result<void, TransportError> set_url(Transfer& transfer, const std::string& text) {
    transfer.url = curl_url();
    if (transfer.url == nullptr) return fail(not_buildable("out of memory"));
    // The path goes out as built: curl would otherwise drop dot segments
    // and send the request somewhere else.
    CURLUcode parsed = curl_url_set(transfer.url, CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS);
    if (parsed != CURLUE_OK) return fail(not_buildable(curl_url_strerror(parsed)));
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(transfer.url, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(transfer.url, CURLUPART_HOST, &host, 0);
    const std::string scheme_text = scheme != nullptr ? scheme : "";
    const bool loopback = host != nullptr && is_loopback_host(host);
    curl_free(scheme);
    curl_free(host);
    const bool allowed = scheme_text == "https" || (scheme_text == "http" && loopback);
    if (!allowed) return fail(not_buildable("only https, or http to a loopback address, is allowed"));
    curl_easy_setopt(transfer.easy, CURLOPT_CURLU, transfer.url);
    curl_easy_setopt(transfer.easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(transfer.easy, CURLOPT_PROTOCOLS_STR, scheme_text.c_str());
    return {};
}

Result<void, TransportError> set_method_and_body(Transfer& transfer, Request& request) {
    CURL* easy = transfer.easy;
    if (request.method == Method::Get && !request.body) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        return {};
    }
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_text(request.method).data());
    const bool states_length =
        request.method == Method::Post || request.method == Method::Put || request.method == Method::Patch;
    if (request.body || states_length) {
        if (request.body) transfer.request_body = std::move(*request.body);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer.request_body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.request_body.size()));
        // curl would otherwise label a bodyless request as a form.
        if (!request.body && !has_header(request.headers, "Content-Type")) {
            return append_header(transfer.headers, "Content-Type:");
        }
    }
    return {};
}

// Connecting gets the time; after it, the engine ends an exchange that goes
// that long without a byte either way, which covers an answer that stops
// coming and a peer that never starts it, and, with a least pace, one that
// moves less than that pace over such a span. An answer still arriving at
// that pace goes on, however long it takes.
void limit_stalls(Transfer& transfer, std::chrono::milliseconds limit, std::size_t least_bytes_per_second) {
    curl_easy_setopt(transfer.easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit.count()));
    transfer.stall_limit = limit;
    transfer.least_bytes_per_second = least_bytes_per_second;
    curl_easy_setopt(transfer.easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(transfer.easy, CURLOPT_XFERINFOFUNCTION, &note_progress);
    curl_easy_setopt(transfer.easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(transfer.easy, CURLOPT_HEADERFUNCTION, &receive_header);
    curl_easy_setopt(transfer.easy, CURLOPT_HEADERDATA, &transfer);
}

Result<std::shared_ptr<Transfer>, TransportError> prepare(const detail::ClientSettings& settings, Request request) {
    const ClientOptions& options = settings.options;
    for (const Header& header : request.headers) {
        if (!valid_header(header)) return fail(not_buildable("header not allowed"));
    }
    auto transfer = std::make_shared<Transfer>();
    transfer->easy = curl_easy_init();
    if (transfer->easy == nullptr) return fail(not_buildable("out of memory"));
    CURL* easy = transfer->easy;

    auto url = set_url(*transfer, request.url);
    // curl keeps its own copy; the text may carry an API key.
    wipe(request.url);
    if (!url) return fail(std::move(url).error());

    for (Header& header : request.headers) {
        // "Name;" is curl's form of a header with an empty value; "Name:"
        // would remove the header instead.
        std::string line;
        line.reserve(header.name.size() + header.value.size() + 2);
        line.append(header.name).append(header.value.empty() ? ";" : ": ").append(header.value);
        wipe(header.value);
        if (auto added = append_header(transfer->headers, std::move(line)); !added)
            return fail(std::move(added).error());
    }
    // No waiting for a "100 Continue" before a large body.
    if (auto added = append_header(transfer->headers, "Expect:"); !added) return fail(std::move(added).error());
    if (auto method = set_method_and_body(*transfer, request); !method) return fail(std::move(method).error());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);

    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // proxy variables are never read
    if (settings.transfer.max_redirects > 0) {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, settings.transfer.max_redirects);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        // A custom Authorization header stays with the first host.
        curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    } else {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    }
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &cleanse_tls_plaintext);
    std::optional<std::string> anchors = settings.transfer.trust_anchors_pem;
    if (!anchors) anchors = current_test_trust_anchors();
    if (anchors) {
        curl_blob blob{anchors->data(), anchors->size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }
    if (options.stall_timeout.count() > 0) {
        limit_stalls(*transfer, options.stall_timeout, options.least_bytes_per_second);
    }
    if (!options.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str());
    transfer->max_body_bytes = options.max_body_bytes;
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_BYTES);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &receive_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    return transfer;
}

TransportFailure failure_of(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return TransportFailure::NoAnswerInTime;
    case CURLE_COULDNT_CONNECT: return TransportFailure::Refused;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return TransportFailure::NameNotFound;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2_STREAM: return TransportFailure::CutShort;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ISSUER_ERROR: return TransportFailure::CertificateRefused;
    default: return TransportFailure::Other;
    }
}

Result<Response, TransportError> to_result(Outcome outcome) {
    if (outcome.code == CURLE_OK) return Response{outcome.status, std::move(outcome.body), outcome.body_utf8};
    if (outcome.body_too_large || outcome.code == CURLE_FILESIZE_EXCEEDED) {
        return fail(TransportError{TransportErrorKind::BodyTooLarge, std::move(outcome.error)});
    }
    return fail(TransportError{TransportErrorKind::Failed, std::move(outcome.error), failure_of(outcome.code)});
}

asio::awaitable<Result<Response, TransportError>> perform_with(std::shared_ptr<const detail::ClientSettings> options,
                                                               Request request) {
    Result<transfers::Engine*, std::string> engine = transfers::transfer_engine();
    if (!engine) co_return fail(TransportError{TransportErrorKind::Failed, engine.error()});
    auto prepared = prepare(*options, std::move(request));
    if (!prepared) co_return fail(std::move(prepared).error());
    std::shared_ptr<Transfer> transfer = std::move(*prepared);

    // Named rather than a temporary inside the co_await (g++ 12 would
    // destroy it twice; see runtime.h).
    auto initiation = [transfer, engine = *engine](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            slot.assign([engine, weak = std::weak_ptr<Transfer>(transfer)](asio::cancellation_type) {
                if (std::shared_ptr<Transfer> pending = weak.lock()) {
                    transfers::abort_transfer(*engine, std::move(pending));
                }
            });
        }
        transfer->waiter = std::make_unique<HandlerWaiter<decltype(handler)>>(std::move(handler), slot);
        transfers::start_transfer(*engine, transfer);
    };
    Outcome outcome = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::error_code, Outcome)>(
        std::move(initiation), asio::use_awaitable);
    co_return to_result(std::move(outcome));
}

}  // namespace

bool plain_http_allowed(std::string_view url) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return false;
    const std::string text(url);
    bool loopback = false;
    if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS) == CURLUE_OK) {
        char* host = nullptr;
        if (curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr) {
            loopback = is_loopback_host(host);
        }
        curl_free(host);
    }
    curl_url_cleanup(parsed);
    return loopback;
}

std::string_view method_text(Method method) {
    switch (method) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
    }
    return "GET";
}

Result<Client, std::string> Client::create(ClientOptions options) { return create(std::move(options), {}); }

Result<Client, std::string> Client::create(ClientOptions options, TransferOptions transfer) {
    Result<transfers::Engine*, std::string> engine = transfers::transfer_engine();
    if (!engine) return fail(engine.error());
    return Client(std::make_shared<const detail::ClientSettings>(
        detail::ClientSettings{std::move(options), std::move(transfer)}));
}

asio::awaitable<Result<Response, TransportError>> Client::perform(Request request) const {
    return perform_with(settings_, std::move(request));
}

void set_test_trust_anchors(std::optional<std::string> ca_pem) {
    std::lock_guard lock(trust_mutex);
    test_trust_anchors = std::move(ca_pem);
}

}  // namespace norvex::http
