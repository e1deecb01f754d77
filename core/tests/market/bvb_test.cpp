/*
 * Checks how BVB share pages, which arrive as HTML, become shares and quotes. The page parser
 * finds one table by its id, takes cells out of its rows and passes their text to the price and
 * date readers, which are also tested alone further down. The snapshot test then runs four pages
 * through the same parser and looks shares up across them. The fetch time is passed along
 * throughout, because a date or time is judged against it. Unreadable input gives an empty result
 * at each level, not an error.
 */
#include "market/bvb.h"

#include <gtest/gtest.h>

#include <string>

namespace norvex {
namespace {

using bvb::BvbParsedShare;

// This is noon in Bucharest, two hours ahead in winter, so a morning time on the same day lies
// before the fetch and an afternoon one after it.
constexpr std::string_view BVB_FETCHED_AT = "2024-03-05T10:00:00.000Z";

// A page with a decoy table first, then the share table, with a header row,
// a symbol in <b> inside <a>, entities, and rows the rules skip.
constexpr std::string_view PAGE = R"(<html><body>
<table class="x"><tr><td><b>DECOY</b></td><td>n</td><td>1</td><td></td><td>05.03.2024</td></tr></table>
<TABLE class="grid" ID='GV'>
 <thead><tr><th>Symbol</th><th>Name</th><th>Price</th><th>Var</th><th>Date</th></tr></thead>
 <TBODY>
  <tr><td><a href="/x?s=TLV"><b>tlv</b></a><p>ro tlvaacnor1</p></td><td>Banca&nbsp;Transilvania &amp; Co</td>
      <td>1.234,56</td><td>+1%</td><td>05.03.2024 3:05 PM</td></tr>
  <tr><td><b></b><a>SKIP</a></td><td>Empty bold</td><td>1</td><td></td><td>05.03.2024</td></tr>
  <tr><td><a>SNP</a></td><td>OMV &copy; Petrom &#x41;&#65;</td><td>0,5</td><td></td><td>03/05/2024</td></tr>
  <tr><td><b>DASH</b></td><td>No price</td><td>-</td><td></td><td>05.03.2024</td></tr>
  <tr><td><b>OLD</b></td><td>Too old</td><td>2</td><td></td><td>05.03.1989</td></tr>
  <tr><td><b>FOUR</b></td><td>Four cells</td><td>2</td><td></td></tr>
 </TBODY>
</TABLE>
<table id="gv"><tr><td><b>SECOND</b></td><td></td><td>1</td><td></td><td>05.03.2024</td></tr></table>
</body></html>)";

// The id matches in any letter case, for the attribute name as well as its value, and the first
// table that has it wins: neither the decoy before it nor the second one after it adds a share.
TEST(BvbPage, ReadsTheSharesOfTheTableWithTheId) {
    const std::vector<BvbParsedShare> shares = bvb::parse_bvb_shares_html(PAGE, 0, BVB_FETCHED_AT);
    // The other four body rows fall out one by one: an empty bold symbol is not replaced by the
    // link text beside it, a dash is no price, the year 1989 is too early, and four cells are one
    // too few.
    ASSERT_EQ(shares.size(), 2u);

    const BvbParsedShare& tlv = shares[0];
    EXPECT_EQ(tlv.symbol, "TLV");
    EXPECT_EQ(tlv.isin, std::nullopt);  // "RO TLVAACNOR1" is no ISIN
    EXPECT_EQ(tlv.name, "Banca Transilvania & Co");
    EXPECT_EQ(tlv.price, "1234.56");
    EXPECT_EQ(tlv.quoted_on, "2024-03-05");
    EXPECT_EQ(tlv.quoted_at, std::nullopt);  // 13:05 UTC is after the fetch
    EXPECT_EQ(tlv.source_url, "https://bvb.ro/FinancialInstruments/Details/FinancialInstrumentsDetails.aspx?s=TLV");
    EXPECT_EQ(tlv.page, 0);

    // With no bold element in the cell, the symbol comes from the link. The named reference in the
    // name is not one the parser decodes, so it stays as written, while the two numeric ones both
    // give A.
    const BvbParsedShare& snp = shares[1];
    EXPECT_EQ(snp.symbol, "SNP");
    EXPECT_EQ(snp.name, "OMV &copy; Petrom AA");
    EXPECT_EQ(snp.price, "0.5");
    EXPECT_EQ(snp.quoted_on, "2024-03-05");  // month first

    // The blanks around this ISIN are trimmed and it is accepted, unlike the one above with a
    // blank inside. 09:15 in Bucharest is 07:15 UTC, before the fetch, so the time is kept as
    // well.
    const std::string with_isin =
        R"(<table id="gv"><tr><td><a><b>TLV</b></a><p> ROTLVAACNOR1 </p></td><td>B</td><td>20</td><td></td>)"
        R"(<td>2024-03-05 09:15</td></tr></table>)";
    const auto read = bvb::parse_bvb_shares_html(with_isin, 1, BVB_FETCHED_AT);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].isin, "ROTLVAACNOR1");
    EXPECT_EQ(read[0].quoted_at, "2024-03-05T07:15:00.000Z");

    // The market code follows from the page number given to the parser: this share was read as
    // page 1, and the one from page 0 below gets a different code.
    const auto quote = bvb::to_raw_feed_quote(read[0], BVB_FETCHED_AT);
    EXPECT_EQ(quote.mic_code, "XCAN");
    EXPECT_EQ(quote.currency, "RON");
    EXPECT_EQ(quote.price_type, "last_trade");
    EXPECT_EQ(quote.quoted_at, "2024-03-05T07:15:00.000Z");
    EXPECT_EQ(bvb::to_raw_feed_quote(shares[0], BVB_FETCHED_AT).mic_code, "XBSE");
}

