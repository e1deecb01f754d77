#pragma once
// The two encrypted texts of a pending import on the server: the draft (the
// proposal) and the mapping (the review choices). Each is bound to the
// account, the import, its kind and its revision, so it opens only where it
// was written for, and a mapping only with the draft it was made for.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "imports/records.h"
#include "security/crypto.h"

namespace norvex::imports {

// Largest draft plaintext: the size of the largest proposal file.
inline constexpr std::size_t DRAFT_PLAINTEXT_LIMIT = 8u * 1024 * 1024;

inline constexpr std::string_view INVALID_IMPORT_REVISION = "Invalid import revision.";
inline constexpr std::string_view UNDECRYPTABLE_PROPOSAL = "Could not decrypt import proposal.";
inline constexpr std::string_view INVALID_IMPORT_PROPOSAL = "Invalid import proposal.";
inline constexpr std::string_view PROPOSAL_OF_ANOTHER_REVISION = "The encrypted import belongs to another revision.";
inline constexpr std::string_view UNDECRYPTABLE_MAPPING = "Could not decrypt import mapping.";
inline constexpr std::string_view INVALID_IMPORT_MAPPING = "Invalid import mapping.";
inline constexpr std::string_view PROPOSAL_CHANGED = "The import proposal changed. Review its positions again.";

// "imports/v1/{import id}/drafts/{revision}" and ".../mappings/{revision}".
std::string draft_field_path(std::string_view import_id, std::uint64_t draft_revision);
std::string mapping_field_path(std::string_view import_id, std::uint64_t mapping_revision);

// The proposal checked again and encrypted as the draft of that revision.
Result<std::string, std::string> encrypt_import_proposal(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                         std::string_view import_id, std::uint64_t draft_revision,
                                                         const ImportProposal& proposal);

Result<ImportProposal, std::string> decrypt_import_proposal(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                            std::string_view import_id, std::uint64_t draft_revision,
                                                            std::string_view encrypted_draft);

// The choices made for the draft of `draft_revision` (with the server's
// `draft_hash`), encrypted as the mapping of `mapping_revision`.
Result<std::string, std::string> encrypt_import_mapping(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                        std::string_view import_id, std::uint64_t mapping_revision,
                                                        std::uint64_t draft_revision,
                                                        const std::optional<std::string>& draft_hash,
                                                        const ImportChoices& choices);

// The choices, only when they were made for this draft revision and hash.
Result<ImportChoices, std::string> decrypt_import_mapping(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                          std::string_view import_id, std::uint64_t mapping_revision,
                                                          std::uint64_t draft_revision,
                                                          const std::optional<std::string>& draft_hash,
                                                          std::string_view encrypted_mapping);

}  // namespace norvex::imports
