// Arbitrary bytes as the exchanges' share lists: as a Bucharest HTML page
// and as its cells, and as Budapest rows (a JSON array, or a whole snapshot
// answer). Nothing may crash or read past the input, and every share that
// comes out must hold the checked shapes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/reader.h"
#include "market/bse.h"
#include "market/bvb.h"
#include "market/snapshots.h"
#include "money/decimal.h"

namespace {

constexpr std::string_view FETCHED_AT = "2025-03-07T14:05:09.123Z";

void require(bool condition) {
    if (!condition) std::abort();
}

void check_price(const std::optional<std::string>& price) {
    if (price) require(norvex::portfolio::scaled(*price).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvex;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    for (const bvb::BvbParsedShare& share : bvb::parse_bvb_shares_html(text, 1, FETCHED_AT)) {
        require(bse::is_share_code(share.symbol));
        require(share.quoted_on.size() == 10);
        check_price(share.price);
        require(!share.isin || bse::is_isin_shape(*share.isin));
    }
    check_price(bvb::parse_bvb_price(text));
    (void)bvb::parse_bvb_datetime(text, FETCHED_AT);
    require(bvb::clean_cell_text(text).size() <= size * 4 + 1);

    std::vector<json::Value> rows;
    if (auto parsed = json::parse(text); parsed && parsed->is_array()) rows = *parsed->as_array();
    if (auto snapshot = market_snapshots::BseSharesSnapshotResponse::read_body(text)) {
        rows.insert(rows.end(), snapshot->segments.main.begin(), snapshot->segments.main.end());
    }
    for (const bse::BseParsedShare& share : bse::parse_bse_segment_rows(rows, FETCHED_AT)) {
        require(bse::is_share_code(share.seccode));
        require(share.last_price.has_value() == share.last_trade_on.has_value());
        require(share.last_price || share.best_bid || share.best_ask);
        check_price(share.last_price);
        check_price(share.best_bid);
        check_price(share.best_ask);
        for (std::string_view side : {"bid", "ask", "last_trade"}) (void)bse::select_bse_quote(share, side, FETCHED_AT);
    }
    return 0;
}