TEST(BvbPage, PagesWithoutAReadableTableYieldNothing) {
    const std::string_view pages[] = {
        "",
        "<table><tr><td>no id</td></tr></table>",
        "<table id=\"gv\"",  // tag never closed
        "<table id=\"gv\"><tr><td><b>A</b></td></tr>",  // table never closed
        "<table id = \"gv\"><tr></tr></table>",  // spaces around "="
    };
    // The result is a plain list with no error beside it, so a caller cannot tell a page that was
    // cut off from one that has no such table.
    for (std::string_view page : pages)
        EXPECT_TRUE(bvb::parse_bvb_shares_html(page, 0, BVB_FETCHED_AT).empty()) << page;
    const std::string huge(bvb::MAX_PAGE_BYTES + 1, ' ');
    EXPECT_TRUE(bvb::parse_bvb_shares_html(huge, 0, BVB_FETCHED_AT).empty());
}

TEST(BvbPage, ElementsAreFoundByExactTagName) {
    // The name must end where the tag name ends, or the line break element would be taken for a
    // bold one. Letter case is ignored, and a newline ends the name as well as a blank does.
    EXPECT_EQ(bvb::find_element("<br><b>x</b>", "b"), "x");
    EXPECT_EQ(bvb::find_element("<B\nclass=y>x</b>", "b"), "x");
    EXPECT_EQ(bvb::find_element("<b>x", "b"), std::nullopt);
    EXPECT_EQ(bvb::find_element("<b>a<b>b</b>c</b>", "b"), "a<b>b");  // nesting is not tracked
    // The empty cell must keep its place, since rows are read by position: without it the third
    // value would move into the second column. The last cell is never closed and is left out.
    const std::vector<std::string_view> cells = {"1", "", "3"};
    EXPECT_EQ(bvb::find_elements("<td>1</td><td/></td><td a=1>3</td><td>open", "td"), cells);
}

TEST(BvbPage, CellTextDecodesReferencesOnce) {
    // Tags go before references are decoded, so an escaped bracket survives as text, and one pass
    // turns an escaped ampersand followed by "lt;" into a reference, not a bracket. Hex 41 and
    // decimal 65 are both A, and a plus sign before the digits is accepted. A surrogate, a number
    // beyond Unicode and a capital X leave the reference as it was. A removed tag leaves a blank,
    // so the words around it do not run together.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Rock &amp; Roll", "Rock & Roll"},
        {"&copy; 2024", "&copy; 2024"},
        {"&#x41;&#65;&#x+42;&#+67;", "AABC"},
        {"&amp;lt;", "&lt;"},
        {"&#xD800; &#99999999999; &#X41;", "&#xD800; &#99999999999; &#X41;"},
        {"a &lt;b&gt; &quot;c&quot; &apos;d&#39;", "a <b> \"c\" 'd'"},
        {"<span>one</span>two", "one two"},
        {"  a\xC2\xA0\t b\n ", "a b"},
        {"x > y", "x y"},
        {"1 &amp 2;", "1 &amp 2;"},
        {"cut <b", "cut"},
    };
    for (const auto& [html, plain] : cases) EXPECT_EQ(bvb::clean_cell_text(html), plain) << html;
}

TEST(BvbPage, PriceCellsReadBothSeparatorStyles) {
    // When both separators occur, the later one is the decimal mark: "1.234,56" and "1,234.56"
    // both give 1234.56. A separator that repeats can only group digits, so "1.234.567" is a whole
    // number. Zero counts as no price. The literal with the no-break space is split because a hex
    // escape would otherwise swallow the digits after it.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"1.234,56", "1234.56"},
        {"1,234.56", "1234.56"},
        {"1.234.567", "1234567"},
        {"12,5", "12.5"},
        {"1,234,567", "1234567"},
        {"1\xC2\xA0"
         "234,5",
         "1234.5"},
        {"0.5", "0.5"},
        {"-", std::nullopt},
        {"N/A", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"0", std::nullopt},
    };
    for (const auto& [cell, price] : cases) EXPECT_EQ(bvb::parse_bvb_price(cell), price) << cell;
}

