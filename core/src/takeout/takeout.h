#pragma once
// The takeout document: the account's takeout data, as the server keeps it
// encrypted, turned into one readable JSON text that holds the whole
// account with every personal field decrypted. The records are built by
// takeout_records; this module checks the envelope and the references
// between records, assembles the document and prints it.

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.h"
#include "security/crypto.h"
#include "takeout/records.h"

namespace norvex::takeout {

inline constexpr std::string_view TAKEOUT_FORMAT = "Norvex.takeout";

// The pretty-printed document (no line feed at the end), or one message:
// "Invalid takeout data." for anything structural (data of another account
// among it, refused before any decryption), a field's CryptoError message,
// or the doomsday scenario's own message. All or nothing.
//
// exported_at is written as given; the export passes the current UTC time
// as "YYYY-MM-DDTHH:MM:SSZ".
//
// The text's buffer is sized once, so the decrypted text is never copied
// into memory that is freed unwiped; the caller wipes it when done.
TakeoutResult<std::string> export_takeout_json(const crypto::PersonalKey& key, std::uint64_t account_id,
                                               const json::Value& takeout_data, std::string_view exported_at);

}  // namespace norvex::takeout
