/*
 * Checks the encoders that turn portfolio edits into JSON request bodies, for groups, brokers,
 * trades, dividends and holdings. Fixture builders return a valid record, a test changes a few
 * fields, and the encoder answers with either a body or an error text. Successful bodies are
 * checked by their key order, their plain values, and by opening encrypted fields under the path
 * they were sealed for. The table tests pin which message wins when a record has several faults,
 * so reordering checks in an encoder can fail them. The current day is passed in as a constant,
 * which keeps the date cases independent of the clock.
 */
#include "portfolio/payloads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.h"
#include "support/payload_test_support.h"

namespace norvex::portfolio {
namespace {

using namespace testing;
using Keys = std::vector<std::string>;

// Folds both outcomes into one string so that a table row can expect success or a particular
// message in the same column. The angle brackets keep the success marker apart from real error
// texts.
std::string message_of(const Payload& payload) { return payload ? "<ok>" : payload.error(); }

// Counts pieces, not bytes. "é" takes two bytes in UTF-8, so repeat("é", 100) is 100 characters
// but 200 bytes, which is how the length tests tell a character limit from a byte limit.
std::string repeat(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// ---- groups ----------------------------------------------------------------

TEST(GroupPayload, KeysAndTrimmedEncryptedName) {
    // With no revision the body has no "revision" key at all, rather than a null one. The spaces
    // around the name must be gone before it is encrypted.
    auto created = encode_group_payload(test_key(), ACCOUNT, "g1", std::nullopt, "  Retirement ");
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(keys_of(*created), (Keys{"account_id", "name_encrypted"}));
    EXPECT_EQ(at(*created, "account_id"), json::Value(ACCOUNT));
    // The path holds both the group id and the field name, so this fails if the encoder seals the
    // name for another group or field, even when the text is right.
    EXPECT_EQ(opened(at(*created, "name_encrypted"), "portfolio/groups/g1/name"), "Retirement");

    // A given revision adds its key between the other two. The key lists are compared as ordered
    // vectors, so moving a key breaks the test as well as dropping one.
    auto renamed = encode_group_payload(test_key(), ACCOUNT, "g1", 7, "Other");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(keys_of(*renamed), (Keys{"account_id", "revision", "name_encrypted"}));
    EXPECT_EQ(at(*renamed, "revision"), json::Value(7u));
}

// The accepted length is 1 to 100 characters after trimming. Both ends of the range share one
// message.
TEST(GroupPayload, NameLengthCountsCharacters) {
    // A space and a tab trim to nothing, so this counts as a missing name.
    EXPECT_EQ(message_of(encode_group_payload(test_key(), ACCOUNT, "g", {}, " \t ")), "Enter a group name.");
    EXPECT_EQ(message_of(encode_group_payload(test_key(), ACCOUNT, "g", {}, std::string(101, 'a'))),
              "Enter a group name.");
    // This is 200 bytes of UTF-8. A limit applied to bytes would reject it.
    EXPECT_TRUE(encode_group_payload(test_key(), ACCOUNT, "g", {}, repeat("é", 100)));
}

// ---- brokers ---------------------------------------------------------------

Broker saved_broker() {
    // Revision 4 marks the broker as already stored, and its treatment is the baseline that a
    // newly entered one is compared with. The padded texts exercise trimming. The account label
    // and entity country are left unset to show up as null.
    Broker broker;
    broker.id = "b1";
    broker.display_name = " Broker One ";
    broker.account_name = " Main ";
    broker.sale_fee_rate = " 0.25 ";
    broker.legal_entity = " Broker Ltd ";
    broker.revision = 4;
    broker.base_currency = Currency::RON;
    broker.treatment = BrokerTreatment{"yes", "2024-01-01", "kept"};
    return broker;
}

TEST(BrokerPayload, KeysPathsAndPadding) {
    // Differs from the stored treatment in answer, date and note, so the body must carry a
    // treatment object. The spaces show that date and note are trimmed.
    const BrokerTreatment changed{"no", " 2024-02-01 ", " new note "};
    // Two residences go in and end up in different places: the first string is copied unchanged to
    // "profile_residence", while "RO" is encrypted inside the treatment.
    auto body =
        encode_broker_payload(test_key(), ACCOUNT, "stored-residence", std::string("RO"), saved_broker(), changed);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(keys_of(*body), (Keys{"account_id", "revision", "profile_residence", "display_name_encrypted",
                                    "account_name_encrypted", "account_label_encrypted", "sale_fee_rate_encrypted",
                                    "legal_entity", "entity_country", "base_currency", "treatment"}));
    EXPECT_EQ(at(*body, "profile_residence"), json::Value("stored-residence"));
    EXPECT_EQ(opened(at(*body, "display_name_encrypted"), "brokers/b1/display_name"), "Broker One");
    EXPECT_EQ(opened(at(*body, "account_name_encrypted"), "brokers/b1/account_name"), "Main");
    EXPECT_TRUE(at(*body, "account_label_encrypted").is_null());
    // The fee is trimmed first and then padded before encryption. The names above are encrypted
    // without padding, so their expected plaintext is the bare text.
    EXPECT_EQ(opened(at(*body, "sale_fee_rate_encrypted"), "brokers/b1/sale_fee_rate"), padded("0.25"));
    EXPECT_EQ(at(*body, "legal_entity"), json::Value("Broker Ltd"));
    EXPECT_TRUE(at(*body, "entity_country").is_null());
    EXPECT_EQ(at(*body, "base_currency"), json::Value("RON"));

    const json::Value& treatment = at(*body, "treatment");
    EXPECT_EQ(keys_of(treatment), (Keys{"withholding", "effective_from", "note_encrypted", "residence_encrypted"}));
    EXPECT_EQ(at(treatment, "effective_from"), json::Value("2024-02-01"));
    // The number in the path is the revision after the stored one: the broker is at 4, so the note
    // is sealed for 5. Using the current revision here would make the note impossible to open
    // under this path.
    EXPECT_EQ(opened(at(treatment, "note_encrypted"), "brokers/b1/treatments/5/note"), "new note");
    // The residence is sealed under a profile path, not under the broker's, although it travels
    // inside the broker's treatment.
    EXPECT_EQ(opened(at(treatment, "residence_encrypted"), "profile/tax-residence"), "RO");
}

TEST(BrokerPayload, TreatmentNullOnlyWhenUnchangedOnASavedBroker) {
    // Equal to the stored treatment once the date and note are trimmed. Comparing the raw texts
    // would report a change that the user did not make.
    const BrokerTreatment same{"yes", " 2024-01-01", "kept "};
    auto unchanged = encode_broker_payload(test_key(), ACCOUNT, "r", std::nullopt, saved_broker(), same);
    ASSERT_TRUE(unchanged);
    EXPECT_TRUE(at(*unchanged, "treatment").is_null());

    // Revision 0 stands for a broker that has not been saved yet. Its treatment is sent even with
    // the answer "unknown" and nothing else filled in.
    Broker fresh = saved_broker();
    fresh.revision = 0;
    fresh.sale_fee_rate = "";
    auto created =
        encode_broker_payload(test_key(), ACCOUNT, "r", std::nullopt, fresh, BrokerTreatment{"unknown", "", ""});
    ASSERT_TRUE(created);
    EXPECT_TRUE(at(*created, "sale_fee_rate_encrypted").is_null());
    const json::Value& treatment = at(*created, "treatment");
    // Without a residence the "residence_encrypted" key is left out, whereas an empty date and an
    // empty note keep their keys and become null.
    EXPECT_EQ(keys_of(treatment), (Keys{"withholding", "effective_from", "note_encrypted"}));
    EXPECT_TRUE(at(treatment, "effective_from").is_null());
    EXPECT_TRUE(at(treatment, "note_encrypted").is_null());
}

// Name is checked before fee, fee before date, and date before the withholding answer. In the
// first row all four are wrong and only the name is reported.
TEST(BrokerPayload, MessagesInCheckOrder) {
    struct Case {
        std::string display_name, fee, date, answer, message;
    };
    // The name limit is 120 characters: 121 fails and 120 passes. Dates must exist in the
    // calendar, be zero-padded and not lie before year 1000, so 2024-02-30, 2024-5-1 and
    // 0999-12-31 all fail. The answer must match exactly, without trimming or case folding, so
    // both "Yes" and " yes" are refused.
    const std::vector<Case> cases = {
        {"  ", "500", "x", "x", "Enter a broker display name."},
        {std::string(121, 'n'), "", "", "yes", "Enter a broker display name."},
        {"B", "100.5", "x", "x", "Enter a fee percentage between 0 and 100."},
        {"B", "", "2024-02-30", "x", "Enter a valid date in YYYY-MM-DD format."},
        {"B", "", "0999-12-31", "yes", "Enter a valid date in YYYY-MM-DD format."},
        {"B", "", "2024-5-1", "yes", "Enter a valid date in YYYY-MM-DD format."},
        {"B", "", "", "Yes", "Select a valid withholding option."},
        {"B", "", "", " yes", "Select a valid withholding option."},
        {std::string(120, 'n'), "", "", "no", "<ok>"},
    };
    for (const Case& c : cases) {
        // Starts again from the valid broker for every row, so a fault from one row cannot leak
        // into the next.
        Broker broker = saved_broker();
        broker.display_name = c.display_name;
        broker.sale_fee_rate = c.fee;
        auto body = encode_broker_payload(test_key(), ACCOUNT, "r", std::nullopt, broker,
                                          BrokerTreatment{c.answer, c.date, ""});
        EXPECT_EQ(message_of(body), c.message) << c.display_name << " / " << c.fee << " / " << c.date;
    }
}

// ---- trades ----------------------------------------------------------------

constexpr std::string_view TODAY = "2024-06-30";

// A valid purchase dated on TODAY once trimmed, the latest day allowed. The zero price is
// deliberate: it is accepted for a purchase but not for a sale. The execution currency is set
// although a purchase body has no key for it.
Trade purchase() {
    Trade trade;
    trade.id = "t1";
    trade.type = TradeType::Buy;
    trade.revision = 2;
    trade.traded_on = " 2024-06-30 ";
    trade.sequence = -3;
    trade.units = "1.50";
    trade.unit_price = "0";
    trade.commission = "1";
    trade.reference = "  REF-1 ";
    trade.withheld = "bad";  // never read for a purchase
    trade.execution_currency = Currency::USD;
    return trade;
}

// Turns the purchase into a valid sale by replacing what a sale checks more strictly: the price
// must be above zero and the withheld amount must parse. The execution currency is cleared so that
// the listing currency has to fill in for it.
Trade sale() {
    Trade trade = purchase();
    trade.type = TradeType::Sell;
    trade.unit_price = "12.5";
    trade.withheld = "0.10";
    trade.execution_currency.reset();
    trade.execution_rate = "4.97";
    trade.reference = "";
    return trade;
}

TEST(TradePayload, PurchaseKeysAndPaddedAmountsAsTyped) {
    auto body = encode_trade_payload(test_key(), ACCOUNT, purchase(), 9, Currency::EUR, TODAY);
    ASSERT_TRUE(body) << body.error();
    // The fixture's withheld amount and execution currency have no keys here, which shows that the
    // trade type selects the fields and not whether they are filled in.
    EXPECT_EQ(keys_of(*body), (Keys{"account_id", "revision", "ledger_revision", "listing_currency", "traded_on",
                                    "sequence", "settled_on", "units_encrypted", "unit_price_encrypted",
                                    "commission_encrypted", "reference_encrypted"}));
    // The sequence is signed, so it is compared as JSON text to make sure that the minus sign
    // survives.
    EXPECT_EQ(json::to_compact(at(*body, "sequence")), "-3");
    EXPECT_EQ(at(*body, "ledger_revision"), json::Value(9u));
    EXPECT_EQ(at(*body, "traded_on"), json::Value("2024-06-30"));
    EXPECT_TRUE(at(*body, "settled_on").is_null());
    // The amount stays as typed: "1.50" keeps its trailing zero and is not rewritten as 1.5. The
    // path says "purchases" here and "sales" for a sale.
    EXPECT_EQ(opened(at(*body, "units_encrypted"), "portfolio/purchases/t1/units"), padded("1.50"));
    EXPECT_EQ(opened(at(*body, "unit_price_encrypted"), "portfolio/purchases/t1/unit_price"), padded("0"));
    EXPECT_EQ(opened(at(*body, "commission_encrypted"), "portfolio/purchases/t1/commission"), padded("1"));
    EXPECT_EQ(opened(at(*body, "reference_encrypted"), "portfolio/purchases/t1/reference"), "REF-1");
}

TEST(TradePayload, SaleKeysSnapshotAndExtraFee) {
    Trade trade = sale();
    trade.settled_on = "2024-07-02";  // settlement may come after today
    tax::TaxSnapshot snapshot;
    snapshot.income = "100";
    trade.tax_snapshot = snapshot;
    // Setting a fee currency is what switches the extra fee on. Its amount and rate are read only
    // then.
    trade.extra_fee_currency = Currency::GBP;
    trade.extra_fee = "2.5";
    trade.extra_fee_rate = "1.17";
    auto body = encode_trade_payload(test_key(), ACCOUNT, trade, 9, Currency::RON, TODAY);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(keys_of(*body), (Keys{"account_id", "revision", "ledger_revision", "listing_currency", "traded_on",
                                    "sequence", "settled_on", "units_encrypted", "unit_price_encrypted",
                                    "commission_encrypted", "reference_encrypted", "tax_snapshot_encrypted",
                                    "withheld_encrypted", "execution_currency", "execution_rate_encrypted",
                                    "extra_fee_currency", "extra_fee_encrypted", "extra_fee_rate_encrypted"}));
    // The sale fixture's empty reference becomes null, not an encrypted empty string.
    EXPECT_TRUE(at(*body, "reference_encrypted").is_null());
    // The trade has no execution currency of its own, so the listing currency RON from the call is
    // sent in its place.
    EXPECT_EQ(at(*body, "execution_currency"), json::Value("RON"));
    // The snapshot is encrypted exactly as it serialises itself, without the padding used for the
    // amounts.
    EXPECT_EQ(opened(at(*body, "tax_snapshot_encrypted"), "portfolio/sales/t1/tax"), snapshot.write_json());
    EXPECT_EQ(opened(at(*body, "withheld_encrypted"), "portfolio/sales/t1/withheld"), padded("0.10"));
    EXPECT_EQ(opened(at(*body, "execution_rate_encrypted"), "portfolio/sales/t1/execution_rate"), padded("4.97"));
    EXPECT_EQ(at(*body, "extra_fee_currency"), json::Value("GBP"));
    EXPECT_EQ(opened(at(*body, "extra_fee_encrypted"), "portfolio/sales/t1/extra_fee"), padded("2.5"));
    EXPECT_EQ(opened(at(*body, "extra_fee_rate_encrypted"), "portfolio/sales/t1/extra_fee_rate"), padded("1.17"));

    // With the currency gone the fee is off, so the zero rate below must not cause an error. The
    // same rate is refused when a fee currency is set.
    trade.extra_fee_currency.reset();
    trade.extra_fee_rate = "0";
    trade.tax_snapshot.reset();
    auto without_fee = encode_trade_payload(test_key(), ACCOUNT, trade, 9, Currency::RON, TODAY);
    ASSERT_TRUE(without_fee) << without_fee.error();
    // A missing snapshot drops its key, while a missing fee keeps all three keys with null values.
    // The two forms of absence differ, so they are checked separately.
    EXPECT_FALSE(without_fee->as_object()->contains("tax_snapshot_encrypted"));
    for (const char* key : {"extra_fee_currency", "extra_fee_encrypted", "extra_fee_rate_encrypted"}) {
        ASSERT_TRUE(without_fee->as_object()->contains(key)) << key;
        EXPECT_TRUE(at(*without_fee, key).is_null()) << key;
    }
}

// Most rows with two faults put the second in a field that is checked later, which fixes the
// order: trade date before units, units before price, price before commission, execution rate
// before withheld amount, fee rate before fee.
TEST(TradePayload, MessagesInCheckOrder) {
    const std::string parse = "Enter a decimal number with up to 8 decimal places.";
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(Trade&);
        std::string message;
    };
    const std::vector<Case> cases = {
        {"after today",
         [](Trade& t) {
             // One day after TODAY. The zero units below would also fail, but the date must be
             // reported first.
             t.traded_on = "2024-07-01";
             t.units = "0";
         },
         "Enter a valid trade date."},
        {"before 1000", [](Trade& t) { t.traded_on = "0999-12-31"; }, "Enter a valid trade date."},
        {"not padded", [](Trade& t) { t.traded_on = "2024-6-3"; }, "Enter a valid trade date."},
        {"not a day", [](Trade& t) { t.traded_on = "2024-02-30"; }, "Enter a valid trade date."},
        {"settled early", [](Trade& t) { t.settled_on = "2024-06-29"; },
         "Settlement date cannot be earlier than the trade date."},
        {"settled garbled", [](Trade& t) { t.settled_on = "2024-7-1"; },
         "Settlement date cannot be earlier than the trade date."},
        {"settled same day", [](Trade& t) { t.settled_on = "2024-06-30"; }, "<ok>"},
        {"units text", [](Trade& t) { t.units = "1,5"; }, parse},
        {"units zero",
         [](Trade& t) {
             // Eight decimals are still allowed, so this parses and then fails the check for a
             // value above zero. Nine would give the parse message instead.
             t.units = "0.00000000";
             t.unit_price = "x";
         },
         "Enter a quantity greater than zero."},
        {"sale price zero",
         [](Trade& t) {
             // Zero is a well-formed number, so the message is about the price being positive. The
             // malformed commission must not be reached.
             t.unit_price = "0";
             t.commission = "x";
         },
         "Enter a price greater than zero."},
        {"commission", [](Trade& t) { t.commission = "-1"; }, parse},
        {"reference 161", [](Trade& t) { t.reference = " " + repeat("é", 161) + " "; },
         "Broker transaction ID must be 160 characters or fewer."},
        {"reference 160", [](Trade& t) { t.reference = " " + repeat("é", 160) + " "; }, "<ok>"},
        {"rate zero",
         [](Trade& t) {
             // The rate has to be above zero, and it is checked before the malformed withheld
             // amount.
             t.execution_rate = "0";
             t.withheld = "x";
         },
         "Enter a positive execution exchange rate."},
        {"withheld", [](Trade& t) { t.withheld = "x"; }, parse},
        {"fee rate zero",
         [](Trade& t) {
             // A fee currency needs a rate above zero. That is reported before the unreadable fee
             // itself.
             t.extra_fee_currency = Currency::USD;
             t.extra_fee_rate = "0";
             t.extra_fee = "x";
         },
         "Enter a fee currency and a positive conversion rate."},
        {"fee text",
         [](Trade& t) {
             t.extra_fee_currency = Currency::USD;
             t.extra_fee = "x";
         },
         parse},
    };
    for (const Case& c : cases) {
        Trade trade = sale();
        c.change(trade);
        EXPECT_EQ(message_of(encode_trade_payload(test_key(), ACCOUNT, trade, 1, Currency::EUR, TODAY)), c.message)
            << c.name;
    }
    // The purchase fixture has a unit price of 0. It passes here, while the "sale price zero" row
    // fails, so the price rule depends on the trade type.
    Trade free_purchase = purchase();
    EXPECT_TRUE(encode_trade_payload(test_key(), ACCOUNT, free_purchase, 1, Currency::EUR, TODAY));
}

// ---- dividends -------------------------------------------------------------

Dividend dividend() {
    // The figures agree with each other: 100.00 gross less 15.00 withheld gives the 85.00
    // credited. A row that changes one of them therefore breaks the balance on purpose. USD
    // differs from the EUR listing used in the tests, which makes the exchange rate matter.
    Dividend entry;
    entry.id = "d1";
    entry.revision = 3;
    entry.received_on = " 2024-06-30 ";
    entry.currency = Currency::USD;
    entry.amount = "85.00";
    entry.gross = "100.00";
    entry.withheld = "15.00";
    entry.rate = " 0.92 ";
    return entry;
}

TEST(DividendPayload, KeysAmountDetailsAndSource) {
    auto body = encode_dividend_payload(test_key(), ACCOUNT, "h1", Currency::EUR, "Dividend VWCE", dividend(), TODAY);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(keys_of(*body),
              (Keys{"account_id", "revision", "holding_id", "listing_currency", "type", "classification", "currency",
                    "received_on", "amount_encrypted", "dividend_details_encrypted", "source_encrypted"}));
    EXPECT_EQ(at(*body, "type"), json::Value("dividend"));
    EXPECT_EQ(at(*body, "classification"), json::Value("passive"));
    EXPECT_EQ(at(*body, "currency"), json::Value("USD"));
    EXPECT_EQ(at(*body, "received_on"), json::Value("2024-06-30"));
    // Without a tax snapshot the income amount is the credited amount as typed.
    EXPECT_EQ(opened(at(*body, "amount_encrypted"), "income/d1/amount"), padded("85.00"));
    // The details are one JSON text padded to 160, with the typed amounts kept as they are, the
    // rate trimmed, missing fees as an empty string and no tax as null. The path names the holding
    // as well as the dividend, so details sealed for one holding do not open under another's path.
    EXPECT_EQ(
        opened(at(*body, "dividend_details_encrypted"), "income/d1/dividend/h1"),
        padded(R"({"gross":"100.00","withheld":"15.00","fees":"","rate":"0.92","credited":"85.00","tax":null})", 160));
    EXPECT_EQ(opened(at(*body, "source_encrypted"), "income/d1/source"), "Dividend VWCE");
}

TEST(DividendPayload, IncomeAmountFromTheSnapshot) {
    struct Case {
        std::optional<std::optional<std::string>> income;  // outer none: no snapshot
        std::string plaintext;
    };
    // Without a snapshot the credit of 85.00 is used, and a snapshot without income gives
    // "pending". Snapshot income is in hundredths: "8500" becomes 85.00 and "-5" becomes -0.05,
    // with the leading zeros filled in. "12.5" is not a whole number of hundredths and is an
    // error.
    const std::vector<Case> cases = {
        {std::nullopt, "85.00"},
        {std::optional<std::string>(), "pending"},
        {std::string("8500"), "85.00"},
        {std::string("-5"), "-0.05"},
        {std::string("12.5"), "<Invalid dividend income.>"},
    };
    for (const Case& c : cases) {
        Dividend entry = dividend();
        // Paid in the listing currency, so no conversion is needed: the entered rate is not
        // validated and "1" is stored in its place.
        entry.currency = Currency::EUR;
        entry.rate = "nonsense";  // ignored when paid in the listing currency
        if (c.income) {
            tax::TaxSnapshot snapshot;
            // Dereferences the outer optional only. The inner one may still be empty, and that is
            // the "pending" case.
            snapshot.income = *c.income;
            entry.tax_snapshot = snapshot;
        }
        auto body = encode_dividend_payload(test_key(), ACCOUNT, "h1", Currency::EUR, "", entry, TODAY);
        // An error is wrapped in angle brackets to match the table, so it cannot be mistaken for
        // an encrypted amount. There is no body to inspect after that.
        if (!body) {
            EXPECT_EQ("<" + body.error() + ">", c.plaintext);
            continue;
        }
        EXPECT_EQ(opened(at(*body, "amount_encrypted"), "income/d1/amount"), padded(c.plaintext));
        const std::string details = opened(at(*body, "dividend_details_encrypted"), "income/d1/dividend/h1");
        EXPECT_NE(details.find(R"("rate":"1")"), std::string::npos) << details;
    }
}

TEST(DividendPayload, MessagesInCheckOrder) {
    const std::string amounts = "Enter statement amounts with up to two decimals.";
    const std::string credit_or_gross = "Enter a credited amount or a positive gross dividend.";
    const std::string mismatch = "Check the broker credit against the gross dividend, withholding and fees.";
    struct Case {
        const char* name;
        void (*change)(Dividend&);
        std::string message;
    };
    // The fixture's net is 100.00 - 15.00 = 85.00. A credit of 86.00 is more than that and fails.
    // A credit of 80.00 passes while no fees are entered, since the missing 5.00 may be fees that
    // were not listed.
    const std::vector<Case> cases = {
        {"tomorrow",
         [](Dividend& d) {
             // The date is reported before the missing credit.
             d.received_on = "2024-07-01";
             d.amount = "";
         },
         "Enter a valid payment date."},
        {"not padded", [](Dividend& d) { d.received_on = "2024-6-30"; }, "Enter a valid payment date."},
        {"year 999", [](Dividend& d) { d.received_on = "0999-01-01"; }, "Enter a valid payment date."},
        {"no credit", [](Dividend& d) { d.amount = ""; }, amounts},
        {"three decimals", [](Dividend& d) { d.amount = "12.345"; }, amounts},
        {"comma", [](Dividend& d) { d.gross = "1,00"; }, amounts},
        {"13 digits",
         [](Dividend& d) {
             // Amounts may have at most 12 digits before the decimal point. The gross is cleared
             // so that the balance check cannot be what fails.
             d.amount = "1234567890123";
             d.gross = "";
         },
         amounts},
        {"12 digits",
         [](Dividend& d) {
             d.amount = "123456789012";
             d.gross = "";
         },
         "<ok>"},
        {"zero, no gross",
         [](Dividend& d) {
             // A credit of zero is accepted only with a gross above zero, and here there is none.
             d.amount = "0";
             d.gross = "";
         },
         credit_or_gross},
        {"zero, zero gross",
         [](Dividend& d) {
             // A gross of zero does not count as positive, so it is treated like a missing one.
             // The withholding is cleared to leave this as the only fault.
             d.amount = "0";
             d.gross = "0";
             d.withheld = "";
         },
         credit_or_gross},
        {"zero, gross",
         [](Dividend& d) {
             // Zero credit with a gross of 10.00 is allowed: the shortfall is accepted because no
             // fees were entered.
             d.amount = "0";
             d.gross = "10.00";
             d.withheld = "";
         },
         "<ok>"},
        {"over credit", [](Dividend& d) { d.amount = "86.00"; }, mismatch},
        {"under credit", [](Dividend& d) { d.amount = "80.00"; }, "<ok>"},
        {"itemised mismatch",
         [](Dividend& d) {
             // Entering fees, even 0.00, makes the balance exact: 100.00 - 15.00 - 0.00 is 85.00,
             // so the 80.00 that passed in the row above is now refused. An empty fee and a zero
             // fee must therefore stay distinct.
             d.amount = "80.00";
             d.fees = "0.00";
         },
         mismatch},
        {"rate empty", [](Dividend& d) { d.rate = " "; }, "Enter a decimal number with up to 8 decimal places."},
        {"rate zero", [](Dividend& d) { d.rate = "0.0"; }, "Enter a positive statement exchange rate."},
    };
    for (const Case& c : cases) {
        Dividend entry = dividend();
        c.change(entry);
        auto body = encode_dividend_payload(test_key(), ACCOUNT, "h1", Currency::EUR, "", entry, TODAY);
        EXPECT_EQ(message_of(body), c.message) << c.name;
    }
}

// ---- holdings --------------------------------------------------------------

Instrument instrument(std::string id, std::string ticker, std::string exchange, std::string asset_type,
                      std::optional<std::string> country = std::nullopt) {
    // The currency is fixed at EUR, so an entry in another currency is a different listing. The
    // details revision 11 is what the delete payload later reports as the instrument revision.
    Instrument result;
    result.id = std::move(id);
    result.listing = Listing{std::move(ticker), std::move(exchange), Currency::EUR};
    result.asset_type = std::move(asset_type);
    result.extras.edit().income_country = std::move(country);
    result.details_revision = 11;
    return result;
}

Portfolio portfolio_with_holding() {
    // Broker b1 already holds i1, which sets up the duplicate check. i2 is typed as a share and
    // has no income country, so using it requires the entry to supply one.
    Portfolio portfolio;
    portfolio.instruments = {instrument("i1", "VWCE", "XETRA", "ETF", "IE"),
                             instrument("i2", "BTC", "CRYPTO", "share")};
    PortfolioHolding holding;
    holding.id = "h1";
    holding.broker_id = "b1";
    holding.instrument_id = "i1";
    portfolio.holdings = {holding};
    return portfolio;
}

HoldingEntry new_listing() {
    // Once trimmed and upper-cased, the ticker and exchange equal those of i1. Only the currency
    // differs, and that alone makes it a new instrument.
    HoldingEntry entry;
    entry.broker_id = "b2";
    entry.new_instrument_id = "new1";
    entry.ticker = " vwce ";
    entry.exchange = " xetra ";
    entry.name = " Vanguard All-World ";
    entry.asset_type = "ETF";
    entry.isin = " ie00bk5bqt80 ";
    entry.preferred_price = "bid";
    entry.listing_currency = Currency::USD;  // another listing than i1's
    entry.group_id = "  ";
    entry.income_country = " IE ";
    return entry;
}

TEST(HoldingPayload, CreateWithNewInstrument) {
    auto body = encode_create_holding_payload(test_key(), ACCOUNT, portfolio_with_holding(), new_listing());
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(keys_of(*body), (Keys{"account_id", "broker_id", "group_id", "instrument_id", "new_instrument"}));
    // A group id of blanks means no group and is sent as null.
    EXPECT_TRUE(at(*body, "group_id").is_null());
    // The id chosen in the entry is used both here and in the path that the new instrument's name
    // is sealed for, so the two must agree.
    EXPECT_EQ(at(*body, "instrument_id"), json::Value("new1"));
    const json::Value& created = at(*body, "new_instrument");
    EXPECT_EQ(keys_of(created), (Keys{"ticker", "exchange", "currency", "asset_type", "preferred_price", "isin",
                                      "issuer_country", "income_country", "name_encrypted"}));
    EXPECT_EQ(at(created, "ticker"), json::Value("VWCE"));
    EXPECT_EQ(at(created, "exchange"), json::Value("XETRA"));
    EXPECT_EQ(at(created, "currency"), json::Value("USD"));
    // The ISIN is trimmed and upper-cased before it is checked and sent, as are the ticker and
    // exchange.
    EXPECT_EQ(at(created, "isin"), json::Value("IE00BK5BQT80"));
    EXPECT_TRUE(at(created, "issuer_country").is_null());
    EXPECT_EQ(at(created, "income_country"), json::Value("IE"));
    EXPECT_EQ(opened(at(created, "name_encrypted"), "portfolio/instruments/new1/name"), "Vanguard All-World");
}

TEST(HoldingPayload, CreateForAnExistingInstrument) {
    HoldingEntry same_listing = new_listing();
    // In EUR the listing is the same as i1, so the existing instrument is reused. The entry's
    // "new1" id goes unused and "new_instrument" is null.
    same_listing.listing_currency = Currency::EUR;
    same_listing.group_id = " g1 ";
    auto body = encode_create_holding_payload(test_key(), ACCOUNT, portfolio_with_holding(), same_listing);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(json::to_compact(*body),
              R"({"account_id":4242,"broker_id":"b2","group_id":"g1","instrument_id":"i1","new_instrument":null})");

    // b1 already holds i1. The match is found through the listing, so the duplicate is refused
    // even though the entry names no existing instrument.
    same_listing.broker_id = "b1";
    EXPECT_EQ(message_of(encode_create_holding_payload(test_key(), ACCOUNT, portfolio_with_holding(), same_listing)),
              "This account already holds this listing. Select another broker or add a buy to the existing holding.");

    // Picking an instrument by id needs no ticker, exchange or asset type. b1 holds i1 but not i2,
    // so this is no duplicate.
    HoldingEntry chosen;
    chosen.broker_id = "b1";
    chosen.existing_instrument_id = "i2";  // a share without a country yet
    chosen.income_country = " US ";
    auto with_country = encode_create_holding_payload(test_key(), ACCOUNT, portfolio_with_holding(), chosen);
    ASSERT_TRUE(with_country) << with_country.error();
    // The country gets a key of its own at the end because the stored instrument lacks one. In the
    // reuse case above, i1 already has a country and the key is absent.
    EXPECT_EQ(keys_of(*with_country), (Keys{"account_id", "broker_id", "group_id", "instrument_id", "new_instrument",
                                            "instrument_income_country"}));
    EXPECT_EQ(at(*with_country, "instrument_income_country"), json::Value("US"));
}

TEST(HoldingPayload, CreateMessagesInCheckOrder) {
    struct Case {
        const char* name;
        void (*change)(HoldingEntry&);
        std::string message;
    };
    // Only the form of an ISIN is checked: 12 characters ending in a digit. A final letter fails,
    // but a wrong check digit passes. Asset types and country codes must match in case, so "etf"
    // and "us" are refused.
    const std::vector<Case> cases = {
        {"no broker",
         [](HoldingEntry& e) {
             // The broker comes first, ahead of the empty ticker. An id of blanks counts as none.
             e.broker_id = " ";
             e.ticker = "";
         },
         "Select a broker account."},
        {"unknown instrument", [](HoldingEntry& e) { e.existing_instrument_id = "nope"; }, "Select an instrument."},
        {"security without country",
         [](HoldingEntry& e) {
             // i2 has no stored country and is a share, so leaving the entry's country out as well
             // is an error.
             e.existing_instrument_id = "i2";
             e.income_country.reset();
         },
         "A source country is required for securities."},
        {"country lower case",
         [](HoldingEntry& e) {
             e.existing_instrument_id = "i2";
             e.income_country = "us";
         },
         "Select a valid source country."},
        {"ticker 33", [](HoldingEntry& e) { e.ticker = std::string(33, 'A'); }, "Enter a valid ticker."},
        {"ticker dot first", [](HoldingEntry& e) { e.ticker = ".A"; }, "Enter a valid ticker."},
        {"ticker comma",
         [](HoldingEntry& e) {
             // A comma is not allowed in a ticker. The exchange is wrong too but is checked later.
             e.ticker = "A,B";
             e.exchange = "/";
         },
         "Enter a valid ticker."},
        {"exchange slash",
         [](HoldingEntry& e) {
             // A slash is accepted in the ticker, since the error moves on to the exchange, where
             // it is not.
             e.ticker = "A/B";
             e.exchange = "XE/TRA";
         },
         "Enter a valid exchange."},
        {"asset Share",
         [](HoldingEntry& e) {
             e.asset_type = "Share";
             e.isin = "x";
         },
         "Select an asset type."},
        {"asset etf", [](HoldingEntry& e) { e.asset_type = "etf"; }, "Select an asset type."},
        {"isin 11",
         [](HoldingEntry& e) {
             e.isin = "IE00BK5BQT8";
             e.income_country = "de";
         },
         "Enter a valid 12-character ISIN."},
        {"isin letter last", [](HoldingEntry& e) { e.isin = "IE00BK5BQT8X"; }, "Enter a valid 12-character ISIN."},
        {"isin wrong check digit", [](HoldingEntry& e) { e.isin = "IE00BK5BQT81"; }, "<ok>"},
        {"source de",
         [](HoldingEntry& e) {
             // On creation the source country is checked before the issuer's. The update checks
             // them the other way round.
             e.income_country = "de";
             e.issuer_country = "zz";
         },
         "Select a valid source country."},
        {"issuer unknown", [](HoldingEntry& e) { e.issuer_country = "ZZ"; }, "Select a valid issuer domicile."},
        {"share no country",
         [](HoldingEntry& e) {
             // A blank country counts as missing, which a share may not have. The crypto row below
             // shows that the rule depends on the asset type.
             e.asset_type = "share";
             e.income_country = " ";
         },
         "A source country is required for securities."},
        {"crypto no country",
         [](HoldingEntry& e) {
             e.asset_type = "crypto";
             e.income_country.reset();
         },
         "<ok>"},
        {"price type",
         [](HoldingEntry& e) {
             // The price type is reported before the overlong name, so the name is checked after
             // it.
             e.preferred_price = "close";
             e.name = std::string(121, 'n');
         },
         "Select a preferred price type."},
        {"name 121", [](HoldingEntry& e) { e.name = repeat("é", 121); },
         "Instrument name must be 120 characters or fewer."},
    };
    for (const Case& c : cases) {
        HoldingEntry entry = new_listing();
        c.change(entry);
        EXPECT_EQ(message_of(encode_create_holding_payload(test_key(), ACCOUNT, portfolio_with_holding(), entry)),
                  c.message)
            << c.name;
    }
}

HoldingEdit edit() {
    // The name equals the current one once trimmed, so it counts as unchanged. The stored cipher
    // text is a readable marker that shows whether it was passed through or replaced.
    HoldingEdit result;
    result.broker_id = " b1 ";
    result.group_id = " g2 ";
    result.instrument_id = "i1";
    result.current_name = "Vanguard";
    result.current_name_encrypted = "stored-cipher-text";
    result.ticker = "vwce";
    result.exchange = "XETRA";
    result.name = " Vanguard ";
    result.asset_type = "ETF";
    result.preferred_price = "anything";  // not validated on update
    result.issuer_country = "IE";
    result.holding_revision = 5;
    result.instrument_revision = 6;
    return result;
}

TEST(HoldingPayload, UpdateKeysAndName) {
    auto body = encode_update_holding_payload(test_key(), ACCOUNT, edit());
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(keys_of(*body), (Keys{"account_id", "holding_revision", "instrument_revision", "preferred_price",
                                    "ticker", "exchange", "currency", "asset_type", "isin", "issuer_country",
                                    "instrument_income_country", "broker_id", "group_id", "name_encrypted"}));
    EXPECT_EQ(at(*body, "ticker"), json::Value("VWCE"));
    // The broker id is sent with its spaces, unlike the group id below, which is trimmed.
    EXPECT_EQ(at(*body, "broker_id"), json::Value(" b1 "));
    EXPECT_EQ(at(*body, "group_id"), json::Value("g2"));
    // An unchanged name sends the stored cipher text back as it is instead of encrypting the name
    // again.
    EXPECT_EQ(at(*body, "name_encrypted"), json::Value("stored-cipher-text"));

    HoldingEdit recased = edit();
    // The comparison is case-sensitive, so changing only the case is a rename and produces newly
    // encrypted text.
    recased.name = "VANGUARD";
    auto renamed = encode_update_holding_payload(test_key(), ACCOUNT, recased);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(opened(at(*renamed, "name_encrypted"), "portfolio/instruments/i1/name"), "VANGUARD");

    HoldingEdit emptied = edit();
    // Clearing the name is allowed. It is sent as null and does not fall back to the stored cipher
    // text.
    emptied.name = "  ";
    EXPECT_TRUE(at(*encode_update_holding_payload(test_key(), ACCOUNT, emptied), "name_encrypted").is_null());
}

TEST(HoldingPayload, UpdateMessagesInCheckOrder) {
    struct Case {
        const char* name;
        void (*change)(HoldingEdit&);
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no broker",
         [](HoldingEdit& e) {
             // As on creation, the broker is reported before the ticker.
             e.broker_id = "";
             e.ticker = "";
         },
         "Select a broker account."},
        {"ticker", [](HoldingEdit& e) { e.ticker = ""; }, "Enter a valid ticker."},
        {"issuer first",
         [](HoldingEdit& e) {
             // Both countries are wrong here and the issuer's is reported, the reverse of the
             // order used on creation.
             e.issuer_country = "ie";
             e.income_country = "xx";
         },
         "Select a valid issuer domicile."},
        {"source", [](HoldingEdit& e) { e.income_country = "xx"; }, "Select a valid source country."},
        {"bond no country",
         [](HoldingEdit& e) {
             // The fixture has no source country, which passes for its ETF with an issuer. A bond
             // with neither is refused.
             e.asset_type = "bond";
             e.issuer_country.reset();
         },
         "A source country is required for securities."},
        {"name", [](HoldingEdit& e) { e.name = std::string(121, 'n'); },
         "Instrument name must be 120 characters or fewer."},
    };
    for (const Case& c : cases) {
        HoldingEdit changed = edit();
        c.change(changed);
        EXPECT_EQ(message_of(encode_update_holding_payload(test_key(), ACCOUNT, changed)), c.message) << c.name;
    }
}

// Deleting needs no key and cannot fail with a message: the body holds only ids and revisions. It
// names the revision of everything it removes, including each dividend.
TEST(HoldingPayload, DeleteListsDividendRevisions) {
    PortfolioHolding holding;
    holding.details_revision = 3;
    holding.ledger_revision = 8;
    const Instrument listed = instrument("i1", "A", "B", "ETF");
    EXPECT_EQ(
        json::to_compact(encode_delete_holding_payload(ACCOUNT, holding, listed)),
        R"({"account_id":4242,"holding_revision":3,"instrument_revision":11,"ledger_revision":8,"dividends":[]})");
    // The ids are out of order on purpose. The list must follow the holding's own order, d2 before
    // d1, and not be sorted.
    Dividend first;
    first.id = "d2";
    first.revision = 4;
    Dividend second;
    second.id = "d1";
    second.revision = 1;
    holding.dividends = {first, second};
    EXPECT_EQ(json::to_compact(at(encode_delete_holding_payload(ACCOUNT, holding, listed), "dividends")),
              R"([{"id":"d2","revision":4},{"id":"d1","revision":1}])");
}

}  // namespace
}  // namespace norvex::portfolio
