// The text reader's direct calls (keys with their comma and colon, plain
// texts, plain whole numbers, enumeration names, nulls and list elements)
// against the general steps of an input that merely wraps a reader: the
// same records, and the same errors at the same places, for compact texts
// like the answers, for every value kind at the edges of its direct form,
// and for every small damage to them.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json/currency.h"
#include "json/fields.h"
#include "json/reader.h"
#include "support/general_steps_input.h"

namespace norvex::json {
namespace {

// The enumerators stand in the same order as SIDE_NAMES, because enumeration<Side> is given names
// alone and can pair them by position: 0 is "buy", 1 is "sell", 2 is "buy_back". Reordering one
// list without the other would swap meanings and still compile.
enum class Side : std::uint8_t { Buy, Sell, BuyBack };
// Names that start alike, so only the whole name between its quotes counts.
constexpr std::array<std::string_view, 3> SIDE_NAMES = {"buy", "sell", "buy_back"};

// Holds one field for each value kind under test: text, enumeration, unsigned numbers of 8, 32 and
// 64 bits, a signed number, optional number and text, currency, flag and list. The different
// widths matter because each has its own largest value.
struct Lot {
    std::string id;
    Side side = Side::Buy;
    std::uint8_t grade = 0;
    std::uint32_t count = 0;
    std::uint64_t revision = 0;
    std::int64_t sequence = 0;
    std::optional<std::int64_t> order;
    std::optional<std::string> note;
    format::Currency currency = format::Currency::EUR;
    std::optional<format::Currency> fee_currency;
    bool settled = false;
    std::vector<std::string> tags;
};

struct Book {
    std::string owner;
    std::vector<Lot> lots;
    std::size_t pages = 0;
};

// The static is built on the first call and shared by later ones. The order of the fields is also
// the order of the array form, so the test text ["x","sell",1,2,3,4,null,null,"USD","GBP",true,[]]
// has to change along with this list.
const Record<Lot>& lot_record() {
    static const Record<Lot> record("Lot", {
                                               required("id", &Lot::id),
                                               required("side", &Lot::side, enumeration<Side>(SIDE_NAMES)),
                                               required("grade", &Lot::grade),
                                               required("count", &Lot::count),
                                               required("revision", &Lot::revision),
                                               required("sequence", &Lot::sequence),
                                               optional("order", &Lot::order),
                                               optional("note", &Lot::note),
                                               required("currency", &Lot::currency),
                                               optional("fee_currency", &Lot::fee_currency),
                                               defaulted("settled", &Lot::settled),
                                               defaulted("tags", &Lot::tags),
                                           });
    return record;
}

// Calling lot_record() inside the initialiser makes sure the inner record exists before the list
// field refers to it, whichever of the two functions a test calls first.
const Record<Book>& book_record() {
    static const Record<Book> record("Book", {
                                                 required("owner", &Book::owner),
                                                 required("lots", &Book::lots, list_of(lot_record())),
                                                 defaulted("pages", &Book::pages, usize),
                                             });
    return record;
}

// Turns a result into one string, so a single comparison covers everything: a success becomes its
// written JSON, a failure its kind, description, line and column. Two reads that fail for the same
// reason at different places therefore still differ.
std::string book_outcome(const JsonResult<Book>& result) {
    if (result) return "ok " + book_record().write_json(*result);
    const JsonError& error = result.error();
    return "error " + std::to_string(static_cast<int>(error.kind)) + " " + error.description + " @" +
           std::to_string(error.line) + ":" + std::to_string(error.column);
}

std::string read_directly(std::string_view text) { return book_outcome(book_record().read_json(text)); }

std::string read_by_general_steps(std::string_view text) {
    return book_outcome(general_steps_read(text, book_record()));
}

// The id goes between quotes here, so it must already be escaped as JSON, while side brings its
// own quotes and may be any value, even an object. The numbers are four whole members without a
// comma at either end. Keys follow the order of lot_record.
std::string lot_text(std::string_view id, std::string_view side, std::string_view numbers) {
    return R"({"id":")" + std::string(id) + R"(","side":)" + std::string(side) + "," + std::string(numbers) +
           R"(,"order":null,"note":"a note","currency":"HUF","fee_currency":null,"settled":false,"tags":["x"]})";
}

// The comma goes before each lot but the first, so no lots give "lots":[] and two give one comma
// between them.
std::string book_text(const std::vector<std::string>& lots) {
    std::string text = R"({"owner":"o1","lots":[)";
    for (std::size_t i = 0; i < lots.size(); ++i) text += (i == 0 ? "" : ",") + lots[i];
    return text + R"(],"pages":3})";
}

TEST(JsonDirectReads, ValuesAtTheEdgesOfTheirDirectFormReadAsByTheGeneralSteps) {
    const std::string plain_numbers = R"("grade":1,"count":2,"revision":3,"sequence":4)";
    struct Case {
        std::string side;
        std::string numbers;
    };
    // The first three rows stay within the direct form. 255 and 4294967295 are the largest values
    // of their fields, and 9999999999999999999 is the largest number of nineteen digits, which
    // still fits 64 unsigned bits. With twenty digits it depends on the value:
    // 18446744073709551615 fits, 18446744073709551616 is one too many. The signed sequence ends at
    // 9223372036854775807.
    const Case cases[] = {
        {R"("buy")", plain_numbers},
        {R"("buy_back")", plain_numbers},
        {R"("sell")", R"("grade":255,"count":4294967295,"revision":9999999999999999999,"sequence":0)"},
        // Past the direct form: out of range, twenty digits, fraction,
        // exponent, sign, leading zero, a name with an escape or unknown.
        {R"("bu\u0079")", R"("grade":256,"count":2,"revision":3,"sequence":4)"},
        {R"("buyx")", R"("grade":0,"count":4294967296,"revision":3,"sequence":4)"},
        {R"({"sell":null})", R"("grade":1,"count":2,"revision":18446744073709551615,"sequence":4)"},
        {R"("sell")", R"("grade":1,"count":2,"revision":18446744073709551616,"sequence":4)"},
        {R"("sell")", R"("grade":1,"count":2,"revision":12345678901234567890,"sequence":9223372036854775807)"},
        {R"("sell")", R"("grade":1,"count":2,"revision":3,"sequence":9223372036854775808)"},
        {R"("sell")", R"("grade":1,"count":2,"revision":3,"sequence":-9223372036854775808)"},
        {R"("sell")", R"("grade":1.5,"count":2,"revision":3,"sequence":4)"},
        {R"("sell")", R"("grade":1,"count":2e3,"revision":3,"sequence":4)"},
        {R"("sell")", R"("grade":1,"count":2E0,"revision":3.0,"sequence":4)"},
        {R"("sell")", R"("grade":1,"count":2,"revision":03,"sequence":4)"},
        {R"("sell")", R"("grade":0,"count":0,"revision":0,"sequence":-0)"},
        {R"("sell")", R"("grade":-1,"count":2,"revision":3,"sequence":-4)"},
    };
    for (const Case& c : cases) {
        // A plain lot follows the one with the odd value, so a reader left at the wrong place
        // after that value gives a different record or error further on.
        const std::string text =
            book_text({lot_text("l1", c.side, c.numbers), lot_text("l2", R"("buy")", plain_numbers)});
        EXPECT_EQ(read_directly(text), read_by_general_steps(text)) << text;
    }
    // Texts with escapes or outside ASCII, keys out of order or repeated, an
    // unknown key, and whitespace where the direct calls expect none.
    const std::string others[] = {
        book_text({lot_text("caf\u00e9", R"("buy")", plain_numbers)}),
        book_text({lot_text(R"(a\"b\\c\u00e9)", R"("buy")", plain_numbers)}),
        R"({"lots":[],"owner":"o","owner":"p"})",
        R"({"owner":"o","lots":[{"side":"buy","id":"x","grade":1,"count":2,"revision":3,"sequence":4,"currency":"EUR"}]})",
        R"({"owner":"o","extra":{"a":[1,2]},"lots":[ ],"pages":7})",
        R"({"owner":"o","lots":[{"id":"x","id":"y"}]})",
        " { \"owner\" : \"o\" ,\n\"lots\" : [ " + lot_text("l", R"("sell")", plain_numbers) + " , " +
            lot_text("m", "\"buy\" ", plain_numbers) + " ] } ",
        R"({"owner":"o","lots":[["x","sell",1,2,3,4,null,null,"USD","GBP",true,[]]]})",
        R"({"owner":"o","lots":[],})",
        R"({"owner":"o","lots":[,]})",
        R"({"owner":"o","lots":[{}],"pages":1})",
    };
    for (const std::string& text : others) EXPECT_EQ(read_directly(text), read_by_general_steps(text)) << text;
}

TEST(JsonDirectReads, EveryDamageFailsOrReadsAsByTheGeneralSteps) {
    const std::string plain_numbers = R"("grade":1,"count":2,"revision":3,"sequence":4)";
    const std::string good =
        book_text({lot_text("l1", R"("buy_back")", plain_numbers),
                   lot_text("l2", R"("sell")", R"("grade":9,"count":10,"revision":11,"sequence":12)")});
    // The undamaged text has to read first. Otherwise the loop below could compare nothing but
    // failures and still pass. rfind with position 0 tests for the prefix "ok ".
    ASSERT_EQ(read_directly(good).rfind("ok ", 0), 0u) << read_directly(good);
    // Besides the structural characters there are the start of null, the parts of a number, a
    // backslash that opens an escape, a control character that a string may not hold, and the
    // first byte of a two-byte UTF-8 sequence without its second.
    const std::string replacements[] = {" ", ",", ":", "\"", "}",  "]",    "{",   "n",
                                        "0", "-", ".", "e",  "\\", "\x01", "\xC3"};
    // The loop includes good.size() itself, so the place behind the last character is tried too.
    // ASSERT_EQ ends the test at the first difference, which keeps one fault from printing a long
    // text for each position after it.
    for (std::size_t at = 0; at <= good.size(); ++at) {
        for (const std::string& text : damaged_at(good, at, replacements))
            ASSERT_EQ(read_directly(text), read_by_general_steps(text)) << text;
    }
}

}  // namespace
}  // namespace norvex::json
