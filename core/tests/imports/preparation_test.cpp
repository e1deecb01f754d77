/*
 * Runs import proposals through `prepare_import` against a decrypted account and checks which
 * records, issues, notes and counts come out. A run takes the proposal, the account context and
 * the user's choices, and it writes the ids of new records back into those choices, so a later run
 * with the same choices gives the same records. Problems with one position are reported as issues
 * on that position, while an unusable context or an invalid choice fails the whole call. The tests
 * build their input from shared fixtures and change one part at a time, so an expected message can
 * be traced to that part.
 */
#include "imports/preparation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/import_fixtures.h"

namespace norvex::imports {
namespace {

using namespace testing;
using portfolio::TradeType;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records a test failure on error and returns an empty import, so the test goes on despite the
// name. An `ASSERT_` macro could not be used here, because it returns without a value. `choices`
// is taken by mutable reference since preparation stores new ids in it.
PreparedImport prepared_or_die(const ImportProposal& proposal, ImportChoices& choices,
                               const DecryptedContext& context = account_context()) {
    auto prepared = prepare_import(proposal, context, choices);
    EXPECT_TRUE(prepared.has_value()) << (prepared ? "" : prepared.error());
    return prepared ? std::move(*prepared) : PreparedImport{};
}

TEST(ImportPreparation, RequiresACompleteUnscopedFullContext) {
    const ImportProposal proposal = proposal_of({existing_position("p1")}, {buy("t1", "p1")});
    // Each entry breaks a single condition: the level of detail, either scope field, the history
    // or the page being complete. One of them is enough to refuse the import.
    const std::vector<std::function<void(DecryptedContext&)>> spoilers = {
        [](DecryptedContext& c) { c.detail = "reference"; },
        [](DecryptedContext& c) { c.scope.broker_id = std::string(BROKER_ID); },
        [](DecryptedContext& c) { c.scope.holding_id = std::string(HOLDING_ID); },
        [](DecryptedContext& c) { c.history_complete = false; },
        [](DecryptedContext& c) { c.complete = false; },
    };
    for (const auto& spoil : spoilers) {
        // Starts from an untouched context, so that changes from earlier entries do not add up and
        // hide which condition was refused.
        DecryptedContext context = account_context();
        spoil(context);
        ImportChoices choices;
        auto prepared = prepare_import(proposal, context, choices);
        // Stops the test here on an unexpected success, since the next line reads an error that
        // would not exist.
        ASSERT_FALSE(prepared.has_value());
        EXPECT_EQ(prepared.error(), FULL_CONTEXT_REQUIRED_MESSAGE);
    }
}

TEST(ImportPreparation, NewRecordsKeepTheirIdsAcrossReruns) {
    // Two new positions with different tickers share one proposed broker and group. The sale `t2`
    // belongs to `p1`, so that position gets two transactions and `p2` gets one.
    const ImportProposal proposal =
        proposal_of({new_position("p1", "NEW"), new_position("p2", "OTHER")},
                    {buy("t1", "p1"), sell("t2", "p1", "2024-04-01", "2"), buy("t3", "p2")});
    ImportChoices choices;
    const PreparedImport first = prepared_or_die(proposal, choices);

    const PreparedPosition& position = position_of(first, "p1");
    EXPECT_THAT(position.issues, IsEmpty());
    EXPECT_TRUE(position.creates_broker && position.creates_group && position.creates_instrument &&
                position.creates_holding);
    EXPECT_EQ(position.broker->display_name, "New broker");
    EXPECT_EQ(position.instrument->extras->income_country, "DE");
    // The holding must refer to the group created in the same run, so the new id has to be used
    // consistently across the prepared records.
    EXPECT_EQ(position.holding->group_id, position.group->id);
    ASSERT_EQ(position.transactions.size(), 2u);
    EXPECT_TRUE(position.transactions[1].trade->tax_snapshot) << "an imported sale carries its tax";
    EXPECT_EQ(first.new_broker_count, 1u) << "two positions share the new broker";
    EXPECT_EQ(first.new_group_count, 1u);
    EXPECT_EQ(first.new_instrument_count, 2u);
    EXPECT_EQ(first.new_holding_count, 2u);
    EXPECT_EQ(first.importable_transaction_count, 3u);
    EXPECT_EQ(choices.ids.size(), 9u);  // one broker and group, two instruments and holdings, three trades
    // 36 characters is the length of a UUID in text form: 32 hexadecimal digits and 4 hyphens.
    for (const auto& [key, id] : choices.ids) EXPECT_EQ(id.size(), 36u) << key;

    // The copy already holds the ids from the first run. Equality afterwards proves that the
    // second run used them and added none; new ids would change both the choices and the prepared
    // records.
    ImportChoices again = choices;
    const PreparedImport second = prepared_or_die(proposal, again);
    EXPECT_EQ(again, choices);
    EXPECT_EQ(second, first);
}

TEST(ImportPreparation, FailsWholeForWhatNoPositionCanCarry) {
    // A stored id is found under a kind, a slash and a ref. This malformed one belongs to the case
    // with a new position, where a broker has to be created.
    ImportChoices bad_id;
    bad_id.ids["broker/nb"] = "not-an-id";
    ImportChoices bad_country;
    // Two letters alone are not enough: "XX" has the right shape but is refused as a country.
    bad_country.positions["p1"].income_country = std::optional<std::string>("XX");
    ImportProposal orphan = proposal_of({existing_position("p1")}, {buy("t1", "p1")});
    orphan.positions[0].broker_ref = "gone";

    struct Case {
        ImportProposal proposal;
        ImportChoices choices;
        std::string message;
    };
    std::vector<Case> cases = {
        {proposal_of({new_position("p1", "NEW")}, {buy("t1", "p1")}), bad_id, "Invalid import record identifier."},
        {proposal_of({existing_position("p1")}, {buy("t1", "p1")}), bad_country,
         "Provide a valid two-letter source country code."},
    };
    // The loop variable is not const because `prepare_import` needs choices it can write to.
    for (Case& c : cases) {
        auto prepared = prepare_import(c.proposal, account_context(), c.choices);
        ASSERT_FALSE(prepared.has_value()) << c.message;
        EXPECT_EQ(prepared.error(), c.message);
    }
}

TEST(ImportPreparation, ChecksEveryRow) {
    // Takes the row by value, so the change affects just this copy and the result can be placed
    // directly in the table.
    auto with = [](ImportTransaction transaction, const std::function<void(ImportTransaction&)>& change) {
        change(transaction);
        return transaction;
    };
    // An empty `issues` list means that the row must be accepted and turned into a trade.
    struct Case {
        std::string name;
        ImportTransaction row;
        std::vector<std::string> issues;
    };
    // The rows sit close to the limits of each rule. One day ahead in UTC is still accepted and
    // two days are not. A price of 0 is allowed for a purchase but not for a sale. For trades in
    // the listing currency a rate of "1.00" passes and "1.01" fails, so the rate is compared by
    // value and not by its text.
    const std::vector<Case> cases = {
        {"tomorrow in UTC", buy("t", "p1", utc_date_in(1)), {}},
        {"two days ahead", buy("t", "p1", utc_date_in(2)), {"Future transactions cannot be imported."}},
        {"one-digit month", buy("t", "p1", "2024-3-01"), {"Check the transaction date."}},
        {"year 0024", buy("t", "p1", "0024-03-01"), {"Check the transaction date."}},
        {"settled before traded",
         with(buy("t", "p1"), [](auto& r) { r.settled_on = "2024-02-28"; }),
         {"Check the settlement date."}},
        {"purchase at price 0", buy("t", "p1", "2024-03-01", "5", "0"), {}},
        {"sale at price 0",
         sell("t", "p1", "2024-04-01", "5", "0"),
         {"Provide valid quantity, price and commission amounts."}},
        {"no commission",
         with(buy("t", "p1"), [](auto& r) { r.commission.reset(); }),
         {"Provide valid quantity, price and commission amounts."}},
        {"purchase in another currency",
         with(buy("t", "p1"),
              [](auto& r) {
                  // A rate is supplied as well, so the refusal comes from the currency itself and
                  // not from a missing rate.
                  r.execution_currency = "USD";
                  r.execution_rate = "0.9";
              }),
         {"Purchase currency must match the listing currency."}},
        {"lower-case currency",
         with(sell("t", "p1"), [](auto& r) { r.execution_currency = "eur"; }),
         {"Check the transaction currency."}},
        {"same-currency rate 1.00", with(sell("t", "p1"), [](auto& r) { r.execution_rate = "1.00"; }), {}},
        {"same-currency rate 1.01",
         with(sell("t", "p1"), [](auto& r) { r.execution_rate = "1.01"; }),
         {"A same-currency statement rate must be one."}},
        {"foreign sale without rate",
         with(sell("t", "p1"), [](auto& r) { r.execution_currency = "USD"; }),
         {"Provide valid statement exchange rates and fees."}},
        {"extra fee without currency",
         with(sell("t", "p1"), [](auto& r) { r.extra_fee = "2"; }),
         {"Specify the extra fee currency."}},
        {"purchase fee currency",
         with(buy("t", "p1"),
              [](auto& r) {
                  // The fee is complete, with amount and currency, and is still refused because a
                  // purchase may not name a separate fee currency.
                  r.extra_fee_currency = "EUR";
                  r.extra_fee = "1";
              }),
         {"Separate purchase fee currencies are not supported."}},
        {"purchase withholding",
         with(buy("t", "p1"), [](auto& r) { r.withheld = "1"; }),
         {"Purchase withholding is not supported by this import."}},
        {"own issue first",
         with(buy("t", "p1", "2024-13-01"), [](auto& r) { r.issues = std::vector<std::string>{"Row unclear."}; }),
         {"Row unclear.", "Check the transaction date."}},
    };
    // Fresh choices for each case keep ids and decisions from carrying over to the next row.
    for (const Case& c : cases) {
        ImportChoices choices;
        const PreparedImport prepared = prepared_or_die(proposal_of({existing_position("p1")}, {c.row}), choices);
        const PreparedTransaction& row = position_of(prepared, "p1").transactions.at(0);
        // Compares the full list in order. In the last case the issue that came with the row
        // stands before the one found by the date check.
        EXPECT_EQ(row.issues, c.issues) << c.name;
        // A trade exists exactly when the row has no issues, so code that reads `trade` must check
        // for it first.
        EXPECT_EQ(row.trade.has_value(), c.issues.empty()) << c.name;
        if (!c.issues.empty()) {
            // One bad row also blocks its position through a summary issue. `Contains` leaves room
            // for further issues on the position.
            EXPECT_THAT(position_of(prepared, "p1").issues,
                        ::testing::Contains("Resolve the transaction errors for this position."))
                << c.name;
        }
    }
}

// A sale in a foreign currency keeps its currency and rate on the trade, while the tax snapshot
// holds the converted withholding.
TEST(ImportPreparation, ForeignSaleKeepsItsCurrencyAndWithheldIsConverted) {
    ImportTransaction sale = sell("t1", "p1", "2024-04-01", "4", "130");
    sale.execution_currency = "USD";
    sale.execution_rate = "0.9";
    sale.withheld = "10";
    ImportChoices choices;
    const PreparedImport prepared = prepared_or_die(proposal_of({existing_position("p1")}, {sale}), choices);
    const PreparedPosition& position = position_of(prepared, "p1");
    ASSERT_THAT(position.issues, IsEmpty());
    const portfolio::Trade& trade = *position.transactions.at(0).trade;
    EXPECT_EQ(trade.execution_currency, format::Currency::USD);
    EXPECT_EQ(trade.execution_rate, "0.9");
    ASSERT_TRUE(trade.tax_snapshot);
    // 10 withheld at a rate of 0.9 gives 9.00, which the snapshot holds as 900 hundredths.
    EXPECT_EQ(trade.tax_snapshot->event.withheld, "900");
    // The 4 units sold are taken from the purchase already recorded on 2024-01-10, so the imported
    // sale is matched against the account's own history.
    EXPECT_EQ(trade.tax_snapshot->event.matches, (std::vector<tax::Acquisition>{{"2024-01-10", "4"}}));
}

// The first row repeats a recorded trade, and the last two repeat each other. `duplicate_state` is
// 0 without a match or after Keep, 2 while a match is undecided and 1 after Skip.
TEST(ImportPreparation, FindsRowsThatRepeatRecordedOrEarlierTrades) {
    // The recorded buy written with trailing zeros still matches.
    ImportTransaction repeat = buy("t1", "p1", "2024-01-10", "10.0", "100.00");
    repeat.commission = "1.50";
    const ImportTransaction twin_a = buy("t2", "p1", "2024-05-01");
    const ImportTransaction twin_b = buy("t3", "p1", "2024-05-01");
    const ImportProposal proposal = proposal_of({existing_position("p1")}, {repeat, twin_a, twin_b});

    ImportChoices undecided;
    PreparedImport prepared = prepared_or_die(proposal, undecided);
    const PreparedPosition& position = position_of(prepared, "p1");
    EXPECT_THAT(position.transactions[0].matches, ElementsAre(std::string(RECORDED_BUY_ID)));
    EXPECT_EQ(position.transactions[0].duplicate_state, 2);
    EXPECT_EQ(position.transactions[1].duplicate_state, 0);
    // Of two equal rows the later one is marked, and it points to the id of the trade prepared for
    // the earlier one. The first twin stays free of matches, so one decision settles the pair.
    EXPECT_THAT(position.transactions[2].matches, ElementsAre(position.transactions[1].trade->id));
    EXPECT_THAT(position.issues, ElementsAre("Decide whether the matching transactions should be imported."));

    // Copies the choices after the first run, so the ids stored there are kept and just the two
    // decisions are new.
    ImportChoices decided = undecided;
    decided.duplicates["t1"] = DuplicateDecision::Skip;
    decided.duplicates["t3"] = DuplicateDecision::Keep;
    // Overwrites the earlier result, so the checks below look the position up again and do not use
    // the old reference.
    prepared = prepared_or_die(proposal, decided);
    const PreparedPosition& resolved = position_of(prepared, "p1");
    EXPECT_THAT(resolved.issues, IsEmpty());
    EXPECT_TRUE(resolved.transactions[0].skipped);
    EXPECT_EQ(resolved.transactions[0].duplicate_state, 1);
    EXPECT_EQ(resolved.transactions[2].duplicate_state, 0);
    // Counts `t2` and `t3`; the skipped `t1` is left out although it stays in the position's list.
    EXPECT_EQ(prepared.importable_transaction_count, 2u);
    // Same-day purchases without numbers take the lowest free ones.
    EXPECT_EQ(resolved.transactions[1].trade->sequence, 1);
    EXPECT_EQ(resolved.transactions[2].trade->sequence, 2);
}

TEST(ImportPreparation, OrdersSameDayTrades) {
    // A purchase on the recorded trade's day; units differ per row so that
    // no row repeats another.
    const auto numbered_buy = [](const char* ref, std::int64_t sequence, const char* units) {
        ImportTransaction row = buy(ref, "p1", "2024-01-10", units);
        row.sequence = sequence;
        return row;
    };
    // The same account, but with number 1 on its recorded purchase of 2024-01-10. It serves as the
    // context where that number is taken.
    DecryptedContext numbered = account_context();
    numbered.holdings[0].trades.edit(0).sequence = 1;
    // Both sales use the ref `t2`, which works because they never appear in the same proposal.
    // They differ in their number alone: 1 collides with the numbered recorded purchase and 2
    // follows it.
    ImportTransaction numbered_sale = sell("t2", "p1", "2024-01-10", "2");
    numbered_sale.sequence = 1;
    ImportTransaction second_sale = sell("t2", "p1", "2024-01-10", "2");
    second_sale.sequence = 2;

    struct Case {
        std::string name;
        DecryptedContext context;
        std::vector<ImportTransaction> rows;
        std::vector<std::string> issues;
    };
    // A day with purchases and sales needs a number on both sides. `second_sale` has one, yet it
    // is stopped beside the unnumbered recorded purchase and passes beside the numbered one.
    // Numbers must also be distinct, whether the other holder is a recorded trade or another row
    // of the proposal.
    const std::vector<Case> cases = {
        {"buy and sell without numbers",
         account_context(),
         {buy("t1", "p1", "2024-06-03"), sell("t2", "p1", "2024-06-03", "2")},
         {"Confirm the order of purchases and sales on the same day."}},
        {"sale beside an unnumbered recorded buy",
         account_context(),
         {second_sale},
         {"Confirm the order of purchases and sales on the same day."}},
        {"number already taken",
         numbered,
         {numbered_sale},
         {"Transaction sequence numbers must be distinct within a position and date."}},
        {"number given twice",
         account_context(),
         {numbered_buy("t1", 5, "6"), numbered_buy("t3", 5, "7")},
         {"Transaction sequence numbers must be distinct within a position and date."}},
        {"numbered", numbered, {second_sale}, {}},
    };
    for (const Case& c : cases) {
        ImportChoices choices;
        const PreparedImport prepared =
            prepared_or_die(proposal_of({existing_position("p1")}, c.rows), choices, c.context);
        EXPECT_EQ(position_of(prepared, "p1").issues, c.issues) << c.name;
    }

    // Free numbers start after those the recorded trades of the day hold.
    ImportChoices choices;
    // The recorded purchase holds 1, so the rows get 2 and 3 in proposal order. Apart from their
    // refs the two rows are alike, so the checks look at the numbers and not at the issues.
    const PreparedImport prepared = prepared_or_die(
        proposal_of({existing_position("p1")}, {buy("t1", "p1", "2024-01-10"), buy("t2", "p1", "2024-01-10")}), choices,
        numbered);
    const PreparedPosition& position = position_of(prepared, "p1");
    EXPECT_EQ(position.transactions[0].trade->sequence, 2);
    EXPECT_EQ(position.transactions[1].trade->sequence, 3);

    // Numbers the proposal gives are skipped too: 1 is recorded, 3 proposed.
    ImportChoices gap_choices;
    // The first row gets 2, the second keeps its given 3, and the third has to skip that and gets
    // 4. The units differ, so no row counts as a repeat and the position is free of issues.
    const PreparedImport gaps = prepared_or_die(
        proposal_of({existing_position("p1")}, {buy("t1", "p1", "2024-01-10", "1"), numbered_buy("t2", 3, "3"),
                                                buy("t3", "p1", "2024-01-10", "2")}),
        gap_choices, numbered);
    const PreparedPosition& gapped = position_of(gaps, "p1");
    EXPECT_THAT(gapped.issues, IsEmpty());
    EXPECT_EQ(gapped.transactions[0].trade->sequence, 2);
    EXPECT_EQ(gapped.transactions[1].trade->sequence, 3);
    EXPECT_EQ(gapped.transactions[2].trade->sequence, 4);
}

TEST(ImportPreparation, ReplaysTheLedgerWithImportedTrades) {
    ImportChoices oversold_choices;
    const PreparedImport oversold = prepared_or_die(
        proposal_of({existing_position("p1")}, {sell("t1", "p1", "2024-04-01", "11")}), oversold_choices);
    EXPECT_THAT(position_of(oversold, "p1").issues, ElementsAre(std::string(INCONSISTENT_HISTORY_MESSAGE)));
    EXPECT_EQ(oversold.importable_transaction_count, 0u);
    EXPECT_EQ(oversold.blocked_position_count, 1u);

    // No tax rate is set, so both imported sales need review: one note.
    ImportChoices choices;
    const PreparedImport sold =
        prepared_or_die(proposal_of({existing_position("p1")},
                                    {sell("t1", "p1", "2024-04-01", "2"), sell("t2", "p1", "2024-04-02", "2")}),
                        choices);
    const PreparedPosition& position = position_of(sold, "p1");
    EXPECT_THAT(position.issues, IsEmpty());
    EXPECT_THAT(position.tax_notes, ElementsAre("Imported sale tax requires review."));
    ASSERT_TRUE(position.ledger);
    // 10 recorded units less the two imported sales of 2 leave 6, which shows that the ledger
    // covers recorded and imported trades together.
    EXPECT_EQ(position.ledger->summary.units, "6");

    // A purchase imported before a recorded sale with a saved calculation
    // changes what that sale used up.
    DecryptedContext with_sale = account_context();
    ImportChoices first_choices;
    // The first run is used just to build a sale that carries a tax snapshot. Adding its trade to
    // the holding makes it look like one saved by an earlier import.
    PreparedImport recorded =
        prepared_or_die(proposal_of({existing_position("p1")}, {sell("t9", "p1", "2024-04-01", "2")}), first_choices);
    with_sale.holdings[0].trades.push_back(*position_of(recorded, "p1").transactions[0].trade);
    ImportChoices later;
    // The new purchase is dated before both the recorded purchase and the saved sale, so the saved
    // calculation no longer fits the history. The result is a note on the position.
    const PreparedImport earlier =
        prepared_or_die(proposal_of({existing_position("p1")}, {buy("t1", "p1", "2023-12-01", "3")}), later, with_sale);
    EXPECT_THAT(position_of(earlier, "p1").tax_notes,
                ElementsAre("Earlier imports affect a saved sale calculation. Review its tax calculation after "
                            "importing."));
}

TEST(ImportPreparation, ResolvesPositionsAgainstTheAccount) {
    ImportProposal proposal = proposal_of({}, {});
    // The name is present, so the lower-case "eur" is what makes this broker unusable. Currency
    // codes are not corrected to upper case.
    proposal.brokers.push_back(import_broker("lc", std::nullopt, "Lower", "eur"));
    proposal.brokers.push_back(import_broker("nn", std::nullopt));

    ImportPosition lower = new_position("lower", "L1");
    lower.broker_ref = "lc";
    ImportPosition nameless = new_position("nameless", "N1");
    nameless.broker_ref = "nn";
    // The two positions propose the same listing with different ISINs and under different brokers.
    // They still share one instrument, so both are marked, not just the later one.
    ImportPosition isin_a = new_position("isin-a", "TWIN");
    isin_a.instrument->isin = "DE0000000002";
    ImportPosition isin_b = new_position("isin-b", "TWIN");
    isin_b.instrument->isin = "DE0000000003";
    isin_b.broker_ref = "b1";
    // The spaces around the ticker are deliberate: the text must be tidied before it is compared,
    // or the account's instrument would not be found and a second one would be created.
    ImportPosition listed = new_position("listed", " abc ");
    listed.broker_ref = "b1";
    listed.instrument->isin = "DE0000000009";
    ImportPosition bad_listing = new_position("bad-listing", "-X");
    proposal.positions = {lower, nameless, isin_a, isin_b, listed, bad_listing};

    ImportChoices choices;
    const PreparedImport prepared = prepared_or_die(proposal, choices);
    const std::string broker_needs = "Provide a broker name and base currency or select an existing broker.";
    EXPECT_THAT(position_of(prepared, "lower").issues, ElementsAre(broker_needs));
    EXPECT_THAT(position_of(prepared, "nameless").issues, ElementsAre(broker_needs));
    EXPECT_THAT(position_of(prepared, "nameless").transactions, IsEmpty());
    for (std::string_view ref : {"isin-a", "isin-b"}) {
        EXPECT_THAT(position_of(prepared, ref).issues, ElementsAre("The ISIN conflicts with another proposed listing."))
            << ref;
    }
    // The conflict does not split the listing: both positions refer to the same prepared
    // instrument.
    EXPECT_EQ(position_of(prepared, "isin-a").instrument->id, position_of(prepared, "isin-b").instrument->id);

    const PreparedPosition& existing = position_of(prepared, "listed");
    EXPECT_FALSE(existing.creates_instrument);
    EXPECT_EQ(existing.instrument->id, INSTRUMENT_ID);
    // Once the listing and the broker are known, the existing holding is found too, although the
    // position was proposed as new.
    EXPECT_EQ(existing.holding->id, HOLDING_ID);
    EXPECT_EQ(existing.group->id, GROUP_ID) << "an existing holding keeps its group";
    EXPECT_THAT(existing.issues, ElementsAre("The ISIN conflicts with the existing listing."));
    EXPECT_THAT(position_of(prepared, "bad-listing").issues,
                ElementsAre("Provide a valid ticker, exchange, currency and asset type."));
}

TEST(ImportPreparation, ChoicesOverrideTheProposal) {
    const ImportProposal proposal =
        proposal_of({existing_position("p1"), new_position("p2", "NEW")}, {buy("t1", "p1"), buy("t2", "p2")});
    ImportChoices choices;
    choices.positions["p1"].group_id = std::optional<std::string>();  // chosen: no group
    choices.positions["p2"].exclude = true;
    const PreparedImport prepared = prepared_or_die(proposal, choices);
    // Choosing no group is a real choice, different from leaving the field unset. For an existing
    // holding it would change the group, so it is refused.
    EXPECT_THAT(position_of(prepared, "p1").issues, ElementsAre("An existing position keeps its current group."));
    const PreparedPosition& excluded = position_of(prepared, "p2");
    EXPECT_TRUE(excluded.excluded);
    // An excluded position still shows its rows, so the user can see what is left out.
    EXPECT_EQ(excluded.transactions.size(), 1u);
    // The two counts do not overlap: `p2` is counted as excluded, and the one blocked position is
    // `p1`.
    EXPECT_EQ(prepared.excluded_position_count, 1u);
    EXPECT_EQ(prepared.blocked_position_count, 1u);
    EXPECT_EQ(prepared.new_broker_count, 0u) << "an excluded position creates nothing";
}

TEST(ImportPreparation, ChosenRecordsReplaceTheProposedOnes) {
    const ImportProposal proposal = proposal_of({new_position("p1", "NEW")}, {buy("t1", "p1")});
    ImportChoices choices;
    choices.positions["p1"].broker_id = std::string(BROKER_ID);
    // The chosen holding also settles the instrument and the group, so the new ones in the
    // proposal are not created.
    choices.positions["p1"].holding_id = std::string(HOLDING_ID);
    const PreparedImport prepared = prepared_or_die(proposal, choices);
    const PreparedPosition& position = position_of(prepared, "p1");
    EXPECT_THAT(position.issues, IsEmpty());
    EXPECT_EQ(position.instrument->id, INSTRUMENT_ID) << "the chosen holding's instrument";
    EXPECT_EQ(position.holding->id, HOLDING_ID);
    EXPECT_FALSE(position.creates_broker || position.creates_group || position.creates_instrument ||
                 position.creates_holding);

    // The id is well formed but belongs to no instrument of the account. The broker and holding
    // choices are still set, and the unknown instrument is reported all the same.
    choices.positions["p1"].instrument_id = "77777777-7777-4777-8777-777777777777";
    const PreparedImport unknown = prepared_or_die(proposal, choices);
    EXPECT_THAT(position_of(unknown, "p1").issues, ElementsAre("Select an instrument from this account."));
}

TEST(ImportPreparation, BlocksPositionsThatShareAHoldingOrAnUnprocessedEvent) {
    // Both positions lead to the same existing holding. Each of them is blocked, since neither may
    // be imported alone.
    ImportProposal proposal =
        proposal_of({existing_position("p1"), existing_position("p2")}, {buy("t1", "p1"), buy("t2", "p2")});
    ImportChoices choices;
    PreparedImport prepared = prepared_or_die(proposal, choices);
    // Runs again with the choices that the first run may have filled in; the block must hold on a
    // rerun as well.
    prepared = prepared_or_die(proposal, choices);
    for (std::string_view ref : {"p1", "p2"}) {
        EXPECT_THAT(position_of(prepared, ref).issues, ElementsAre(std::string(COMBINE_POSITIONS_MESSAGE))) << ref;
    }

    proposal = proposal_of({existing_position("p1"), new_position("p2", "NEW")}, {buy("t1", "p1"), buy("t2", "p2")});
    // The event names no position and is marked as affecting holdings, so it cannot be tied to one
    // of them and blocks both. Its own reason becomes the issue text.
    proposal.unprocessed.push_back(ImportUnprocessed{"9", std::nullopt, "split", "A split was not imported.", true});
    prepared = prepared_or_die(proposal, choices);
    for (std::string_view ref : {"p1", "p2"}) {
        EXPECT_THAT(position_of(prepared, ref).issues, ElementsAre("A split was not imported.")) << ref;
    }
    // The unprocessed rows are also handed on unchanged, apart from the issues they cause.
    EXPECT_EQ(prepared.unprocessed, proposal.unprocessed);
}

TEST(ImportPreparation, GivesAnExistingSecurityTheProposedSourceCountry) {
    DecryptedContext context = account_context();
    // Clears the country in this test's copy of the account, so the existing instrument lacks a
    // value that securities must have.
    context.instruments[0].extras.edit().income_country.reset();
    ImportPosition position = existing_position("p1");
    ImportChoices choices;
    const PreparedImport missing = prepared_or_die(proposal_of({position}, {buy("t1", "p1")}), choices, context);
    EXPECT_THAT(position_of(missing, "p1").issues, ElementsAre("A source country is required for securities."));

    position.income_country = "IE";
    const PreparedImport given = prepared_or_die(proposal_of({position}, {buy("t1", "p1")}), choices, context);
    const PreparedPosition& prepared = position_of(given, "p1");
    EXPECT_THAT(prepared.issues, IsEmpty());
    // The flag tells that the country on the prepared instrument came from the proposal and not
    // from the account.
    EXPECT_TRUE(prepared.source_country_proposed);
    EXPECT_EQ(prepared.instrument->extras->income_country, "IE");

    // Leaves out the changed context, so the instrument has its country again. The proposal may
    // fill a gap but may not replace a value that is already there.
    const PreparedImport kept = prepared_or_die(proposal_of({position}, {buy("t1", "p1")}), choices);
    EXPECT_THAT(position_of(kept, "p1").issues,
                ElementsAre("An existing instrument keeps its current source country."));
}

}  // namespace
}  // namespace norvex::imports
