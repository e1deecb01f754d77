#pragma once
// The records an approved import adds to the portfolio, as the commit
// request carries them: new brokers, groups, instruments and holdings, the
// source countries given to existing instruments, and the trades, every
// personal value encrypted with the personal key.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "imports/preparation.h"
#include "json/value.h"
#include "security/crypto.h"

namespace norvex::imports {

struct ImportCommit {
    json::Array brokers;
    json::Array groups;
    json::Array instruments;
    json::Array instrument_countries;
    json::Array holdings;
    json::Array trades;

    bool operator==(const ImportCommit&) const = default;
};

inline constexpr std::string_view OTHER_ACCOUNT_MESSAGE = "This context belongs to a different account or format.";
inline constexpr std::string_view MISSING_SALE_TAX_MESSAGE = "Missing sale tax snapshot.";
inline constexpr std::string_view NOTHING_TO_IMPORT_MESSAGE = "There are no valid transactions to import.";

// Amount texts are encrypted in a field of this many characters, so their
// length tells nothing.
inline constexpr std::size_t PADDED_FIELD_WIDTH = 40;

// Every importable position's new records once, at their first position,
// and its importable trades. Fails when the context is another account's,
// when nothing is importable, or when a field cannot be encrypted.
Result<ImportCommit, std::string> build_import_commit(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                      std::uint64_t context_account_id, const PreparedImport& prepared);

// One field, padded on the right with spaces to PADDED_FIELD_WIDTH when
// `pad` is set; fails with the cipher's message.
Result<std::string, std::string> encrypt_commit_field(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                      std::string_view path, std::string_view text, bool pad);

}  // namespace norvex::imports
