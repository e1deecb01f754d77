/*
 * Describes the two snapshot answers as JSON records and reads response bodies through them. Each
 * record ties a JSON key to a struct member, and the outer record of an answer embeds the record
 * of its nested part. The read_body functions hand the text and the outer record to the shared
 * JSON reader and return its result unchanged.
 */
#include "market/snapshots.h"

#include "json/body.h"

namespace norvex::market_snapshots {

const json::Record<BseSharesSegments>& bse_shares_segments_record() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid; C++ makes this initialisation safe between threads. The quoted keys are the
    // wire names: renaming a member leaves them alone, and the compiler cannot notice a misspelt
    // one.
    static const json::Record<BseSharesSegments> record("BseSharesSegments",
                                                        {
                                                            json::defaulted("main", &BseSharesSegments::main),
                                                            json::defaulted("xtend", &BseSharesSegments::xtend),
                                                        });
    return record;
}

const json::Record<BseSharesSnapshotResponse>& bse_shares_snapshot_record() {
    using R = BseSharesSnapshotResponse;
    // The segments record is requested while this one is being built, so it is finished first and,
    // as statics are destroyed in reverse order, also outlives this one.
    static const json::Record<R> record("BseSharesSnapshotResponse",
                                        {
                                            json::required("source", &R::source),
                                            json::required("source_url", &R::source_url),
                                            json::required("fetched_at", &R::fetched_at),
                                            json::required("segments", &R::segments, bse_shares_segments_record()),
                                        });
    return record;
}

const json::Record<BvbSharesPages>& bvb_shares_pages_record() {
    // Here regulated and aero are required while growth and intl are defaulted, unlike the
    // Budapest segments, which are both defaulted. Changing one of these kinds changes which
    // answers are accepted.
    static const json::Record<BvbSharesPages> record("BvbSharesPages",
                                                     {
                                                         json::required("regulated", &BvbSharesPages::regulated),
                                                         json::defaulted("growth", &BvbSharesPages::growth),
                                                         json::required("aero", &BvbSharesPages::aero),
                                                         json::defaulted("intl", &BvbSharesPages::intl),
                                                     });
    return record;
}

const json::Record<BvbSharesSnapshotResponse>& bvb_shares_snapshot_record() {
    using R = BvbSharesSnapshotResponse;
    // The pages object itself is required, even though two of its members are defaulted.
    static const json::Record<R> record("BvbSharesSnapshotResponse",
                                        {
                                            json::required("source", &R::source),
                                            json::required("source_url", &R::source_url),
                                            json::required("fetched_at", &R::fetched_at),
                                            json::required("pages", &R::pages, bvb_shares_pages_record()),
                                        });
    return record;
}

// Callers get a JsonResult and have to check it before using the snapshot.
json::JsonResult<BseSharesSnapshotResponse> BseSharesSnapshotResponse::read_body(std::string_view body) {
    return json::read_body(body, bse_shares_snapshot_record());
}

json::JsonResult<BvbSharesSnapshotResponse> BvbSharesSnapshotResponse::read_body(std::string_view body) {
    return json::read_body(body, bvb_shares_snapshot_record());
}

}  // namespace norvex::market_snapshots
