#pragma once
// The jobs that save the user's data as readable files: the takeout (the
// whole account, fetched from the server and decrypted) and the assistant
// context. Both files are written through export_file, so a destination
// never holds a half-written file and the decrypted text is wiped once it
// has been written.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "api/jobs/requests.h"
#include "base/result.h"
#include "money/format.h"
#include "net/client.h"
#include "security/crypto.h"
#include "takeout/export_file.h"

namespace norvex::jobs {

inline constexpr std::string_view CONTEXT_FILE_FAILED_MESSAGE = "Could not save the exported file.";

struct TakeoutExport {
    export_file::PlainText document;  // the decrypted account, wiped on release
    std::string suggested_name;  // "norvex-takeout-{time without colons}.json"
};

// The written temporary file, which the caller renames onto the
// destination with export_file::move_into_place (or drops to discard it).
using TakeoutTempFile = export_file::TempFile;
struct WrittenExport {
    TakeoutTempFile temp;
    std::string destination;
};

// "YYYY-MM-DDTHH:MM:SSZ" in UTC, whole seconds.
std::string export_timestamp(std::chrono::system_clock::time_point now);
// "norvex-takeout-2026-01-02T030405Z.json" for "2026-01-02T03:04:05Z".
std::string takeout_file_name(std::string_view exported_at);

// GET /api/v1/account/takeout-data, decrypted into the takeout document at
// the current time. A document that cannot be made is Invalid with its
// message. The job's copy of the key is wiped however it ends.
asio::awaitable<ApiResult<TakeoutExport>> export_financial_data(api::NorvexClient client, crypto::PersonalKey key,
                                                                std::uint64_t account_id);

// The document in a private, flushed temporary file next to the
// destination; the document is wiped whatever the outcome.
asio::awaitable<Result<WrittenExport, std::error_code>> write_export_file(std::string destination,
                                                                          export_file::PlainText document);

// The assistant context: every page at that detail ("reference" or
// "full"), decrypted with the residence in force on `date` ("YYYY-MM-DD")
// and written for the display currency. A context that does not decrypt or
// write is Invalid with its message. The job's copy of the key is wiped
// however it ends.
asio::awaitable<ApiResult<export_file::PlainText>> export_context(api::NorvexClient client, std::string detail,
                                                                  std::string date, crypto::PersonalKey key,
                                                                  std::uint64_t account_id,
                                                                  format::Currency display_currency);

// The context text saved at the destination in one step (temporary file,
// flush, rename), replacing a file there; the text is wiped afterwards.
// Any failure is Invalid with CONTEXT_FILE_FAILED_MESSAGE.
asio::awaitable<ApiResult<void>> write_context_file(std::string destination, export_file::PlainText context_text);

}  // namespace norvex::jobs
