/*
 * Tests how drafts and mappings of an import are encrypted and opened again, and which message
 * each refusal gives. Both kinds of text are tied to the key, the account and a path holding the
 * import id and a revision, so opening with a different account, id or revision fails at
 * decryption. What the plaintext itself states is checked after that and gives different messages.
 * The helpers work beneath the import functions: one opens a field to show its exact JSON, one
 * seals arbitrary text so that the later checks can be reached, and one turns any result into
 * comparable text.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "imports/imports.h"
#include "security/crypto.h"
#include "support/import_proposal_example.h"

namespace norvex::imports {
namespace {

using proposal_examples::EXAMPLE_PROPOSAL;
using proposal_examples::example_proposal;

constexpr std::uint64_t DRAFT_ACCOUNT = 7;
constexpr std::string_view IMPORT = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view OTHER_IMPORT = "1f8fad5b-d9cb-469f-a165-70867728950e";

// The key is built on the first call and shared by all the tests, so text sealed by one helper
// opens in another. The input must be accepted by import_personal_key, as the result is
// dereferenced unchecked.
const crypto::PersonalKey& draft_key() {
    static const crypto::PersonalKey made = *crypto::import_personal_key(std::string(64, 'c'));
    return made;
}

// Decrypts beneath the import functions, so a test can compare the stored plaintext byte for byte.
// A failure becomes a marker that cannot equal the expected JSON.
std::string draft_opened(std::string_view path, std::string_view field) {
    auto plain = crypto::decrypt_field(draft_key(), DRAFT_ACCOUNT, path, field);
    return plain ? std::string(plain->view()) : "<failed>";
}

// Seals any text under the test key and account, skipping the checks of the encrypt functions.
// This is how malformed plaintext gets past decryption.
std::string sealed(std::string_view path, std::string_view plaintext) {
    return *crypto::encrypt_field(draft_key(), DRAFT_ACCOUNT, path, plaintext);
}

// An unexpected success becomes a marker text, so comparing with an error message fails the test
// instead of reading an error that is not there.
template <class R>
std::string draft_message(const R& result) {
    return result.has_value() ? "<succeeded>" : result.error();
}

TEST(ImportDrafts, DraftOpensOnlyForItsAccountImportAndRevision) {
    auto draft = encrypt_import_proposal(draft_key(), DRAFT_ACCOUNT, IMPORT, 5, example_proposal());
    // Stops the test before the dereferences below. The streamed error is evaluated only when the
    // assertion fails, so it is not read from a successful result.
    ASSERT_TRUE(draft.has_value()) << draft.error();
    // Pins the path and the exact plaintext, including key order and the absence of spaces around
    // the outer keys. The id and revision appear in both path and plaintext.
    EXPECT_EQ(draft_opened("imports/v1/" + std::string(IMPORT) + "/drafts/5", *draft),
              R"({"import_id":")" + std::string(IMPORT) + R"(","draft_revision":5,"proposal":)" +
                  std::string(EXAMPLE_PROPOSAL) + "}");

    auto read = decrypt_import_proposal(draft_key(), DRAFT_ACCOUNT, IMPORT, 5, *draft);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, example_proposal());
    // Revision, id and account are varied one at a time, then the text is malformed. All four give
    // the same message.
    EXPECT_EQ(draft_message(decrypt_import_proposal(draft_key(), DRAFT_ACCOUNT, IMPORT, 6, *draft)),
              UNDECRYPTABLE_PROPOSAL);
    EXPECT_EQ(draft_message(decrypt_import_proposal(draft_key(), DRAFT_ACCOUNT, OTHER_IMPORT, 5, *draft)),
              UNDECRYPTABLE_PROPOSAL);
    EXPECT_EQ(draft_message(decrypt_import_proposal(draft_key(), DRAFT_ACCOUNT + 1, IMPORT, 5, *draft)),
              UNDECRYPTABLE_PROPOSAL);
    EXPECT_EQ(draft_message(decrypt_import_proposal(draft_key(), DRAFT_ACCOUNT, IMPORT, 5, "v1.x")),
              UNDECRYPTABLE_PROPOSAL);

    // A new nonce every time: two texts, both opening to the proposal.
    auto again = encrypt_import_proposal(draft_key(), DRAFT_ACCOUNT, IMPORT, 5, example_proposal());
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(*again, *draft);
    EXPECT_EQ(decrypt_import_proposal(draft_key(), DRAFT_ACCOUNT, IMPORT, 5, *again).value(), example_proposal());

    // The id is taken exactly as given, letter case included.
    const std::string upper = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    auto upper_draft = encrypt_import_proposal(draft_key(), DRAFT_ACCOUNT, upper, 1, example_proposal());
    ASSERT_TRUE(upper_draft.has_value());
    EXPECT_TRUE(decrypt_import_proposal(draft_key(), DRAFT_ACCOUNT, upper, 1, *upper_draft).has_value());
    EXPECT_EQ(draft_message(decrypt_import_proposal(draft_key(), DRAFT_ACCOUNT, IMPORT, 1, *upper_draft)),
              UNDECRYPTABLE_PROPOSAL);
}

TEST(ImportDrafts, EncryptionRefusals) {
    EXPECT_EQ(draft_message(encrypt_import_proposal(draft_key(), DRAFT_ACCOUNT, IMPORT, 0, example_proposal())),
              INVALID_IMPORT_REVISION);
    // Dropping the first character leaves an id of 35 characters; the next case keeps all 36 but
    // ends in z, which is not a hex digit. Both share the message for revision 0.
    EXPECT_EQ(
        draft_message(encrypt_import_proposal(draft_key(), DRAFT_ACCOUNT, IMPORT.substr(1), 1, example_proposal())),
        INVALID_IMPORT_REVISION);
    EXPECT_EQ(draft_message(encrypt_import_proposal(draft_key(), DRAFT_ACCOUNT, "0f8fad5b-d9cb-469f-a165-70867728950z",
                                                    1, example_proposal())),
              INVALID_IMPORT_REVISION);

    // The proposal is checked first.
    ImportProposal no_positions = example_proposal();
    no_positions.positions.clear();
    // The id and the revision are bad here too, yet the missing positions are what gets reported.
    EXPECT_EQ(draft_message(encrypt_import_proposal(draft_key(), DRAFT_ACCOUNT, "x", 0, no_positions)),
              IMPORT_WITHOUT_POSITIONS);

    // Within every limit of the check but above the size of a draft: 9,000
    // rows of 255 four-byte characters.
    ImportProposal large = example_proposal();
    // A copy, so it outlives the clear below and serves as the template for every row.
    ImportTransaction row = large.transactions.front();
    std::string wide_row;
    // One character in four bytes of UTF-8, so 255 of them take 1,020 bytes. Over 9,000 rows that
    // is 9,180,000 bytes of source text alone.
    for (int i = 0; i < 255; ++i) wide_row += "\xF0\x9D\x84\x9E";
    row.source_row = wide_row;
    large.transactions.clear();
    for (int i = 0; i < 9000; ++i) {
        // Gives the rows distinct refs, t0 to t8999.
        row.ref = "t" + std::to_string(i);
        large.transactions.push_back(row);
    }
    EXPECT_EQ(draft_message(encrypt_import_proposal(draft_key(), DRAFT_ACCOUNT, IMPORT, 1, large)), IMPORT_TOO_LARGE);
}

TEST(ImportDrafts, DecryptedDraftsAreCheckedAgain) {
    // Must match the path used for revision 5 of this import; otherwise every case below would
    // stop at decryption and never reach the check it names.
    const std::string path = "imports/v1/" + std::string(IMPORT) + "/drafts/5";
    const std::string id = std::string(IMPORT);
    const std::string proposal = std::string(EXAMPLE_PROPOSAL);
    struct Case {
        const char* name;
        std::string plaintext;
        std::string_view message;
    };
    // Each plaintext decrypts correctly and differs from a valid draft in one respect. A revision
    // of the wrong type counts as another revision, while a missing or extra key counts as invalid
    // fields.
    const Case cases[] = {
        {"revision 4", R"({"import_id":")" + id + R"(","draft_revision":4,"proposal":)" + proposal + "}",
         PROPOSAL_OF_ANOTHER_REVISION},
        {"another id",
         R"({"import_id":")" + std::string(OTHER_IMPORT) + R"(","draft_revision":5,"proposal":)" + proposal + "}",
         PROPOSAL_OF_ANOTHER_REVISION},
        {"revision as text", R"({"import_id":")" + id + R"(","draft_revision":"5","proposal":)" + proposal + "}",
         PROPOSAL_OF_ANOTHER_REVISION},
        {"extra key", R"({"import_id":")" + id + R"(","draft_revision":5,"proposal":)" + proposal + R"(,"x":1})",
         INVALID_IMPORT_FIELDS},
        {"no proposal", R"({"import_id":")" + id + R"(","draft_revision":5})", INVALID_IMPORT_FIELDS},
        {"not an object", "[]", INVALID_IMPORT_FIELDS},
        {"not JSON", "{\"import_id\":", INVALID_IMPORT_PROPOSAL},
        {"proposal without positions",
         R"({"import_id":")" + id +
             R"(","draft_revision":5,"proposal":{"schema_version":1,"source":{"name":"s"},)"
             R"("brokers":[],"groups":[],"positions":[],"transactions":[],"unprocessed":[]}})",
         IMPORT_WITHOUT_POSITIONS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            draft_message(decrypt_import_proposal(draft_key(), DRAFT_ACCOUNT, IMPORT, 5, sealed(path, c.plaintext))),
            c.message)
            << c.name;
    }
}

TEST(ImportDrafts, MappingOpensOnlyWithTheDraftItWasMadeFor) {
    ImportChoices choices;
    PositionChoice exclude;
    exclude.exclude = true;
    choices.positions.emplace("pos_vwce", exclude);
    choices.duplicates.emplace("tx_1", DuplicateDecision::Keep);
    const std::optional<std::string> hash = "H";

    auto mapping = encrypt_import_mapping(draft_key(), DRAFT_ACCOUNT, IMPORT, 4, 2, hash, choices);
    ASSERT_TRUE(mapping.has_value()) << mapping.error();
    // An excluded position is written with its exclude flag alone, whereas the empty ids map is
    // still written.
    EXPECT_EQ(draft_opened("imports/v1/" + std::string(IMPORT) + "/mappings/4", *mapping),
              R"({"draft_revision":2,"draft_hash":"H","choices":{"positions":{"pos_vwce":{"exclude":true}},)"
              R"("duplicates":{"tx_1":"keep"},"ids":{}}})");

    auto read = decrypt_import_mapping(draft_key(), DRAFT_ACCOUNT, IMPORT, 4, 2, hash, *mapping);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, choices);
    // The draft revision and hash lie inside the plaintext, not in the path, so a mismatch is
    // found after decryption and reported as a changed proposal. The mapping's own revision, 4, is
    // in the path, so asking for 5 fails to decrypt.
    EXPECT_EQ(draft_message(decrypt_import_mapping(draft_key(), DRAFT_ACCOUNT, IMPORT, 4, 3, hash, *mapping)),
              PROPOSAL_CHANGED);
    EXPECT_EQ(
        draft_message(decrypt_import_mapping(draft_key(), DRAFT_ACCOUNT, IMPORT, 4, 2, std::string("H2"), *mapping)),
        PROPOSAL_CHANGED);
    EXPECT_EQ(draft_message(decrypt_import_mapping(draft_key(), DRAFT_ACCOUNT, IMPORT, 4, 2, std::nullopt, *mapping)),
              PROPOSAL_CHANGED);
    EXPECT_EQ(draft_message(decrypt_import_mapping(draft_key(), DRAFT_ACCOUNT, IMPORT, 5, 2, hash, *mapping)),
              UNDECRYPTABLE_MAPPING);
    EXPECT_EQ(draft_message(decrypt_import_mapping(draft_key(), DRAFT_ACCOUNT + 1, IMPORT, 4, 2, hash, *mapping)),
              UNDECRYPTABLE_MAPPING);

    auto unhashed = encrypt_import_mapping(draft_key(), DRAFT_ACCOUNT, IMPORT, 1, 2, std::nullopt, {});
    ASSERT_TRUE(unhashed.has_value());
    EXPECT_TRUE(decrypt_import_mapping(draft_key(), DRAFT_ACCOUNT, IMPORT, 1, 2, std::nullopt, *unhashed).has_value());
    // A missing hash is no wildcard: a mapping made without one is refused when a hash is given,
    // just as the reverse is above.
    EXPECT_EQ(draft_message(decrypt_import_mapping(draft_key(), DRAFT_ACCOUNT, IMPORT, 1, 2, hash, *unhashed)),
              PROPOSAL_CHANGED);

    const std::string path = "imports/v1/" + std::string(IMPORT) + "/mappings/1";
    // The first text lacks choices, the second is not JSON, and the third repeats the key a within
    // ids.
    for (const char* plaintext :
         {R"({"draft_revision":2})", "not json", R"({"draft_revision":2,"choices":{"ids":{"a":"x","a":"y"}}})"}) {
        EXPECT_EQ(draft_message(decrypt_import_mapping(draft_key(), DRAFT_ACCOUNT, IMPORT, 1, 2, std::nullopt,
                                                       sealed(path, plaintext))),
                  INVALID_IMPORT_MAPPING)
            << plaintext;
    }
}

}  // namespace
}  // namespace norvex::imports
