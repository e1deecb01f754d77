#pragma once
// The two exchange snapshots the product's server passes on nearly raw: the
// Budapest share rows as generic JSON values by market segment, and the
// Bucharest share list pages as HTML texts. Their contents are parsed by the
// exchanges' snapshot parsers, not here.

#include <string>
#include <string_view>
#include <vector>

#include "json/fields.h"

namespace norvex::market_snapshots {

struct BseSharesSegments {
    std::vector<json::Value> main;  // rows of any JSON type; keys kept in their order
    std::vector<json::Value> xtend;

    bool operator==(const BseSharesSegments&) const = default;
};

// The answer of GET /api/v1/market-data/bse/shares.
struct BseSharesSnapshotResponse {
    std::string source;
    std::string source_url;
    std::string fetched_at;
    BseSharesSegments segments;

    bool operator==(const BseSharesSnapshotResponse&) const = default;

    static json::JsonResult<BseSharesSnapshotResponse> read_body(std::string_view body);
};

// An empty page text yields no share.
struct BvbSharesPages {
    std::string regulated;
    std::string growth;
    std::string aero;
    std::string intl;

    bool operator==(const BvbSharesPages&) const = default;
};

// The answer of GET /api/v1/market-data/bvb/shares.
struct BvbSharesSnapshotResponse {
    std::string source;
    std::string source_url;
    std::string fetched_at;
    BvbSharesPages pages;

    bool operator==(const BvbSharesSnapshotResponse&) const = default;

    static json::JsonResult<BvbSharesSnapshotResponse> read_body(std::string_view body);
};

const json::Record<BseSharesSegments>& bse_shares_segments_record();
const json::Record<BseSharesSnapshotResponse>& bse_shares_snapshot_record();
const json::Record<BvbSharesPages>& bvb_shares_pages_record();
const json::Record<BvbSharesSnapshotResponse>& bvb_shares_snapshot_record();

}  // namespace norvex::market_snapshots
