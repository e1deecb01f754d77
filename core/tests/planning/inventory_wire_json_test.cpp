/*
 * Checks how inventory records, pages of them and the doomsday scenario are read from JSON text:
 * which forms are accepted, which members may be missing and what kind of error a bad text gives.
 * `full_item` is the one expected record that the object form, the array form and the page are all
 * compared with. Reading only carries the encrypted fields over as text, so placeholders such as
 * "v1.n.n" are enough and no key is involved.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "planning/doomsday.h"
#include "planning/inventory.h"
#include "support/json_error_matchers.h"

namespace norvex::inventory {
namespace {

using json::ErrorKind;
using norvex::testing::fails_with;
using norvex::testing::fails_with_kind;

// Each field has a value of its own, so two swapped fields would show up in the comparison. The
// values stand in the declared order, which is also the order of the array form.
WireItem full_item() {
    return WireItem{"a-1",    7,        "real_estate", Currency::RON, Liquidity::Illiquid,
                    "v1.n.n", "v1.a.a", "v1.d.d",      "v1.q.q",      "v1.p.p"};
}

TEST(WireItemJson, GoldenObjectAndArrayForms) {
    const auto object =
        WireItem::read_body(R"({"id":"a-1","revision":7,"type":"real_estate","currency":"RON","liquidity":"illiquid",)"
                            R"("name_encrypted":"v1.n.n","amount_encrypted":"v1.a.a","description_encrypted":"v1.d.d",)"
                            R"("quantity_encrypted":"v1.q.q","payments_remaining_encrypted":"v1.p.p"})");
    ASSERT_TRUE(object) << object.error().description;
    EXPECT_EQ(*object, full_item());
    // Positions replace the names, so the order is fixed. The liquidity is written as an object
    // with a null inside, a second accepted spelling of the plain string "illiquid" used above.
    const auto array = WireItem::read_body(
        R"(["a-1",7,"real_estate","RON",{"illiquid":null},"v1.n.n","v1.a.a","v1.d.d","v1.q.q","v1.p.p"])");
    ASSERT_TRUE(array) << array.error().description;
    EXPECT_EQ(*array, full_item());
}

TEST(WireItemJson, OptionalFieldsAndLiquidity) {
    // The head ends with a comma and the tail starts with a member, so a liquidity member can be
    // put between them and the text is still valid JSON.
    const std::string head = R"({"id":"d-1","revision":1,"type":"loan","currency":"EUR",)";
    const std::string tail = R"("name_encrypted":"v1.n","amount_encrypted":"v1.a"})";
    const auto bare = WireItem::read_body(head + tail);
    ASSERT_TRUE(bare) << bare.error().description;
    EXPECT_FALSE(bare->liquidity);
    EXPECT_FALSE(bare->description_encrypted);
    EXPECT_FALSE(bare->quantity_encrypted);
    EXPECT_FALSE(bare->payments_remaining_encrypted);

    EXPECT_EQ(WireItem::read_body(head + R"("liquidity":{"locked":null},)" + tail).value().liquidity,
              Liquidity::Locked);
    // Variant names are matched by exact letter case, and an unknown one is an error and not an
    // empty liquidity.
    EXPECT_TRUE(
        fails_with_kind(WireItem::read_body(head + R"("liquidity":"Liquid",)" + tail), ErrorKind::UnknownVariant));
    // The revision has to be a non-negative integer in its written form as well: 1.0 is refused
    // although its value is whole.
    EXPECT_FALSE(WireItem::read_body(R"({"id":"d","revision":-1,"type":"t","currency":"EUR",)" + tail));
    EXPECT_FALSE(WireItem::read_body(R"({"id":"d","revision":1.0,"type":"t","currency":"EUR",)" + tail));
}

TEST(WireCollectionPageJson, LastPageAndMissingRecords) {
    const auto last = WireCollectionPage::read_body(
        R"({"records":[["a-1",7,"real_estate","RON","illiquid","v1.n.n","v1.a.a","v1.d.d","v1.q.q","v1.p.p"]]})");
    ASSERT_TRUE(last) << last.error().description;
    EXPECT_EQ(last->records, std::vector<WireItem>{full_item()});
    // Leaving out the cursor is how the last page is recognised; it reads as empty, without an
    // error.
    EXPECT_FALSE(last->next);
    EXPECT_FALSE(last->inventory_updated_at);

    const auto more = WireCollectionPage::read_body(R"({"records":[],"next":"c 2","inventory_updated_at":"t"})");
    EXPECT_EQ(more.value().next, "c 2");
    // Of the page's three members only the records are required. The cursor may be null, as it is
    // in this text.
    EXPECT_TRUE(fails_with(WireCollectionPage::read_body(R"({"next":null})"), ErrorKind::MissingField,
                           "missing field `records`"));
    // One bad item fails the page.
    EXPECT_FALSE(WireCollectionPage::read_body(R"({"records":[["a",1,"t","EUR",null,"n","a"]]})"));
}

TEST(WireDoomsdayScenarioJson, RevisionIsRequiredTheScenarioIsNot) {
    // Revision 0 with no scenario is a valid record.
    const auto empty = doomsday::WireDoomsdayScenario::read_body(R"({"revision":0})");
    ASSERT_TRUE(empty) << empty.error().description;
    EXPECT_FALSE(empty->scenario_encrypted);
    // The members are given in the opposite order to the record's fields, which makes no
    // difference in the object form.
    EXPECT_EQ(doomsday::WireDoomsdayScenario::read_body(R"({"scenario_encrypted":"v1.s.s","revision":4})").value(),
              (doomsday::WireDoomsdayScenario{"v1.s.s", 4}));
    EXPECT_TRUE(fails_with(doomsday::WireDoomsdayScenario::read_body(R"({"scenario_encrypted":"v1.s.s"})"),
                           ErrorKind::MissingField, "missing field `revision`"));
}

}  // namespace
}  // namespace norvex::inventory
