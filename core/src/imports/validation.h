#pragma once
// The check of an assistant's import proposal: the one road from a JSON
// document (a chosen file, a decrypted draft, a proposal written again) to
// the typed ImportProposal. The document is walked once in a fixed order and
// the first fault ends the walk with one message for the user.

#include <string>
#include <string_view>

#include "base/result.h"
#include "imports/records.h"
#include "json/value.h"

namespace norvex::imports {

// The messages of the check, each also its translation key.
inline constexpr std::string_view INVALID_IMPORT_FIELDS = "Invalid or unexpected import fields.";
inline constexpr std::string_view UNSUPPORTED_IMPORT_VERSION = "Unsupported import format version.";
inline constexpr std::string_view INVALID_IMPORT_TEXT = "Invalid import text field.";
inline constexpr std::string_view IMPORT_TOO_LARGE = "The import exceeds the supported size.";
inline constexpr std::string_view INVALID_IMPORT_ROW = "Invalid import row.";
inline constexpr std::string_view INVALID_IMPORT_REF = "Invalid import row reference.";
inline constexpr std::string_view IMPORT_REFS_NOT_UNIQUE = "Import row references must be unique.";
inline constexpr std::string_view IMPORT_WITHOUT_POSITIONS = "The import must contain at least one position.";
inline constexpr std::string_view INVALID_IMPORT_ID = "Invalid import record identifier.";
inline constexpr std::string_view INVALID_IMPORT_ISSUES = "Invalid import issue list.";
inline constexpr std::string_view INVALID_SOURCE_COUNTRY = "Provide a valid two-letter source country code.";
inline constexpr std::string_view MISSING_BROKER_REF = "An import broker reference is missing.";
inline constexpr std::string_view MISSING_GROUP_REF = "An import group reference is missing.";
inline constexpr std::string_view CONFLICTING_SOURCE_COUNTRY =
    "The source country conflicts with another proposed listing.";
inline constexpr std::string_view MISSING_POSITION_REF = "An import position reference is missing.";
inline constexpr std::string_view ONLY_TRADES_IMPORTED = "Only purchases and sales can be imported.";
inline constexpr std::string_view INVALID_SEQUENCE = "Invalid transaction sequence.";
inline constexpr std::string_view INVALID_UNPROCESSED_LIST = "Invalid unprocessed event list.";
inline constexpr std::string_view MISSING_AFFECTS_HOLDINGS =
    "Specify whether the unsupported event affects the position.";

// The typed proposal, or the message of the first fault.
Result<ImportProposal, std::string> validate_proposal(const json::Value& document);

// The checks of validate_proposal without its typed read, for the written
// form of a typed proposal (ImportProposal::to_json_value): that form always
// reads back, so validate_proposal would give this message or the proposal
// it was written from.
Result<void, std::string> check_written_proposal(const json::Value& written);

// A proposal's own name for one of its records: 1 to 120 bytes, an ASCII
// letter or digit first, then letters, digits, "-", ".", ":" or "_"; none of
// the names that script runtimes give their objects' built-in members.
bool is_safe_import_ref(std::string_view ref);

// 36 bytes: "-" at the 9th, 14th, 19th and 24th, a hexadecimal digit of
// either case elsewhere.
bool is_uuid_text(std::string_view text);

}  // namespace norvex::imports
