/*
 * Runs hand-made proposals through prepare_import and build_import_commit and checks the JSON
 * records that come out, down to member order and decrypted text. The encryption paths contain
 * record ids, so the tests read those ids back from the prepared import or from the record before
 * they open a field. Cases cover new records, existing records that must not be written again, and
 * the refusals. The refusal cases edit finished PreparedImport values, mostly copies, so that each
 * refusal has one cause. The last test fixes the padding rule the other amount checks rely on.
 */
#include "imports/commit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/import_fixtures.h"

namespace norvex::imports {
namespace {

using namespace testing;
using portfolio::testing::at;
using portfolio::testing::keys_of;
using portfolio::testing::opened;
using portfolio::testing::padded;
using portfolio::testing::test_key;
using ::testing::ElementsAre;

// The order counts as well as the names, because the tests compare this list with a record's keys
// as a sequence. A member added to the purchase record has to be added here at the same position.
const std::vector<std::string> PURCHASE_MEMBERS = {"id",
                                                   "holding_id",
                                                   "type",
                                                   "sequence",
                                                   "listing_currency",
                                                   "traded_on",
                                                   "settled_on",
                                                   "units_encrypted",
                                                   "unit_price_encrypted",
                                                   "commission_encrypted",
                                                   "reference_encrypted"};

// A sale record begins with the purchase members in the same order and then has seven of its own,
// so a change to PURCHASE_MEMBERS also changes what is expected of sales.
std::vector<std::string> sale_members() {
    std::vector<std::string> members = PURCHASE_MEMBERS;
    for (const char* member :
         {"withheld_encrypted", "execution_currency", "execution_rate_encrypted", "extra_fee_currency",
          "extra_fee_encrypted", "extra_fee_rate_encrypted", "tax_snapshot_encrypted"}) {
        members.emplace_back(member);
    }
    return members;
}

// A failed preparation is recorded as a test failure, and an empty PreparedImport is returned so
// that the error is never dereferenced as a value. The caller runs on and may then fail a second
// time for the same cause.
PreparedImport prepared(const ImportProposal& proposal, ImportChoices& choices,
                        const DecryptedContext& context = account_context()) {
    auto result = prepare_import(proposal, context, choices);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
    return result ? std::move(*result) : PreparedImport{};
}

// Passes the same account for both account arguments, so the account check cannot be what refuses.
// The test for a foreign account calls build_import_commit directly.
Result<ImportCommit, std::string> commit_of(const PreparedImport& prepared) {
    return build_import_commit(test_key(), ACCOUNT, ACCOUNT, prepared);
}

TEST(ImportCommit, WritesEveryNewRecordOnceWithItsFieldsEncryptedAtTheirPaths) {
    // Both positions name the same new listing, but p2 is moved to broker b1 below. That makes one
    // proposal cover a shared instrument, a new broker and a broker already stored.
    ImportProposal proposal = proposal_of({new_position("p1", "NEW"), new_position("p2", "NEW")}, {});
    proposal.brokers[1].account_name = "Joint";
    proposal.brokers[1].entity_country = "IE";
    proposal.positions[1].broker_ref = "b1";
    ImportTransaction purchase = buy("t1", "p1", "2024-03-01", "10", "12.5");
    purchase.reference = "Order 7";
    ImportTransaction sale = sell("t2", "p1", "2024-04-01", "4", "13");
    sale.settled_on = "2024-04-03";
    sale.withheld = "0.5";
    proposal.transactions = {purchase, sale, buy("t3", "p2")};
    ImportChoices choices;
    const PreparedImport ready = prepared(proposal, choices);
    auto commit = commit_of(ready);
    ASSERT_TRUE(commit.has_value()) << commit.error();

    const PreparedPosition& first = position_of(ready, "p1");
    const std::string broker_id = first.broker->id;
    ASSERT_EQ(commit->brokers.size(), 1u);
    const json::Value& broker = commit->brokers[0];
    EXPECT_THAT(keys_of(broker),
                ElementsAre("id", "display_name_encrypted", "account_name_encrypted", "account_label_encrypted",
                            "legal_entity", "entity_country", "base_currency"));
    // A field opens under the path it was sealed with, and that path holds the record's id and the
    // field's name. Decrypting here therefore checks the path together with the text.
    EXPECT_EQ(opened(at(broker, "display_name_encrypted"), "brokers/" + broker_id + "/display_name"), "New broker");
    EXPECT_EQ(opened(at(broker, "account_name_encrypted"), "brokers/" + broker_id + "/account_name"), "Joint");
    // Optional broker fields that were not given are still present as null, which keeps the list
    // of keys the same for every new broker.
    EXPECT_TRUE(at(broker, "account_label_encrypted").is_null());
    EXPECT_TRUE(at(broker, "legal_entity").is_null());
    EXPECT_EQ(at(broker, "entity_country"), json::Value("IE"));

    ASSERT_EQ(commit->groups.size(), 1u);
    EXPECT_EQ(opened(at(commit->groups[0], "name_encrypted"), "portfolio/groups/" + first.group->id + "/name"),
              "Growth");

    ASSERT_EQ(commit->instruments.size(), 1u) << "both positions share the new listing";
    const json::Value& instrument = commit->instruments[0];
    EXPECT_THAT(keys_of(instrument),
                ElementsAre("id", "ticker", "exchange", "currency", "asset_type", "isin", "issuer_country",
                            "income_country", "name_encrypted", "preferred_price"));
    EXPECT_EQ(opened(at(instrument, "name_encrypted"), "portfolio/instruments/" + first.instrument->id + "/name"),
              "New share");
    // The income country of a new instrument travels inside its own record, so no separate country
    // update may appear for it.
    EXPECT_EQ(at(instrument, "income_country"), json::Value("DE"));
    EXPECT_TRUE(at(instrument, "isin").is_null());
    EXPECT_TRUE(commit->instrument_countries.empty());

    ASSERT_EQ(commit->holdings.size(), 2u);
    EXPECT_THAT(keys_of(commit->holdings[0]), ElementsAre("id", "broker_id", "group_id", "instrument_id"));
    // The second holding points at the stored broker's id, which is why only one broker record was
    // written above for two positions.
    EXPECT_EQ(at(commit->holdings[1], "broker_id"), json::Value(std::string(BROKER_ID)));

    ASSERT_EQ(commit->trades.size(), 3u);
    const json::Value& bought = commit->trades[0];
    // The id in a trade's path comes from the trade record itself, and the path segment differs by
    // kind: purchases here, sales below.
    const std::string buy_prefix = "portfolio/purchases/" + *at(bought, "id").as_string() + "/";
    EXPECT_EQ(keys_of(bought), PURCHASE_MEMBERS);
    // Amounts come back with their padding, while the reference two lines on comes back exactly as
    // typed.
    EXPECT_EQ(opened(at(bought, "units_encrypted"), buy_prefix + "units"), padded("10"));
    EXPECT_EQ(opened(at(bought, "unit_price_encrypted"), buy_prefix + "unit_price"), padded("12.5"));
    EXPECT_EQ(opened(at(bought, "reference_encrypted"), buy_prefix + "reference"), "Order 7");
    EXPECT_TRUE(at(bought, "settled_on").is_null());
    EXPECT_EQ(at(bought, "sequence"), json::Value(1)) << "alone on its day, it takes number 1";

    const json::Value& sold = commit->trades[1];
    const std::string sale_prefix = "portfolio/sales/" + *at(sold, "id").as_string() + "/";
    EXPECT_EQ(keys_of(sold), sale_members());
    EXPECT_EQ(at(sold, "type"), json::Value("sell"));
    EXPECT_EQ(at(sold, "settled_on"), json::Value("2024-04-03"));
    EXPECT_TRUE(at(sold, "reference_encrypted").is_null());
    EXPECT_EQ(opened(at(sold, "withheld_encrypted"), sale_prefix + "withheld"), padded("0.5"));
    // The record states an execution currency and a rate of 1 even for a sale in the listing
    // currency. A missing extra fee is different: its three members are present and null.
    EXPECT_EQ(at(sold, "execution_currency"), json::Value("EUR"));
    EXPECT_EQ(opened(at(sold, "execution_rate_encrypted"), sale_prefix + "execution_rate"), padded("1"));
    for (const char* member : {"extra_fee_currency", "extra_fee_encrypted", "extra_fee_rate_encrypted"}) {
        EXPECT_TRUE(at(sold, member).is_null()) << member;
    }
    const portfolio::Trade& sale_trade = *first.transactions[1].trade;
    // The tax snapshot is sealed under the short path segment "tax", although the member is called
    // tax_snapshot_encrypted, and its JSON is not padded.
    EXPECT_EQ(opened(at(sold, "tax_snapshot_encrypted"), sale_prefix + "tax"), sale_trade.tax_snapshot->write_json());
}

TEST(ImportCommit, SaleWithExtraFeeAndExistingRecords) {
    DecryptedContext context = account_context();
    // The stored instrument loses its income country so that the proposal's "IE" fills a gap. That
    // yields an update with just the id and the country, and no new instrument record.
    context.instruments[0].extras.edit().income_country.reset();
    ImportPosition position = existing_position("p1");
    position.income_country = "IE";
    ImportTransaction sale = sell("t1", "p1");
    sale.execution_currency = "USD";
    sale.execution_rate = "0.9";
    sale.extra_fee_currency = "GBP";
    sale.extra_fee = "2";
    sale.extra_fee_rate = "1.15";
    ImportChoices choices;
    const PreparedImport ready = prepared(proposal_of({position}, {sale}), choices, context);
    auto commit = commit_of(ready);
    ASSERT_TRUE(commit.has_value()) << commit.error();

    EXPECT_TRUE(commit->brokers.empty() && commit->groups.empty() && commit->instruments.empty() &&
                commit->holdings.empty());
    ASSERT_EQ(commit->instrument_countries.size(), 1u);
    EXPECT_THAT(keys_of(commit->instrument_countries[0]), ElementsAre("id", "income_country"));
    EXPECT_EQ(at(commit->instrument_countries[0], "income_country"), json::Value("IE"));
    // at(0) throws when no trade was written, so an empty list fails the test instead of being
    // read out of bounds.
    const json::Value& sold = commit->trades.at(0);
    const std::string prefix = "portfolio/sales/" + *at(sold, "id").as_string() + "/";
    EXPECT_EQ(at(sold, "holding_id"), json::Value(std::string(HOLDING_ID)));
    EXPECT_EQ(at(sold, "execution_currency"), json::Value("USD"));
    EXPECT_EQ(at(sold, "extra_fee_currency"), json::Value("GBP"));
    EXPECT_EQ(opened(at(sold, "extra_fee_encrypted"), prefix + "extra_fee"), padded("2"));
    EXPECT_EQ(opened(at(sold, "extra_fee_rate_encrypted"), prefix + "extra_fee_rate"), padded("1.15"));
}

TEST(ImportCommit, RefusesWhatCannotBeCommitted) {
    ImportChoices choices;
    const PreparedImport ready = prepared(proposal_of({new_position("p1", "NEW")}, {buy("t1", "p1")}), choices);

    // The import was prepared for ACCOUNT, so committing it under ACCOUNT + 1 must be refused
    // before anything is built from it.
    auto other = build_import_commit(test_key(), ACCOUNT, ACCOUNT + 1, ready);
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error(), OTHER_ACCOUNT_MESSAGE);

