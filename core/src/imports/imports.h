#pragma once
// Assistant imports: reading and checking a proposal file, the encrypted
// drafts and mappings of a pending import, and the assistant context's pages,
// decryption and export document.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "imports/context.h"
#include "imports/context_export.h"
#include "imports/drafts.h"
#include "imports/records.h"
#include "imports/validation.h"
#include "json/value.h"
#include "money/format.h"
#include "portfolio/wire.h"

namespace norvex::imports {

// Largest proposal file an assistant may hand over.
inline constexpr std::size_t PROPOSAL_FILE_LIMIT = 8u * 1024 * 1024;

// A proposal file's text as a JSON value: refused above the size limit,
// nesting limited while it is parsed, nothing but whitespace after the value.
// A UTF-8 byte order mark before the value is skipped; the positions of a
// failure count the lines and columns after it.
json::JsonResult<json::Value> parse_proposal_text(std::string_view text);

// The brokers of the merged context pages, in order; any broker that does
// not read gives "Invalid broker in context.".
Result<std::vector<portfolio::WireBroker>, std::string> read_context_brokers(std::vector<json::Value> brokers);

// Each instrument's id with its listing currency; a repeated id keeps the
// later instrument's currency.
std::unordered_map<std::string, format::Currency> listing_currency_by_instrument(
    const std::vector<portfolio::WireInstrument>& instruments);

}  // namespace norvex::imports
