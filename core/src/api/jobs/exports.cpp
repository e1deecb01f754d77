/*
 * Turns the account's data into readable text in two stages: one coroutine fetches and decrypts
 * into a PlainText held in memory, a second takes that PlainText and puts it on disk.
 * export_financial_data feeds write_export_file, which stops at a temporary file for the caller to
 * rename, while export_context feeds write_context_file, which finishes the save itself. Server
 * errors pass through with their own kind; failures to decrypt or build a document become Invalid.
 */
#include "api/jobs/exports.h"

#include <time.h>

#include <cstdio>
#include <utility>

#include "imports/context.h"
#include "imports/context_export.h"
#include "takeout/takeout.h"

namespace norvex::jobs {

using api::ApiError;
using api::ApiErrorKind;

std::string export_timestamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // Room for any int fields, so the text can never be cut short.
    char text[80];
    // tm counts years from 1900 and months from 0, so January 2026 is held as 126 and 0 and
    // printed as 2026-01.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string takeout_file_name(std::string_view exported_at) {
    std::string name = "norvex-takeout-";
    for (char c : exported_at) {
        // Colons are dropped because some file systems refuse them in names; the dashes of the
        // date stay.
        if (c != ':') name += c;
    }
    return name + ".json";
}

asio::awaitable<ApiResult<TakeoutExport>> export_financial_data(api::NorvexClient client, crypto::PersonalKey key,
                                                                std::uint64_t account_id) {
    ApiResult<json::Value> data =
        co_await client.send_json(api::Method::Get, "/api/v1/account/takeout-data", std::nullopt);
    if (!data) co_return fail(std::move(data).error());
    // The clock is read once, so the time inside the document and the one in the suggested name
    // agree.
    const std::string exported_at = export_timestamp(std::chrono::system_clock::now());
    takeout::TakeoutResult<std::string> document = takeout::export_takeout_json(key, account_id, *data, exported_at);
    if (!document) co_return fail(ApiError{ApiErrorKind::Invalid, std::move(document).error()});
    co_return TakeoutExport{export_file::PlainText(std::move(*document)), takeout_file_name(exported_at)};
}

asio::awaitable<Result<WrittenExport, std::error_code>> write_export_file(std::string destination,
                                                                          export_file::PlainText document) {
    auto temp = export_file::write_temp_file(destination, export_file::TAKEOUT_TEMP_PREFIX, document.view());
    // Wiped before the result is looked at, so that the failure path leaves no readable text
    // behind either. It has to follow the write, which reads through a view of this same text.
    document.wipe();
    if (!temp) co_return fail(temp.error());
    co_return WrittenExport{std::move(*temp), std::move(destination)};
}

asio::awaitable<ApiResult<export_file::PlainText>> export_context(api::NorvexClient client, std::string detail,
                                                                  std::string date, crypto::PersonalKey key,
                                                                  std::uint64_t account_id,
                                                                  format::Currency display_currency) {
    ApiResult<pending_imports::AgentContextPage> pages =
        co_await requests::context_pages(std::move(client), std::move(detail));
    if (!pages) co_return fail(std::move(pages).error());
    auto context = imports::decrypt_context(key, account_id, date, std::move(*pages));
    if (!context) co_return fail(ApiError{ApiErrorKind::Invalid, std::move(context).error()});
    auto text = imports::export_context_json(*context, display_currency);
    if (!text) co_return fail(ApiError{ApiErrorKind::Invalid, std::move(text).error()});
    co_return export_file::PlainText(std::move(*text));
}

asio::awaitable<ApiResult<void>> write_context_file(std::string destination, export_file::PlainText context_text) {
    auto saved = export_file::save_file(destination, export_file::CONTEXT_TEMP_PREFIX, context_text.view());
    context_text.wipe();
    // The cause of the failed save is dropped for one fixed message, unlike write_export_file,
    // which hands its error code on.
    if (!saved) co_return fail(ApiError{ApiErrorKind::Invalid, std::string(CONTEXT_FILE_FAILED_MESSAGE)});
    co_return ApiResult<void>{};
}

}  // namespace norvex::jobs
