/*
 * Checks which inventory items count as valid, how an item is sealed into a request body and
 * opened again, and how valued items are added up, grouped and turned into shares. The small
 * builders at the top and in the middle make records that are valid or complete enough by default,
 * so a case changes just the part it is about. In the round trip, `encode_item_payload` makes the
 * body, `wire_from` turns it into the record a server would return, and `decode_item` opens that
 * with the same key and account. The allocation tests start from values that are already worked
 * out, and tell an unknown amount apart from an amount of 0.
 */
#include "planning/inventory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planning/inventory_allocation.h"
#include "planning/inventory_wire.h"
#include "security/crypto.h"

namespace norvex::inventory {
namespace {

// Sealing and opening both take this account number beside the key, so the two sides of a round
// trip have to pass the same one.
constexpr std::uint64_t ACCOUNT = 5;

// Imported on the first call and shared by the tests after that. The result is dereferenced
// directly, so the text has to be one that `import_personal_key` accepts.
const crypto::PersonalKey& test_key() {
    static const crypto::PersonalKey key = *crypto::import_personal_key(std::string(64, 'e'));
    return key;
}

// The id is fixed to "a1" because it becomes part of the path a field is sealed under, such as
// "assets/a1/amount". The default name and amount pass validation, so a case that changes one
// argument is decided by that argument.
Item asset(std::string type, std::string name = "Item", std::string amount = "10") {
    Item item;
    item.id = "a1";
    item.type = std::move(type);
    item.name = std::move(name);
    item.amount = std::move(amount);
    return item;
}

// Replaces the id that `asset` sets, so paths for debts contain "d1". With no payments given the
// field stays empty, which is valid for a debt, as the mortgage in the failure tests shows by
// encoding with "240" and the later records by leaving it out.
Item debt(std::string type, std::string payments = "") {
    Item item = asset(std::move(type), "Loan");
    item.id = "d1";
    item.payments_remaining = std::move(payments);
    return item;
}

TEST(InventoryItems, Validity) {
    struct Case {
        Item item;
        ItemKind kind;
        bool valid;
    };
    // 120 letters that take two bytes each in UTF-8, so 240 bytes. This name is accepted and one
    // more "x" is refused, which shows that the limit of 120 counts characters and not bytes.
    std::string wide_name;
    for (int i = 0; i < 120; ++i) wide_name += "\u00E9";
    // The pair brackets the limit on descriptions: 1000 characters pass and 1001 do not.
    Item long_description = asset("cash");
    long_description.description = std::string(1000, 'd');
    Item longer_description = long_description;
    longer_description.description += "d";
    // Quantities may have 12 decimal places, and the next item fails with 13. The third one has no
    // decimals and fails on its 19 digits before the point.
    Item tiny_quantity = asset("pension");
    tiny_quantity.quantity = "0.000000000001";
    Item fine_quantity = tiny_quantity;
    fine_quantity.quantity = "0.0000000000001";
    Item huge_quantity = tiny_quantity;
    huge_quantity.quantity = std::string(19, '9');
    // Amounts take at most two decimals, no sign and no grouping space, and 13 digits are too
    // many, while 0 is allowed. The type is checked against the kind: "vehicle" is refused as a
    // debt and "mortgage" as an asset, though each is known for the other kind.
    const std::vector<Case> cases = {
        {asset("cash", "   "), ItemKind::Asset, false},
        {asset("cash", wide_name), ItemKind::Asset, true},
        {asset("cash", wide_name + "x"), ItemKind::Asset, false},
        {long_description, ItemKind::Asset, true},
        {longer_description, ItemKind::Asset, false},
        {asset("cash", "A", "1234.5"), ItemKind::Asset, true},
        {asset("cash", "A", "0"), ItemKind::Asset, true},
        {asset("cash", "A", "1234.567"), ItemKind::Asset, false},
        {asset("cash", "A", "-5"), ItemKind::Asset, false},
        {asset("cash", "A", "1 000"), ItemKind::Asset, false},
        {asset("cash", "A", "1234567890123"), ItemKind::Asset, false},
        {tiny_quantity, ItemKind::Asset, true},
        {fine_quantity, ItemKind::Asset, false},
        {huge_quantity, ItemKind::Asset, false},
        {asset("boat"), ItemKind::Asset, false},
        {debt("installment loan", "360"), ItemKind::Debt, true},
        {debt("installment loan", "1234567"), ItemKind::Debt, false},
        {debt("vehicle"), ItemKind::Debt, false},
        {debt("mortgage"), ItemKind::Asset, false},
    };
    // A failure prints the row's position in the table, counted from 0, so adding a row in the
    // middle shifts the numbers after it.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(valid_item(cases[i].item, cases[i].kind), cases[i].valid) << i;
    }
    // A point with nothing after it is accepted, as someone still typing a quantity would leave
    // it, but a second point is not.
    EXPECT_TRUE(valid_quantity("12."));
    EXPECT_FALSE(valid_quantity("1.2.3"));
    // Several types share one group, so the group's name need not be the type's. The lookup is
    // exact about letter case: "Cash" has no group at all.
    EXPECT_EQ(asset_group("broker cash"), "cash");
    EXPECT_EQ(asset_group("pension"), "investments");
    EXPECT_FALSE(asset_group("Cash"));
}

TEST(InventoryItems, EmptyItems) {
    const Item fresh_asset = *Item::empty(ItemKind::Asset, Currency::HUF);
    EXPECT_EQ(fresh_asset.id.size(), 36u);
    EXPECT_EQ(fresh_asset.type, "bank account");
    EXPECT_EQ(fresh_asset.liquidity, Liquidity::Liquid);
    EXPECT_EQ(fresh_asset.currency, Currency::HUF);
    // Revision 0 belongs to an item that has not been saved. The encoding test below shows the
    // other side: with revision 4 the body carries "revision" where a new item carries "id".
    EXPECT_EQ(fresh_asset.revision, 0u);
    EXPECT_EQ(Item::empty(ItemKind::Debt, Currency::EUR)->type, "installment loan");
}

// Keeps the members in the order in which the body holds them, so the tests check the order of the
// keys as well as their presence. The body has to be an object.
std::vector<std::string> keys_of(const json::Value& body) {
    std::vector<std::string> keys;
    for (const json::Member& member : *body.as_object()) keys.push_back(member.key);
    return keys;
}

// A null member gives an empty result and a string gives its text. The key must be in the body,
// since the found pointer is used unchecked; callers ask `contains` first for keys that only some
// bodies have.
std::optional<std::string> field_of(const json::Value& body, std::string_view key) {
    const json::Value* value = body.as_object()->find(key);
    if (value->is_null()) return std::nullopt;
    return *value->as_string();
}

// The body's encrypted fields as the server would send them back.
WireItem wire_from(const json::Value& body, const Item& item) {
    WireItem wire;
    wire.id = item.id;
    // Differs from the revision of the item that was encoded, so a decoded 8 can only have come
    // from this record.
    wire.revision = 8;
    wire.type = item.type;
    wire.currency = item.currency;
    // Only bodies of assets have this key. For a debt the wire field stays empty, and
    // `decode_item` then gives `Liquidity::Liquid`.
    if (const json::Value* liquidity = body.as_object()->find("liquidity")) {
        wire.liquidity = *json::from_json_value(*liquidity, json::default_codec<Liquidity>());
    }
    wire.name_encrypted = *field_of(body, "name_encrypted");
    wire.amount_encrypted = *field_of(body, "amount_encrypted");
    wire.description_encrypted = field_of(body, "description_encrypted");
    if (body.as_object()->contains("quantity_encrypted")) {
        wire.quantity_encrypted = field_of(body, "quantity_encrypted");
    }
    if (body.as_object()->contains("payments_remaining_encrypted")) {
        wire.payments_remaining_encrypted = field_of(body, "payments_remaining_encrypted");
    }
    return wire;
}

TEST(InventoryItems, AssetBodyAndRoundTrip) {
    // The spaces around the name and the description are there to be trimmed by the encoding,
    // while the other fields should come back exactly as given.
    Item pension = asset("pension", "  Pillar two  ", "1500.00");
    pension.description = " kept ";
    pension.quantity = "12.5";
    pension.liquidity = Liquidity::Locked;
    auto body = encode_item_payload(test_key(), ACCOUNT, ItemKind::Asset, pension);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(keys_of(*body),
              (std::vector<std::string>{"account_id", "id", "type", "currency", "name_encrypted", "amount_encrypted",
                                        "description_encrypted", "liquidity", "quantity_encrypted"}));
    EXPECT_EQ(*body->as_object()->find("liquidity"), json::Value("locked"));
    // Opened directly to see the plaintext before decoding strips it. "1500.00" has 7 characters
    // and is followed by 33 spaces, which fills the field to 40.
    const auto amount =
        crypto::decrypt_field(test_key(), ACCOUNT, "assets/a1/amount", *field_of(*body, "amount_encrypted"));
    EXPECT_EQ(amount->view(), "1500.00" + std::string(33, ' '));

    auto decoded = decode_item(test_key(), ACCOUNT, ItemKind::Asset, wire_from(*body, pension));
    ASSERT_TRUE(decoded) << decoded.error();
    Item expected = pension;
    expected.name = "Pillar two";
    expected.description = "kept";
    expected.revision = 8;
    EXPECT_EQ(*decoded, expected);

    // Money accounts carry no quantity; a saved item sends its revision.
    Item cash = asset("cash");
    cash.quantity = "3";
    cash.revision = 4;
    auto cash_body = encode_item_payload(test_key(), ACCOUNT, ItemKind::Asset, cash);
    // The revision takes the second place, where a new item has its id, and the id is left out of
    // the body altogether.
    EXPECT_EQ(keys_of(*cash_body)[1], "revision");
    EXPECT_FALSE(cash_body->as_object()->contains("id"));
    // An empty or unused field is sent as null and its key stays in the body, so the set of keys
    // depends on the kind of item and not on what was filled in.
    EXPECT_TRUE(cash_body->as_object()->find("quantity_encrypted")->is_null());
    EXPECT_TRUE(cash_body->as_object()->find("description_encrypted")->is_null());
}

TEST(InventoryItems, DebtBodyAndFailures) {
    auto body = encode_item_payload(test_key(), ACCOUNT, ItemKind::Debt, debt("mortgage", "240"));
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(keys_of(*body),
              (std::vector<std::string>{"account_id", "id", "type", "currency", "name_encrypted", "amount_encrypted",
                                        "description_encrypted", "payments_remaining_encrypted"}));
    auto decoded = decode_item(test_key(), ACCOUNT, ItemKind::Debt, wire_from(*body, debt("mortgage", "240")));
    EXPECT_EQ(decoded->payments_remaining, "240");
    EXPECT_EQ(decoded->liquidity, Liquidity::Liquid);

    EXPECT_EQ(encode_item_payload(test_key(), ACCOUNT, ItemKind::Debt, debt("vehicle")).error(),
              "Check the name, value and optional fields.");
    // An amount sealed for another item does not open here.
    WireItem moved = wire_from(*body, debt("mortgage"));
    // Same key and same account, but the path names "d2" while the record is "d1". The path is
    // bound into the sealed text, so the field cannot be moved between records.
    moved.amount_encrypted = *crypto::encrypt_field(test_key(), ACCOUNT, "debts/d2/amount", "1");
    EXPECT_EQ(decode_item(test_key(), ACCOUNT, ItemKind::Debt, moved).error(),
              "This inventory item could not be verified.");
    // So does a record whose decrypted fields are not a valid item.
    WireItem as_asset = wire_from(*body, debt("mortgage"));
    // The fields were sealed as a debt's, and "mortgage" is not an asset type either. Whatever the
    // cause, decoding reports the same message as for the moved amount.
    EXPECT_EQ(decode_item(test_key(), ACCOUNT, ItemKind::Asset, as_asset).error(),
              "This inventory item could not be verified.");
}

// An empty value stands for an item whose worth is not known, which is different from a worth of
// 0. Name, type and liquidity are what the grouping, sorting and totals go by.
ValuedItem valued(std::string name, std::string type, std::optional<i128> value,
                  Liquidity liquidity = Liquidity::Liquid) {
    ValuedItem item;
    item.item.name = std::move(name);
    item.item.type = std::move(type);
    item.item.liquidity = liquidity;
    item.value = value;
    return item;
}

// Having no portfolio and having one of unknown value are separate states. The first adds nothing
// to the totals; the second makes each total that would include it unknown.
const PortfolioSummary NO_PORTFOLIO;
const PortfolioSummary UNKNOWN_PORTFOLIO = portfolio::PortfolioAssetSummary{};

PortfolioSummary portfolio_of(i128 cents) { return portfolio::PortfolioAssetSummary{cents, ""}; }

TEST(InventoryAllocation, Balances) {
    EXPECT_EQ(inventory_balances({}, {}, NO_PORTFOLIO), (InventoryBalances{0, 0, 0, 0}));

    const std::vector<ValuedItem> assets = {valued("a", "cash", 1000),
                                            valued("b", "real estate", std::nullopt, Liquidity::Illiquid)};
    const std::vector<ValuedItem> debts = {valued("x", "mortgage", 10000), valued("y", "credit card", 5000)};
    const InventoryBalances unknown = inventory_balances(assets, debts, portfolio_of(500));
    // One asset without a value leaves the asset total and the net worth unknown. The liquid total
    // is still known because that asset is illiquid: 1000 in cash plus 500 from the portfolio is
    // 1500. Debts are counted as negative: -(10000 + 5000) = -15000.
    EXPECT_FALSE(unknown.assets_total);
    EXPECT_FALSE(unknown.net_worth);
    EXPECT_EQ(unknown.liquid_total, i128(1500));
    EXPECT_EQ(unknown.debts_total, i128(-15000));

    const std::vector<ValuedItem> known = {valued("a", "cash", 1000), valued("b", "boat", 30000)};
    // 1000 + 30000 + 500 = 31500, and 31500 - 15000 = 16500. All of it is liquid, since `valued`
    // defaults to that, and the portfolio counts as liquid too.
    EXPECT_EQ(inventory_balances(known, debts, portfolio_of(500)), (InventoryBalances{31500, 31500, -15000, 16500}));
    const InventoryBalances unavailable = inventory_balances(known, debts, UNKNOWN_PORTFOLIO);
    EXPECT_EQ(unavailable, (InventoryBalances{std::nullopt, std::nullopt, -15000, std::nullopt}));
}

TEST(InventoryAllocation, GroupsAndShares) {
    // Cash and bank account fall into one group, 100 + 50 = 150, with its items ordered by name.
    // The boat has no group and is left out of the list, although `inventory_balances` does count
    // such an item.
    const std::vector<ValuedItem> assets = {valued("b", "cash", 100), valued("A", "real estate", 200),
                                            valued("a", "bank account", 50), valued("odd", "boat", 300)};
    const std::vector<InventoryGroup> groups = group_valued_assets(assets, NO_PORTFOLIO);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].label, "cash");
    EXPECT_EQ(groups[0].total, i128(150));
    EXPECT_EQ(groups[0].items[0].item.name, "a");
    EXPECT_EQ(groups[1].label, "real estate");

    const std::vector<InventoryGroup> with_portfolio = group_valued_assets(assets, UNKNOWN_PORTFOLIO);
    ASSERT_EQ(with_portfolio.size(), 3u);
    // A portfolio of unknown value still makes the investments group appear, in its fixed place
    // between cash and real estate, without items and without a total.
    EXPECT_EQ(with_portfolio[1].label, "investments");
    EXPECT_TRUE(with_portfolio[1].items.empty());
    EXPECT_FALSE(with_portfolio[1].total);

    const std::vector<ValuedItem> two = {valued("c", "cash", 100), valued("r", "real estate", 200)};
    const std::vector<AllocationGroup> slices = compute_allocation(two, NO_PORTFOLIO, i128(300));
    ASSERT_EQ(slices.size(), 2u);
    // Shares are in thousandths of the total, rounded to the nearest: 100 of 300 is 333.3 and
    // gives 333, 200 of 300 is 666.7 and gives 667.
    EXPECT_EQ(slices[0], (AllocationGroup{"cash", 100, 333, "#0E1116"}));
    EXPECT_EQ(slices[1], (AllocationGroup{"real estate", 200, 667, "#8B8F96"}));

    const std::vector<ValuedItem> three = {valued("c", "cash", 100), valued("v", "vehicle", 100),
                                           valued("o", "other", 100)};
    // Three equal parts give 333 each and 999 together; the missing 1 is not handed to a slice.
    // The portfolio of 0 must not add a slice, as its share would not be 333.
    for (const AllocationGroup& slice : compute_allocation(three, portfolio_of(0), i128(300))) {
        EXPECT_EQ(slice.share, i128(333)) << slice.label;
    }

    // A pension of 0 and a portfolio of 0: a group without a slice.
    const std::vector<ValuedItem> zero = {valued("p", "pension", 0)};
    EXPECT_EQ(group_valued_assets(zero, portfolio_of(0)).size(), 1u);
    EXPECT_TRUE(compute_allocation(zero, portfolio_of(0), i128(0)).empty());

    // An unknown portfolio drops its slice and every share.
    const std::vector<AllocationGroup> unknown = compute_allocation(two, UNKNOWN_PORTFOLIO, std::nullopt);
    ASSERT_EQ(unknown.size(), 2u);
    EXPECT_FALSE(unknown[0].share);
    const std::vector<AllocationGroup> invested = compute_allocation(two, portfolio_of(700), i128(1000));
    // 700 of 1000 is 700 thousandths, and the portfolio's slice comes second, between cash and
    // real estate.
    EXPECT_EQ(invested[1], (AllocationGroup{"investments", 700, 700, "#4A4E55"}));
}

TEST(InventoryAllocation, DebtNameOrder) {
    // The values 1 to 6 serve as tags for the input positions. Expected are "A", "a", "b", then
    // the two debts named "car" in the order given, 2 before 5, and last the name that begins with
    // an accented letter.
    const std::vector<ValuedItem> debts = {valued("b", "other", 1),   valued("car", "other", 2),
                                           valued("A", "other", 3),   valued("a", "other", 4),
                                           valued("car", "other", 5), valued("\u00C9va", "other", 6)};
    std::vector<i128> order;
    for (const ValuedItem& item : sort_valued_debts(debts)) order.push_back(*item.value);
    EXPECT_EQ(order, (std::vector<i128>{3, 4, 1, 2, 5, 6}));
}

}  // namespace
}  // namespace norvex::inventory
