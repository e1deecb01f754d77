/*
 * Exercises both directions of the income data: an encrypted answer is decoded into a sorted
 * report, and drafts are checked and encoded into request bodies. The helpers encrypt each field
 * under a path that contains the id of its record, so a field moved to another record fails to
 * decode. Sales arrive as holdings with trades and become report lines beside the ordinary
 * entries, with the gain worked out from the buy and the sell. The payload tests decrypt the
 * produced fields with the same key to see the normalized and filled text.
 */
#include "planning/income_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "planning/income_payloads.h"
#include "security/crypto.h"

namespace norvex::income {
namespace {

constexpr std::uint64_t ACCOUNT = 31;
constexpr std::int32_t YEAR = 2024;

// Shared by the helpers and the tests, since what `seal` encrypts has to be readable by the
// decoder and by `open`.
const crypto::PersonalKey& test_key() {
    static const crypto::PersonalKey key = *crypto::import_personal_key(std::string(64, 'c'));
    return key;
}

std::string seal(std::string_view path, std::string_view plaintext) {
    return *crypto::encrypt_field(test_key(), ACCOUNT, path, plaintext);
}

// Expects the key to be present, to hold text and to decrypt under the given path, as no step is
// checked. Look at the body and its keys before calling it.
std::string open(const json::Value& body, std::string_view key, std::string_view path) {
    const json::Value* field = body.as_object()->find(key);
    return std::string(crypto::decrypt_field(test_key(), ACCOUNT, path, *field->as_string())->view());
}

// Keeps the order of the members, so comparing the result checks the order of the keys as well as
// their names.
std::vector<std::string> keys_of(const json::Value& body) {
    std::vector<std::string> keys;
    for (const json::Member& member : *body.as_object()) keys.push_back(member.key);
    return keys;
}

// The id goes into both paths, so a test that wants a misplaced field has to overwrite it
// afterwards.
WireIncomeEntry wire_entry(std::string id, std::string type, std::string amount, std::string received_on,
                           IncomeClassification classification = IncomeClassification::Active) {
    WireIncomeEntry entry;
    entry.id = id;
    entry.revision = 4;
    entry.type = std::move(type);
    entry.classification = classification;
    entry.currency = Currency::EUR;
    entry.received_on = std::move(received_on);
    entry.source_encrypted = seal("income/" + id + "/source", "Source " + id);
    // The amount is filled with spaces to 40 characters, as the encoder does. It must not be
    // longer than that, because the unsigned subtraction would wrap around.
    entry.amount_encrypted = seal("income/" + id + "/amount", amount + std::string(40 - amount.size(), ' '));
    return entry;
}

portfolio::WireTrade wire_trade(std::string id, portfolio::TradeType type, std::string date, std::string price) {
    // The trade type picks the path segment, so a buy and a sell with the same id would still be
    // encrypted under different paths.
    const std::string prefix =
        std::string("portfolio/") + (type == portfolio::TradeType::Buy ? "purchases/" : "sales/") + id + "/";
    portfolio::WireTrade trade;
    trade.id = id;
    trade.type = type;
    trade.revision = 1;
    trade.traded_on = std::move(date);
    trade.units_encrypted = seal(prefix + "units", "10");
    trade.unit_price_encrypted = seal(prefix + "unit_price", price);
    trade.commission_encrypted = seal(prefix + "commission", "0");
    return trade;
}

// An empty optional leaves the encrypted field out altogether, which differs from a name that is
// present but blank.
WireSaleHolding sale_holding(std::optional<std::string> name, std::optional<std::string> account_name) {
    WireSaleHolding holding;
    holding.id = "h1";
    holding.instrument.id = "i1";
    holding.instrument.listing = {"VWCE", "XETR", Currency::EUR};
    if (name) holding.instrument.name_encrypted = seal("portfolio/instruments/i1/name", *name);
    holding.broker.id = "b1";
    holding.broker.display_name_encrypted = seal("brokers/b1/display_name", "Broker");
    if (account_name) holding.broker.account_name_encrypted = seal("brokers/b1/account_name", *account_name);
    // Ten units are bought at 100 and sold at 120 without commission, a gain of 200. The buy lies
    // in the year before the sale, so the cost has to come from an earlier year than the one
    // reported.
    holding.transactions = {wire_trade("t1", portfolio::TradeType::Buy, "2023-02-01", "100"),
                            wire_trade("t2", portfolio::TradeType::Sell, "2024-03-01", "120")};
    return holding;
}

TEST(IncomeReport, EntriesPendingDividendsAndOrder) {
    WireIncomeResponse response;
    // Given out of order on purpose, with two entries on 2024-02-01. Neither the pending nor the
    // zero dividend becomes a line, while the salary of zero does.
    response.entries = {
        wire_entry("b", "salary", "1500.00", "2024-02-01"),
        wire_entry("d1", "dividend", "pending", "2024-03-01", IncomeClassification::Passive),
        wire_entry("d2", "dividend", "0.00", "2024-03-02", IncomeClassification::Passive),
        wire_entry("a", "salary", "0.00", "2024-02-01"),
        wire_entry("c", "rental income", "12.5", "2024-04-01", IncomeClassification::Passive),
    };
    response.first_received_on = "2019-03-04";
    auto report = decode_income(test_key(), ACCOUNT, YEAR, response);
    ASSERT_TRUE(report) << report.error();
    // Two dividends are left out of the lines, yet the count is 1.
    EXPECT_EQ(report->pending_dividends, 1u);
    // The first year comes from the separate first date of the answer, not from the oldest entry
    // listed, which is of 2024.
    EXPECT_EQ(report->first_year, 2019);
    ASSERT_EQ(report->entries.size(), 3u);
    // Newest first; the two lines of one date by id.
    EXPECT_EQ(report->entries[0].id, "c");
    EXPECT_EQ(report->entries[0].amount_cents, 1250);
    // The report keeps the decrypted text as it was entered, less its filling, next to the cents:
    // "12.5" and 1250.
    EXPECT_EQ(report->entries[0].amount, "12.5");
    EXPECT_EQ(report->entries[1].id, "a");
    EXPECT_EQ(report->entries[2].id, "b");
    EXPECT_EQ(report->entries[2].source, "Source b");
    EXPECT_EQ(report->entries[2].revision, 4u);
    // An answer without a spending item gives no spending, as opposed to a spending of zero.
    EXPECT_FALSE(report->spending.has_value());
}

TEST(IncomeReport, EntryFailures) {
    struct Case {
        WireIncomeEntry entry;
        std::string message;
    };
    // The ciphertext itself is sound but was made for entry y. Decoding entry x uses the path of
    // x, so decryption fails.
    WireIncomeEntry moved_source = wire_entry("x", "salary", "1.00", "2024-01-01");
    moved_source.source_encrypted = seal("income/y/source", "S");
    WireIncomeEntry moved_amount = wire_entry("x", "salary", "1.00", "2024-01-01");
    moved_amount.amount_encrypted = seal("income/y/amount", "1.00");
    // The word "pending" is accepted for a dividend but not for a salary. The next two exceed the
    // limits of twelve digits before the point and two decimals after it. The message tells
    // whether the source or the amount failed.
    const std::vector<Case> cases = {
        {wire_entry("x", "salary", "pending", "2024-01-01"), "This amount could not be verified."},
        {wire_entry("x", "salary", "1234567890123", "2024-01-01"), "This amount could not be verified."},
        {wire_entry("x", "salary", "1.234", "2024-01-01"), "This amount could not be verified."},
        {moved_source, "This income entry could not be verified."},
        {moved_amount, "This amount could not be verified."},
    };
    // One bad entry fails the whole report, so a caller never gets totals that silently lack a
    // line.
    for (const Case& c : cases) {
        WireIncomeResponse response;
        response.entries = {c.entry};
        EXPECT_EQ(decode_income(test_key(), ACCOUNT, YEAR, response).error(), c.message);
    }
    // The largest form that is accepted: twelve digits and two decimals, one digit less than the
    // refused case above.
    WireIncomeResponse twelve_digits;
    twelve_digits.entries = {wire_entry("x", "salary", "123456789012.99", "2024-01-01")};
    EXPECT_TRUE(decode_income(test_key(), ACCOUNT, YEAR, twelve_digits));
}

TEST(IncomeReport, RealizedSalesAndSpending) {
    WireIncomeResponse response;
    // No instrument name and an account name of spaces only, which exercise the fallbacks for
    // source and detail.
    response.sale_holdings = {sale_holding(std::nullopt, "  ")};
    WireSpending spending{9, Currency::RON, seal("monthly-spending/RON/amount", "2500.50   ")};
    // The second item is not decryptable, yet the report succeeds with the first one, so the
    // spending is taken from the head of the list and the rest does not matter.
    response.spending = {spending, WireSpending{10, Currency::EUR, "not even encrypted"}};
    auto report = decode_income(test_key(), ACCOUNT, YEAR, response);
    ASSERT_TRUE(report) << report.error();
    ASSERT_EQ(report->entries.size(), 1u);
    const ReportEntry& sale = report->entries[0];
    // The line takes its id from the sell trade, while `holding_id` points back to the holding it
    // belongs to.
    EXPECT_EQ(sale.id, "t2");
    EXPECT_EQ(sale.type, "capital gain");
    // Without an instrument name the ticker serves as the source, and the blank account name is
    // dropped from the detail together with its separator.
    EXPECT_EQ(sale.source, "VWCE");
    EXPECT_EQ(sale.detail, "VWCE \u00B7 Broker");
    // (120 - 100) * 10 units = 200.00, held as 20,000 cents. The amount text of a sale is written
    // from the result, as no such text was ever stored.
    EXPECT_EQ(sale.amount_cents, 20000);
    EXPECT_EQ(sale.amount, "200.00");
    EXPECT_EQ(sale.received_on, "2024-03-01");
    EXPECT_EQ(sale.holding_id, "h1");
    EXPECT_TRUE(sale.before_tax);
    EXPECT_EQ(sale.classification, IncomeClassification::Realized);
    EXPECT_EQ(report->spending, (MonthlySpending{"2500.50", 9, Currency::RON}));
    // With no first date in the answer the requested year is used.
    EXPECT_EQ(report->first_year, YEAR);

    WireIncomeResponse named;
    named.sale_holdings = {sale_holding("World ETF", "Main")};
    auto with_names = decode_income(test_key(), ACCOUNT, YEAR, named);
    // A known name replaces the ticker as source, but the detail still starts with the ticker.
    EXPECT_EQ(with_names->entries[0].source, "World ETF");
    EXPECT_EQ(with_names->entries[0].detail, "VWCE \u00B7 Broker \u00B7 Main");
    // The sale of 2024 is no income of 2025.
    EXPECT_TRUE(decode_income(test_key(), ACCOUNT, 2025, named)->entries.empty());

    WireIncomeResponse bad_broker;
    bad_broker.sale_holdings = {sale_holding(std::nullopt, std::nullopt)};
    // The broker is b1 while its name is encrypted for b2, so the failure is reported for the
    // broker and not for the sale.
    bad_broker.sale_holdings[0].broker.display_name_encrypted = seal("brokers/b2/display_name", "Broker");
    EXPECT_EQ(decode_income(test_key(), ACCOUNT, YEAR, bad_broker).error(), "This broker could not be verified.");
}

// A valid draft whose source has outer spaces and whose date has outer spaces and single digits,
// so that the body shows what the encoder normalizes.
IncomeEntryDraft draft() {
    IncomeEntryDraft entry;
    entry.id = "e1";
    entry.source = "  Employer  ";
    entry.type = "salary";
    entry.amount = "1500.00";
    entry.received_on = " 2024-5-7 ";
    entry.revision = 3;
    entry.passive = true;
    entry.currency = Currency::HUF;
    return entry;
}

TEST(IncomePayloads, EntryMessagesInCheckOrder) {
    const std::string amount_message = "Enter a source and an amount greater than zero, with up to two decimals.";
    struct Case {
        std::function<void(IncomeEntryDraft&)> change;
        std::string message;
    };
    // Each case changes one field of a valid draft, with 2024-06-15 as today. The source is
    // measured after trimming, so the blank one counts as empty and the other as 121 characters.
    // February 30 is no date at all, while a year below 1000 shares the message of a future date.
    // A dividend cannot be entered by hand.
    const std::vector<Case> cases = {
        {[](IncomeEntryDraft& d) { d.source = "   "; }, amount_message},
        {[](IncomeEntryDraft& d) { d.source = " " + std::string(121, 'x'); }, amount_message},
        {[](IncomeEntryDraft& d) { d.amount = "0.00"; }, amount_message},
        {[](IncomeEntryDraft& d) { d.amount = "1.999"; }, amount_message},
        {[](IncomeEntryDraft& d) { d.received_on = "2024-02-30"; }, "Enter a valid date in YYYY-MM-DD format."},
        {[](IncomeEntryDraft& d) { d.received_on = "2024-06-16"; }, "Receipt date cannot be in the future."},
        {[](IncomeEntryDraft& d) { d.received_on = "0999-12-31"; }, "Receipt date cannot be in the future."},
        {[](IncomeEntryDraft& d) { d.type = "dividend"; }, "Select a valid income type."},
    };
    for (const Case& c : cases) {
        IncomeEntryDraft entry = draft();
        c.change(entry);
        auto body = encode_income_entry_payload(test_key(), ACCOUNT, entry, "2024-06-15");
        // Reading the error of a successful result is not allowed, so success is turned into "ok"
        // and shows up as an ordinary mismatch.
        EXPECT_EQ(body ? std::string("ok") : body.error(), c.message);
    }
    // The limit of 120 characters is inclusive.
    IncomeEntryDraft longest = draft();
    longest.source = std::string(120, 'x');
    EXPECT_TRUE(encode_income_entry_payload(test_key(), ACCOUNT, longest, "2024-06-15"));
}

TEST(IncomePayloads, EntryBody) {
    auto body = encode_income_entry_payload(test_key(), ACCOUNT, draft(), "2024-06-15");
    ASSERT_TRUE(body) << body.error();
    // The id is not a member of the body, but it still matters, as it is part of the path of both
    // encrypted fields.
    EXPECT_EQ(keys_of(*body), (std::vector<std::string>{"account_id", "revision", "type", "classification", "currency",
                                                        "received_on", "source_encrypted", "amount_encrypted"}));
    const json::Object& object = *body->as_object();
    EXPECT_EQ(*object.find("revision"), json::Value(std::uint64_t{3}));
    EXPECT_EQ(*object.find("classification"), json::Value("passive"));
    EXPECT_EQ(*object.find("currency"), json::Value("HUF"));
    // The date is trimmed and rewritten with leading zeros, so " 2024-5-7 " leaves as 2024-05-07.
    EXPECT_EQ(*object.find("received_on"), json::Value("2024-05-07"));
    EXPECT_EQ(open(*body, "source_encrypted", "income/e1/source"), "Employer");
    // Seven characters and 33 spaces make the 40 to which an amount is filled.
    EXPECT_EQ(open(*body, "amount_encrypted", "income/e1/amount"), "1500.00" + std::string(33, ' '));
}

TEST(IncomePayloads, MonthlySpending) {
    // Zero is a valid monthly spending, unlike the amount of an income entry. The currency is not
    // among the keys and appears only in the path of the amount.
    auto body = encode_monthly_spending_payload(test_key(), ACCOUNT, {"0", 2, Currency::GBP});
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(keys_of(*body), (std::vector<std::string>{"account_id", "revision", "amount_encrypted"}));
    EXPECT_EQ(open(*body, "amount_encrypted", "monthly-spending/GBP/amount"), "0" + std::string(39, ' '));
    // The decimal separator has to be a point; a comma is refused, not converted.
    EXPECT_EQ(encode_monthly_spending_payload(test_key(), ACCOUNT, {"12,5", 2, Currency::GBP}).error(),
              "Enter a monthly amount with up to two decimals.");
}

TEST(IncomePayloads, Drafts) {
    auto fresh = IncomeEntryDraft::new_today(Currency::RON, "2024-06-15");
    ASSERT_TRUE(fresh);
    // The id has the length of a UUID text, and the character at index 14 is its version digit, 4
    // for a random one.
    EXPECT_EQ(fresh->id.size(), 36u);
    EXPECT_EQ(fresh->id[14], '4');
    EXPECT_EQ(fresh->type, "salary");
    EXPECT_EQ(fresh->received_on, "2024-06-15");
    EXPECT_EQ(fresh->currency, Currency::RON);
    EXPECT_FALSE(fresh->passive);

    ReportEntry line;
    line.id = "e9";
    line.source = "Flat";
    line.type = "rental income";
    line.amount = "700.00";
    line.received_on = "2024-01-03";
    line.revision = 5;
    line.classification = IncomeClassification::Passive;
    line.currency = Currency::EUR;
    const IncomeEntryDraft edit = IncomeEntryDraft::from_report_entry(line);
    // The draft takes the amount text of the line, not its cents, and turns the classification
    // into the passive flag. Id and revision are carried over so that the draft refers to the same
    // entry.
    EXPECT_EQ(edit, (IncomeEntryDraft{"e9", "Flat", "rental income", "700.00", "2024-01-03", 5, true, Currency::EUR}));
    EXPECT_EQ(proposed_classification("rental income"), IncomeClassification::Passive);
    // Some types have no proposal, so a caller has to handle the empty result.
    EXPECT_FALSE(proposed_classification("capital gain"));
}

}  // namespace
}  // namespace norvex::income
