#pragma once
// An answer of the product's server read into the record a request expects:
// what every request of the jobs and of the price sync shares.

#include <asio/awaitable.hpp>

#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "base/secret.h"
#include "net/client.h"

namespace norvex::jobs {

template <class T>
using ApiResult = Result<T, api::ApiError>;

// A body in the client's error form when it does not read as the record.
template <class T>
ApiResult<T> read_answer(const ApiResult<SecretString>& answer) {
    if (!answer) return fail(answer.error());
    auto decoded = T::read_body(answer->view());
    if (!decoded) return fail(api::ApiError{api::ApiErrorKind::Invalid, std::string(api::UNEXPECTED_RESPONSE_MESSAGE)});
    return std::move(*decoded);
}

// The success of an answer whose body is dropped.
inline ApiResult<void> drop_answer(const ApiResult<SecretString>& answer) {
    if (!answer) return fail(answer.error());
    return {};
}

// GET `path` on the client, the answer read into its record.
template <class T>
asio::awaitable<ApiResult<T>> get_answer(api::NorvexClient client, std::string path) {
    ApiResult<SecretString> answer = co_await client.send(api::Method::Get, std::move(path), std::nullopt);
    co_return read_answer<T>(answer);
}

}  // namespace norvex::jobs
