/*
 * Generates the benchmark text and holds the descriptions that bind each JSON key to a struct
 * member. instrument_array fills one Instrument after another and writes it through
 * instrument_record(), which hands the nested listing to listing_record(). Writer and readers thus
 * share one description, and a key changed there changes on both sides. The values come from the
 * record's index alone, so the same target size gives the same text on every run.
 */
#pragma once
// The 10 MB answer of the JSON benchmarks: an array of instrument-like
// records, the shape of the largest answers the server sends, with the
// record descriptions that read it. Shared by json_bench.cpp and the peer
// readers in peers/.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/currency.h"
#include "json/fields.h"

namespace norvex::bench {

struct Listing {
    std::string ticker;
    std::string exchange;
    format::Currency currency = format::Currency::EUR;
};

// The std::optional members keep an absent value apart from an empty or zero one; the plain
// members start out empty, zero or false, and the listing's currency starts as EUR.
struct Instrument {
    std::string id;
    std::uint64_t account_id = 0;
    Listing listing;
    std::optional<std::string> isin;
    std::string asset_type;
    std::string name_encrypted;
    std::string preferred_price;
    std::uint64_t details_revision = 0;
    std::uint64_t price_feed_revision = 0;
    std::optional<std::string> price_feed_encrypted;
    std::optional<std::uint64_t> current_price_history_id;
    std::optional<std::string> current_price;
    std::optional<std::string> current_price_quoted_on;
    std::optional<std::string> current_price_provider;
    bool archived = false;
    std::vector<std::string> tags;
};

inline const json::Record<Listing>& listing_record() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const json::Record<Listing> record("Listing", {
                                                             json::required("ticker", &Listing::ticker),
                                                             json::required("exchange", &Listing::exchange),
                                                             json::required("currency", &Listing::currency),
                                                         });
    return record;
}

inline const json::Record<Instrument>& instrument_record() {
    // Building this calls listing_record(), so the nested description exists before the outer one
    // refers to it.
    static const json::Record<Instrument> record(
        "Instrument", {
                          json::required("id", &Instrument::id),
                          json::required("account_id", &Instrument::account_id),
                          json::required("listing", &Instrument::listing, listing_record()),
                          json::optional("isin", &Instrument::isin),
                          json::required("asset_type", &Instrument::asset_type),
                          json::required("name_encrypted", &Instrument::name_encrypted),
                          json::defaulted("preferred_price", &Instrument::preferred_price),
                          json::required("details_revision", &Instrument::details_revision),
                          json::defaulted("price_feed_revision", &Instrument::price_feed_revision),
                          json::optional("price_feed_encrypted", &Instrument::price_feed_encrypted),
                          json::optional("current_price_history_id", &Instrument::current_price_history_id),
                          json::optional("current_price", &Instrument::current_price),
                          json::optional("current_price_quoted_on", &Instrument::current_price_quoted_on),
                          json::optional("current_price_provider", &Instrument::current_price_provider),
                          json::defaulted("archived", &Instrument::archived),
                          json::defaulted("tags", &Instrument::tags),
                      });
    return record;
}

// The size is checked before each record, so the text ends up at or past target_bytes, by the rest
// of the last record and the closing bracket. A target of 0 gives an array without records.
inline std::string instrument_array(std::size_t target_bytes) {
    json::Writer out;
    out.begin_array();
    for (std::uint64_t i = 0; out.text().size() < target_bytes; ++i) {
        Instrument instrument;
        // Unique per record, and of one length while i stays below 9,000,000: i = 0 gives
        // 01HZX1000000QK7M2V.
        instrument.id = "01HZX" + std::to_string(1000000 + i) + "QK7M2V";
        instrument.account_id = 4242;
        // Tickers repeat after 997 records. For i = 1000 the ticker is TCK3, the exchange XNAS
        // (1000 % 3 is 1) and the currency the one at index 4; the table needs at least six
        // entries.
        instrument.listing = {"TCK" + std::to_string(i % 997), i % 3 == 0 ? "XETR" : "XNAS",
                              format::ALL_CURRENCIES[i % 6]};
        // Odd records leave this empty, so both a present and an absent optional occur.
        if (i % 2 == 0) instrument.isin = "DE000" + std::to_string(1000000 + i);
        instrument.asset_type = i % 5 == 0 ? "crypto" : "etf";
        instrument.name_encrypted =
            "v1.q8Vd2nLmR0xY7aBc.7Hk2p9Qw+Zr4Tn6Ls1Df8Gh3Jk5Mn0Bv2Cx7Za9Sd4Fg6Hj1Kl3Qw8Er5Ty0Ui==";
        instrument.preferred_price = "last_trade";
        instrument.details_revision = i * 7 + 1;
        instrument.price_feed_revision = i % 11;
        if (i % 4 == 0)
            instrument.price_feed_encrypted = "v1.Zx9Cv8Bn7Mq6Wa5Es4Rd3Tf2Yg1Uh0.Ij9Ok8Pl7Az6Sx5Dc4Fv3Gb2Hn1Jm0Kq==";
        // The four price members are set together or not at all: records 0, 3, 6 and so on have
        // none. For i = 901 the id is 900901 and the price 101.25, as 901 % 900 is 1.
        if (i % 3 != 0) {
            instrument.current_price_history_id = 900000 + i;
            instrument.current_price = std::to_string(100 + i % 900) + ".25";
            instrument.current_price_quoted_on = "2024-05-17";
            instrument.current_price_provider = "twelvedata";
        }
        // The quote inside the second tag has to be escaped in JSON, so a reader can't take every
        // string over unchanged.
        instrument.tags = {"growth", "dist\"ributing"};
        instrument_record().write(out, instrument);
    }
    out.end_array();
    return out.take();
}

// Decimal megabytes: 10,000,000 bytes, not 10 × 1024 × 1024.
inline constexpr std::size_t ANSWER_BYTES = 10 * 1000 * 1000;

}  // namespace norvex::bench