TEST(BvbPage, DateCellsReadInBucharestTime) {
    struct Case {
        std::string_view cell;
        std::string_view fetched_at;
        // None means the whole cell is refused; a result with an empty second part is a day
        // without a usable time.
        std::optional<bvb::BvbDateTime> read;
    };
    using D = bvb::BvbDateTime;
    // The separator sets the order: dots put the day first, slashes the month, dashes the year. A
    // malformed time such as "13:00 PM" refuses the day too, whereas a well-formed time after the
    // fetch costs just the time. "12:00 am" is midnight, so the UTC time falls on the 4th while
    // the day stays the 5th. On the October Sunday 03:30 happens twice and the earlier one is
    // taken, at three hours ahead: 00:30 UTC.
    const Case cases[] = {
        {"05.03.2024", BVB_FETCHED_AT, D{"2024-03-05", std::nullopt}},
        {"03/05/2024", BVB_FETCHED_AT, D{"2024-03-05", std::nullopt}},
        {"2024-03-05", BVB_FETCHED_AT, D{"2024-03-05", std::nullopt}},
        {"+5.+3.+2024 9:00:30", BVB_FETCHED_AT, D{"2024-03-05", "2024-03-05T07:00:30.000Z"}},
        {"05.03.1989", BVB_FETCHED_AT, std::nullopt},
        {"05.03.2101", BVB_FETCHED_AT, std::nullopt},
        {"30.02.2024", BVB_FETCHED_AT, std::nullopt},
        {"05.03", BVB_FETCHED_AT, std::nullopt},
        {"n/a", BVB_FETCHED_AT, std::nullopt},
        {"05.03.2024 3:05 PM", "2024-03-05T20:00:00Z", D{"2024-03-05", "2024-03-05T13:05:00.000Z"}},
        {"05.03.2024 12:00 am", "2024-03-05T20:00:00Z", D{"2024-03-05", "2024-03-04T22:00:00.000Z"}},
        {"05.03.2024 13:00 PM", BVB_FETCHED_AT, std::nullopt},
        {"05.03.2024 1:2:3:4", BVB_FETCHED_AT, std::nullopt},
        {"05.03.2024 930", BVB_FETCHED_AT, std::nullopt},
        {"05.03.2024 9:30 XM", BVB_FETCHED_AT, std::nullopt},
        {"05.03.2024 24:00", BVB_FETCHED_AT, std::nullopt},
        {"05.03.2024 9:30 AM x", BVB_FETCHED_AT, std::nullopt},
        // The last Sunday of October: 03:30 is still summer time, 04:00 is not.
        {"27.10.2024 03:30", "2024-10-28T00:00:00Z", D{"2024-10-27", "2024-10-27T00:30:00.000Z"}},
        {"27.10.2024 04:00", "2024-10-28T00:00:00Z", D{"2024-10-27", "2024-10-27T02:00:00.000Z"}},
        // The day after the fetch exists somewhere on Earth only from 10:00 UTC.
        {"06.03.2024", "2024-03-05T09:59:59Z", std::nullopt},
        {"06.03.2024", "2024-03-05T10:00:00Z", D{"2024-03-06", std::nullopt}},
    };
    for (const Case& c : cases) EXPECT_EQ(bvb::parse_bvb_datetime(c.cell, c.fetched_at), c.read) << c.cell;
}

TEST(BvbSnapshot, PagesInOrderAndTheFirstShareOfASymbolWins) {
    // Builds the smallest page that yields a share: a table with the id and one row of five cells.
    const auto row = [](std::string_view symbol, std::string_view price) {
        return "<table id='gv'><tr><td><b>" + std::string(symbol) + "</b></td><td></td><td>" + std::string(price) +
               "</td><td></td><td>05.03.2024</td></tr></table>";
    };
    market_snapshots::BvbSharesSnapshotResponse response;
    response.pages.regulated = row("TLV", "20");
    // An empty page adds no shares but keeps its number, so the last page is still number 3 below.
    response.pages.growth = "";
    response.pages.aero = row("tlv", "21");
    response.pages.intl = row("AAPL", "150");
    const auto snapshot = bvb::parse_bvb_shares_snapshot(response, BVB_FETCHED_AT);
    // Both spellings of TLV stay in the list; it is the lookup that returns the earlier page's
    // price, 20 and not 21.
    ASSERT_EQ(snapshot.shares().size(), 3u);
    EXPECT_EQ(snapshot.find(" tlv ")->price, "20");
    EXPECT_EQ(snapshot.find("aapl")->page, 3);
    EXPECT_EQ(snapshot.find("MISSING"), nullptr);
    // The kind alone picks the message, so an empty server text still gives a full sentence.
    EXPECT_EQ(bvb::map_api_error({api::ApiErrorKind::Unauthorized, ""}).message, "Sign in to refresh BVB prices.");
    EXPECT_EQ(bvb::map_api_error({api::ApiErrorKind::Http, "x"}).kind,
              price_feeds::PriceFeedErrorKind::UnexpectedResponse);
}

}  // namespace
}  // namespace norvex
