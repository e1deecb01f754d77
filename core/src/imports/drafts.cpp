/*
 * Writes and reads the two encrypted texts of an import, each as a pair of functions that must
 * stay in step. Writing builds a JSON envelope and encrypts it under a path made from the import
 * id and a revision. Reading rebuilds that path from what the caller asks for, decrypts, and then
 * compares the identifiers stored inside the envelope before handing anything back. No state is
 * kept between calls, and failures come back as message strings.
 */
#include "imports/drafts.h"

#include <utility>

#include "imports/validation.h"
#include "json/reader.h"
#include "json/writer.h"

namespace norvex::imports {
namespace {

// These are the members encrypt_import_proposal writes. A member added there but not here would
// make decrypt_import_proposal refuse every new draft.
constexpr std::string_view DRAFT_KEYS[] = {"import_id", "draft_revision", "proposal"};

Failure<std::string> draft_fault(std::string_view message) { return fail(std::string(message)); }

bool is_draft_key(std::string_view key) {
    for (std::string_view allowed : DRAFT_KEYS) {
        if (key == allowed) return true;
    }
    return false;
}

}  // namespace

// Import id X at revision 3 gives "imports/v1/X/drafts/3". Encryption and decryption both use this
// text, so a changed format would leave drafts already stored unreadable.
std::string draft_field_path(std::string_view import_id, std::uint64_t draft_revision) {
    return "imports/v1/" + std::string(import_id) + "/drafts/" + std::to_string(draft_revision);
}

// The "mappings" segment keeps draft 2 and mapping 2 of one import on different paths, since the
// two revisions are separate numbers.
std::string mapping_field_path(std::string_view import_id, std::uint64_t mapping_revision) {
    return "imports/v1/" + std::string(import_id) + "/mappings/" + std::to_string(mapping_revision);
}

Result<std::string, std::string> encrypt_import_proposal(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                         std::string_view import_id, std::uint64_t draft_revision,
                                                         const ImportProposal& proposal) {
    // The value checked here is the same one written into the envelope below, so the encrypted
    // content cannot differ from what passed the check.
    const json::Value written = proposal.to_json_value();
    if (auto checked = check_written_proposal(written); !checked) return fail(std::move(checked).error());
    // Revision 0 is refused, so drafts written here start at 1. The id is checked before it
    // becomes part of the path.
    if (!is_uuid_text(import_id) || draft_revision == 0) return draft_fault(INVALID_IMPORT_REVISION);

    json::Writer out(json::Style::Compact);
    out.begin_object();
    out.key("import_id");
    out.string(import_id);
    out.key("draft_revision");
    out.number(draft_revision);
    out.key("proposal");
    out.value(written);
    out.end_object();
    // The limit covers the whole envelope, id and revision included, not the proposal alone.
    // Exactly 8,388,608 bytes still passes; one more is refused.
    if (out.text().size() > DRAFT_PLAINTEXT_LIMIT) return draft_fault(IMPORT_TOO_LARGE);

    auto encrypted = crypto::encrypt_field(key, account_id, draft_field_path(import_id, draft_revision), out.text());
    if (!encrypted) return draft_fault(crypto::error_message(encrypted.error()));
    return std::move(*encrypted);
}

Result<ImportProposal, std::string> decrypt_import_proposal(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                            std::string_view import_id, std::uint64_t draft_revision,
                                                            std::string_view encrypted_draft) {
    auto plaintext =
        crypto::decrypt_field(key, account_id, draft_field_path(import_id, draft_revision), encrypted_draft);
    if (!plaintext) return draft_fault(UNDECRYPTABLE_PROPOSAL);
    auto draft = json::parse(plaintext->view());
    if (!draft) return draft_fault(INVALID_IMPORT_PROPOSAL);

    const json::Object* object = draft->as_object();
    if (object == nullptr) return draft_fault(INVALID_IMPORT_FIELDS);
    // An unknown member refuses the draft before its id or revision is looked at, so this message
    // wins when both are wrong.
    for (const json::Member& entry : *object) {
        if (!is_draft_key(entry.key)) return draft_fault(INVALID_IMPORT_FIELDS);
    }
    const json::Value* id = object->find("import_id");
    const json::Value* revision = object->find("draft_revision");
    // Each null test must stay ahead of the dereference to its right. A missing or wrongly typed
    // member gets the same message as a different value, such as a stored 3 when 4 was asked for.
    if (id == nullptr || id->as_string() == nullptr || *id->as_string() != import_id || revision == nullptr ||
        revision->as_unsigned() == nullptr || *revision->as_unsigned() != draft_revision) {
        return draft_fault(PROPOSAL_OF_ANOTHER_REVISION);
    }
    const json::Value* proposal = object->find("proposal");
    if (proposal == nullptr) return draft_fault(INVALID_IMPORT_FIELDS);
    // Successful decryption is not taken as proof of valid content: the proposal goes through full
    // validation, whose own message is returned on failure.
    return validate_proposal(*proposal);
}

Result<std::string, std::string> encrypt_import_mapping(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                        std::string_view import_id, std::uint64_t mapping_revision,
                                                        std::uint64_t draft_revision,
                                                        const std::optional<std::string>& draft_hash,
                                                        const ImportChoices& choices) {
    // The draft's revision and hash travel inside the text, while the mapping's own revision
    // appears only in the path. Mapping 2 made for draft 5 sits under ".../mappings/2" with 5
    // inside.
    const MappingEnvelope envelope{draft_revision, draft_hash, choices};
    auto encrypted =
        crypto::encrypt_field(key, account_id, mapping_field_path(import_id, mapping_revision), envelope.write_json());
    if (!encrypted) return draft_fault(crypto::error_message(encrypted.error()));
    return std::move(*encrypted);
}

Result<ImportChoices, std::string> decrypt_import_mapping(const crypto::PersonalKey& key, std::uint64_t account_id,
                                                          std::string_view import_id, std::uint64_t mapping_revision,
                                                          std::uint64_t draft_revision,
                                                          const std::optional<std::string>& draft_hash,
                                                          std::string_view encrypted_mapping) {
    auto plaintext =
        crypto::decrypt_field(key, account_id, mapping_field_path(import_id, mapping_revision), encrypted_mapping);
    if (!plaintext) return draft_fault(UNDECRYPTABLE_MAPPING);
    auto envelope = MappingEnvelope::read_json(plaintext->view());
    if (!envelope) return draft_fault(INVALID_IMPORT_MAPPING);
    // Two absent hashes compare equal, but an absent one never equals a present one, so choices
    // saved without a hash are refused once the caller passes one.
    if (envelope->draft_revision != draft_revision || envelope->draft_hash != draft_hash) {
        return draft_fault(PROPOSAL_CHANGED);
    }
    return std::move(envelope->choices);
}

}  // namespace norvex::imports
