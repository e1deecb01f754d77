/*
 * Describes the server's price records to the JSON layer, one record table per struct, and reads
 * two answers through them: a page of history and the result of a save. The tables nest, as a page
 * lists entries and a save result lists retained quotes, so a change to an inner table reaches the
 * outer answer too. Prices, dates and times are taken over as text, with no parsing or range check
 * here.
 */
#include "portfolio/price_history.h"

#include "json/body.h"

namespace norvex::price_history {

// The helper follows the field's type: plain fields are required and std::optional fields are
// optional. A field whose type changes needs its helper changed with it.
const json::Record<PriceHistoryEntry>& price_history_entry_record() {
    using E = PriceHistoryEntry;
    // The table is made once, on the first call, and lives as long as the program; callers may
    // keep the reference.
    static const json::Record<E> record("PriceHistoryEntry",
                                        {
                                            json::required("id", &E::id),
                                            json::required("ticker", &E::ticker),
                                            json::required("exchange", &E::exchange),
                                            json::required("price", &E::price),
                                            json::required("currency", &E::currency),
                                            json::optional("price_type", &E::price_type),
                                            json::optional("source", &E::source),
                                            json::optional("source_url", &E::source_url),
                                            json::optional("provider", &E::provider),
                                            json::optional("quoted_on", &E::quoted_on),
                                            json::optional("quoted_at", &E::quoted_at),
                                            json::optional("fetched_at", &E::fetched_at),
                                            json::optional("provider_updated_at", &E::provider_updated_at),
                                            json::optional("created_at", &E::created_at),
                                            json::optional("raw_price", &E::raw_price),
                                            json::optional("raw_currency", &E::raw_currency),
                                            json::optional("raw_scale", &E::raw_scale),
                                            json::optional("applied", &E::applied),
                                            json::required("is_current", &E::is_current),
                                        });
    return record;
}

const json::Record<PriceHistoryPage>& price_history_page_record() {
    // Asking for the entry record here builds it first if nothing has used it yet, so the order in
    // which the records are first called doesn't matter.
    static const json::Record<PriceHistoryPage> record(
        "PriceHistoryPage",
        {
            json::required("history", &PriceHistoryPage::history, json::list_of(price_history_entry_record())),
            json::optional("next_cursor", &PriceHistoryPage::next_cursor),
        });
    return record;
}

// Every member but the id is optional, so an instrument without a current price can still be
// listed. The id is the instrument's; the observation's own number is current_price_history_id.
const json::Record<SavedPriceObservation>& saved_price_observation_record() {
    using O = SavedPriceObservation;
    static const json::Record<O> record("SavedPriceObservation",
                                        {
                                            json::required("id", &O::id),
                                            json::optional("current_price_history_id", &O::current_price_history_id),
                                            json::optional("current_price", &O::current_price),
                                            json::optional("current_price_quoted_on", &O::current_price_quoted_on),
                                            json::optional("current_price_type", &O::current_price_type),
                                            json::optional("current_price_quoted_at", &O::current_price_quoted_at),
                                            json::optional("current_price_source", &O::current_price_source),
                                            json::optional("current_price_provider", &O::current_price_provider),
                                            json::optional("current_price_updated_at", &O::current_price_updated_at),
                                            json::optional("current_price_fetched_at", &O::current_price_fetched_at),
                                            json::optional("current_price_source_url", &O::current_price_source_url),
                                        });
    return record;
}

const json::Record<SavedPrices>& saved_prices_record() {
    using S = SavedPrices;
    // The count names its codec, json::usize, because the field is a std::size_t and not one of
    // the fixed-width integers used for ids and revisions. The map and the lists use the defaulted
    // helper, being plain containers with an empty default and no std::optional around them.
    static const json::Record<S> record(
        "SavedPrices",
        {
            json::required("saved", &S::saved, json::usize),
            json::defaulted("price_history_ids", &S::price_history_ids),
            json::defaulted("saved_ids", &S::saved_ids),
            json::defaulted("replayed_ids", &S::replayed_ids),
            json::defaulted("retained_quotes", &S::retained_quotes, json::list_of(saved_price_observation_record())),
            json::optional("saved_at", &S::saved_at),
        });
    return record;
}

// The cursor is handed on as received. A caller walking the history goes on while next_cursor is
// present, and an empty history list alone doesn't mark the end.
json::JsonResult<PriceHistoryPage> PriceHistoryPage::read_body(std::string_view body) {
    return json::read_body(body, price_history_page_record());
}

// Gives back what the server reported without comparing the parts: that the count agrees with the
// id lists isn't checked here.
json::JsonResult<SavedPrices> SavedPrices::read_body(std::string_view body) {
    return json::read_body(body, saved_prices_record());
}

}  // namespace norvex::price_history
