#pragma once
// The user's tax settings as the server keeps them: two encrypted account
// fields, the country of the residence in force ("profile/tax-residence")
// and the settings JSON ("settings/tax"). Reading them back, and checking,
// normalising and encrypting an edited copy into the body of a save.
//
// Pure functions apart from the random nonces of the encryption; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"
#include "security/crypto.h"
#include "tax/tax.h"

namespace norvex::tax {

inline constexpr std::string_view TAX_SETTINGS_PATH = "settings/tax";
inline constexpr std::string_view TAX_RESIDENCE_PATH = "profile/tax-residence";

// Empty settings for an absent or empty field; otherwise the decrypted
// settings, or "Could not decrypt tax settings." / "Invalid tax settings.".
Result<TaxSettings, std::string> decode_tax_settings(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                     std::optional<std::string_view> encrypted);

// The body of a tax-residence save: the edited settings checked in list
// order (the first fault's message is the error), trimmed and normalised,
// with the residence in force on `reference_date` and the settings each
// encrypted. `previous_residence` and `previous_settings` are the stored
// fields the edit started from (null when there were none).
Result<json::Value, std::string> encode_tax_settings_payload(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                             std::string_view reference_date,
                                                             const TaxSettings& settings,
                                                             const std::optional<std::string>& previous_residence,
                                                             const std::optional<std::string>& previous_settings);

}  // namespace norvex::tax
