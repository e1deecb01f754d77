#pragma once
// The readable document of the account's portfolio that the user hands to an
// AI assistant: the decrypted context, and for a full history a valued
// summary of every position.

#include <string>
#include <string_view>

#include "base/result.h"
#include "imports/context.h"
#include "money/format.h"

namespace norvex::imports {

// The name the save dialog suggests.
inline constexpr std::string_view CONTEXT_EXPORT_FILE_NAME = "norvex-context.json";

// Pretty JSON text at two spaces a level, or the message of a position that
// cannot be valued (an instrument missing, a history the ledger refuses).
Result<std::string, std::string> export_context_json(const DecryptedContext& context,
                                                     format::Currency display_currency);

}  // namespace norvex::imports