    PreparedImport excluded = ready;
    excluded.positions[0].excluded = true;
    PreparedImport skipped = ready;
    skipped.positions[0].transactions[0].skipped = true;
    PreparedImport blocked = ready;
    blocked.positions[0].issues.emplace_back("Blocked.");
    // Each copy loses its only transaction in a different way: the position is excluded, the
    // transaction is skipped, or the position has an issue. The three must end in the same
    // message.
    for (const PreparedImport* nothing : {&excluded, &skipped, &blocked}) {
        auto commit = commit_of(*nothing);
        ASSERT_FALSE(commit.has_value());
        EXPECT_EQ(commit.error(), NOTHING_TO_IMPORT_MESSAGE);
    }

    ImportChoices sale_choices;
    PreparedImport untaxed = prepared(proposal_of({existing_position("p1")}, {sell("t1", "p1")}), sale_choices);
    // The snapshot is removed after preparation, so the commit step has to notice by itself that a
    // sale has no tax result.
    untaxed.positions[0].transactions[0].trade->tax_snapshot = std::nullopt;
    auto commit = commit_of(untaxed);
    ASSERT_FALSE(commit.has_value());
    EXPECT_EQ(commit.error(), MISSING_SALE_TAX_MESSAGE);

    // A prepared import that breaks the preparation's promise is refused,
    // not read past.
    PreparedImport unresolved = ready;
    // Only the refusal is checked here, not its message, so the wording may change freely.
    unresolved.positions[0].holding.reset();
    EXPECT_FALSE(commit_of(unresolved).has_value());
}

TEST(ImportCommit, PadsAmountTextsOnly) {
    auto opened_text = [](bool pad, const std::string& text) {
        // The field is sealed and opened under the same path "p", so what comes back shows exactly
        // which text was encrypted.
        auto field = encrypt_commit_field(test_key(), ACCOUNT, "p", text, pad);
        return field ? opened(json::Value(*field), "p") : "<failed>";
    };
    // One character over the padded width of 40: the text must stay whole and gain no blanks. "10"
    // gets 38 blanks to reach 40.
    const std::string long_text(41, '7');
    EXPECT_EQ(opened_text(true, "10"), "10" + std::string(38, ' '));
    EXPECT_EQ(opened_text(true, long_text), long_text);
    EXPECT_EQ(opened_text(false, "Order 7"), "Order 7");
}

}  // namespace
}  // namespace norvex::imports
