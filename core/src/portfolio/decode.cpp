// Each record of a portfolio answer decoded on its own: a trade, a
// dividend, the groups, an instrument and a holding.
#include "portfolio/decode.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>

#include "base/text.h"
#include "json/codec.h"
#include "money/decimal.h"
#include "portfolio/decode_fields.h"
#include "portfolio/decode_records.h"
#include "portfolio/instrument_feed.h"
#include "portfolio/ledger.h"
#include "tax/calculator.h"

namespace norvex::portfolio {

namespace {

using Message = std::string;
using decode_fields::message;
using decode_fields::open;
using decode_fields::open_trimmed;
using decode_fields::stable_sort_by;

constexpr std::string_view TRADE_MESSAGE = "Could not verify portfolio transaction.";
constexpr std::string_view STATEMENT_RATE_MESSAGE = "Enter a positive statement exchange rate.";

// The word becomes part of the path under which a trade's fields are opened, so it has to stay in
// step with the paths used when they were encrypted.
std::string_view trade_word(TradeType type) { return type == TradeType::Buy ? "purchases" : "sales"; }

}  // namespace

// Builds an opener for a single trade. Code that decodes many records, such as decode_holding,
// passes one opener through all of them instead.
Result<Trade, std::string> decode_trade(const crypto::PersonalKey& key, std::uint64_t account_id,
                                        const WireTrade& wire) {
    crypto::FieldOpener opener(key, account_id);
    return decode_trade(opener, wire);
}

namespace {

// Opens an amount or JSON text straight into `target`, without its padding;
// false when it does not open.
bool open_trimmed_into(crypto::FieldOpener& opener, std::string_view path_head, std::string_view path_tail,
                       std::string_view field, std::string& target) {
    // A failed open leaves the target as it was; the callers then give up the whole trade. Only
    // the end of the text is trimmed.
    auto plain = opener.open(path_head, path_tail, field);
    if (!plain) return false;
    target.assign(text::trim_end(*plain));
    return true;
}

// Decodes into `trade`, a default one: a holding's trades are decoded in
// their place in its list rather than moved there. `prefix` is a buffer for
// the trade's path, reused from trade to trade.
Result<void, Message> decode_trade_into(crypto::FieldOpener& opener, const WireTrade& wire, Trade& trade,
                                        std::string& prefix) {
    using namespace std::string_view_literals;
    // A purchase with id "t1" gives "portfolio/purchases/t1/", and the field name follows as the
    // tail of the path. Assigning and appending reuse the buffer's storage from the trade before.
    prefix.assign("portfolio/"sv).append(trade_word(wire.type)).append("/"sv).append(wire.id).append("/"sv);
    // A trade without a snapshot keeps the default. A text that does not open and one that opens
    // but does not parse fail with different messages.
    if (wire.tax_snapshot_encrypted) {
        auto text = open_trimmed(opener, prefix, "tax", *wire.tax_snapshot_encrypted);
        if (!text) return fail(message(TRADE_MESSAGE));
        auto snapshot = tax::TaxSnapshot::read_json(*text);
        if (!snapshot) return fail(message("Invalid tax snapshot."));
        trade.tax_snapshot = std::move(*snapshot);
    }
    // These three are required, and the first that does not open ends the decoding. The texts are
    // not checked as numbers here.
    if (!open_trimmed_into(opener, prefix, "units", wire.units_encrypted, trade.units) ||
        !open_trimmed_into(opener, prefix, "unit_price", wire.unit_price_encrypted, trade.unit_price) ||
        !open_trimmed_into(opener, prefix, "commission", wire.commission_encrypted, trade.commission)) {
        return fail(message(TRADE_MESSAGE));
    }
    // Free text rather than an amount, so it is taken exactly as opened, with any spaces at its
    // end.
    if (wire.reference_encrypted) {
        auto reference = opener.open(prefix, "reference", *wire.reference_encrypted);
        if (!reference) return fail(message(TRADE_MESSAGE));
        trade.reference.assign(*reference);
    }
    if (wire.withheld_encrypted) {
        // emplace first makes an empty string in the optional, which the opened text then fills.
        // If opening fails that empty string stays behind, but the caller gets only the error and
        // not the trade.
        if (!open_trimmed_into(opener, prefix, "withheld", *wire.withheld_encrypted, trade.withheld.emplace())) {
            return fail(message(TRADE_MESSAGE));
        }
    } else {
        trade.withheld.reset();  // no withheld tax recorded, which is not "0"
    }
    // Matched by position with the names below: entry i is opened under names[i], so a new field
    // goes into both arrays at the same place.
    const std::pair<const std::optional<std::string>*, std::string*> optional_amounts[] = {
        {&wire.execution_rate_encrypted, &trade.execution_rate},
        {&wire.extra_fee_encrypted, &trade.extra_fee},
        {&wire.extra_fee_rate_encrypted, &trade.extra_fee_rate},
    };
    const std::string_view names[] = {"execution_rate", "extra_fee", "extra_fee_rate"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const auto& [encrypted, target] = optional_amounts[i];
        if (!*encrypted) continue;  // the record's default stands
        if (!open_trimmed_into(opener, prefix, names[i], **encrypted, *target)) return fail(message(TRADE_MESSAGE));
    }
    trade.id = wire.id;
    trade.type = wire.type;
    trade.revision = wire.revision;
    trade.traded_on = wire.traded_on;
    // A missing sequence becomes 0, whereas a missing settlement day just below leaves the
    // record's default.
    trade.sequence = wire.sequence.value_or(0);
    if (wire.settled_on) trade.settled_on = *wire.settled_on;
    trade.execution_currency = wire.execution_currency;
    trade.extra_fee_currency = wire.extra_fee_currency;
    return {};
}

}  // namespace

// Has its own path buffer, as there is no next trade to reuse it. On failure the half-filled trade
// is dropped and the message passes on unchanged.
Result<Trade, std::string> decode_trade(crypto::FieldOpener& opener, const WireTrade& wire) {
    Trade trade;
    std::string prefix;
    if (auto decoded = decode_trade_into(opener, wire, trade, prefix); !decoded) {
        return fail(std::move(decoded).error());
    }
    return trade;
}

Result<Dividend, std::string> decode_dividend(const crypto::PersonalKey& key, std::uint64_t account_id,
                                              std::string_view holding_id, const WireDividend& wire,
                                              Currency listing_currency) {
    crypto::FieldOpener opener(key, account_id);
    return decode_dividend(opener, holding_id, wire, listing_currency);
}

Result<Dividend, std::string> decode_dividend(crypto::FieldOpener& opener, std::string_view holding_id,
                                              const WireDividend& wire, Currency listing_currency) {
    // The amount is opened under "income/<id>/amount" and the details under
    // "income/<id>/dividend/<holding id>". The details path thus includes the holding, so the same
    // details looked up for another holding use another path. The buffer is extended in place,
    // which is why the amount has to be opened first.
    std::string base = "income/" + wire.id;
    auto amount = open_trimmed(opener, base, "/amount", wire.amount_encrypted);
    if (!amount) return fail(message("Could not verify dividend."));
    base.append("/dividend/");
    auto details_text = open_trimmed(opener, base, holding_id, wire.dividend_details_encrypted);
    if (!details_text) return fail(message("Could not verify dividend details."));
    auto details = DividendDetailsJson::read_json(*details_text);
    if (!details) return fail(message("Invalid dividend details."));

    Dividend dividend;
    // A credited amount in the details takes precedence over the separately encrypted one. The
    // latter must open even so, since its failure has already ended the decoding above.
    dividend.amount = details->credited ? *details->credited : std::move(*amount);
    // The form is checked first, so format::cents sees only a text that passed. Failing either
    // step gives the same message.
    const auto cents = format::valid_amount_str(dividend.amount, 12) ? format::cents(dividend.amount) : std::nullopt;
    if (!cents) return fail(message("Invalid dividend amount."));
    dividend.amount_cents = *cents;

    // In the listing currency the rate is 1, whatever the details hold. In another currency the
    // saved rate is needed, and an empty one is refused here with the message that asks for it,
    // before scaled could report an error of its own.
    const std::string rate_text = wire.currency == listing_currency ? std::string("1") : details->rate;
    if (rate_text.empty()) return fail(message(STATEMENT_RATE_MESSAGE));
    auto rate = scaled(rate_text);
    if (!rate) return fail(std::move(rate).error());
    // A rate of zero would turn every listing amount into 0, so it is refused like a missing one.
    if (*rate == 0) return fail(message(STATEMENT_RATE_MESSAGE));

    // Without a tax record the whole amount is income. With one, its own income figure counts and
    // must parse. A tax record without that figure leaves income_cents untouched, and the listing
    // income below is then computed only if a value is present.
    if (!details->tax) {
        dividend.income_cents = dividend.amount_cents;
    } else if (details->tax->income) {
        dividend.income_cents = tax::parse_cents(*details->tax->income);
        if (!dividend.income_cents) return fail(message("Invalid dividend income."));
    }
    // The rate carries the factor SCALE, which the division takes out again: 10000 cents at a rate
    // of 1.1 become 11000. At rate 1 the amount stays as it is.
    dividend.listing_amount_cents = mul_div_round(dividend.amount_cents, *rate, SCALE);
    if (dividend.income_cents) {
        dividend.listing_income_cents = mul_div_round(*dividend.income_cents, *rate, SCALE);
    }

    dividend.id = wire.id;
    dividend.revision = wire.revision;
    dividend.received_on = wire.received_on;
    dividend.currency = wire.currency;
    // The details are emptied from here on, so these moves have to follow the last reading of the
    // credited amount, the rate and the tax record. The rate is stored as it was saved, even where
    // 1 was used in its place.
    dividend.gross = std::move(details->gross);
    dividend.withheld = std::move(details->withheld);
    dividend.fees = std::move(details->fees);
    dividend.rate = std::move(details->rate);
    dividend.tax_snapshot = std::move(details->tax);
    return dividend;
}

namespace decode_records {

Result<std::vector<PortfolioGroup>, Message> decode_groups(crypto::FieldOpener& opener,
                                                           const std::vector<WirePortfolioGroup>& wire) {
    std::vector<PortfolioGroup> groups;
    groups.reserve(wire.size());
    for (const WirePortfolioGroup& group : wire) {
        // One name that does not open fails the whole list; no group is skipped.
        auto name = open(opener, "portfolio/groups/" + group.id, "/name", group.name_encrypted);
        if (!name) return fail(message("Could not verify portfolio group."));
        groups.push_back(PortfolioGroup{group.id, std::move(*name), group.revision, group.sort_order});
    }
    // Groups without a sort order take the largest possible one and so come after the numbered
    // ones. Equal orders fall back to the name regardless of case, then to the id, which gives
    // groups of the same name a fixed order.
    stable_sort_by(groups, [](const PortfolioGroup& group) {
        return std::make_tuple(group.sort_order.value_or(std::numeric_limits<std::int64_t>::max()),
                               text::to_lower(group.name), group.id);
    });
    return groups;
}

Result<Instrument, Message> decode_instrument(const crypto::PersonalKey& key, std::uint64_t account_id,
                                              crypto::FieldOpener& opener, const WireInstrument& wire,
                                              std::uint64_t holdings_count) {
    // Parsed only to reject a price that does not read; the number is dropped, and the extras
    // below keep the text.
    if (wire.current_price) {
        auto price = scaled(*wire.current_price);
        if (!price) return fail(std::move(price).error());
    }
    Instrument instrument;
    if (wire.name_encrypted) {
        auto name = open(opener, "portfolio/instruments/" + wire.id, "/name", *wire.name_encrypted);
        if (!name) return fail(message("Could not verify instrument name."));
        instrument.name = std::move(*name);
    }
    auto feed = price_feeds::decode_instrument_price_feed(
        key, account_id, wire.id,
        wire.price_feed_encrypted ? std::optional<std::string_view>(*wire.price_feed_encrypted) : std::nullopt);
    if (!feed) return fail(std::move(feed).error());
    // The provider is sent in the open beside the encrypted feed, and the two must tell the same
    // story: the same provider, or neither a feed nor a provider. A feed without a named provider,
    // or a provider without a feed, fails the instrument.
    const bool agrees = feed->has_value() ? wire.price_feed_provider == (*feed)->provider : !wire.price_feed_provider;
    if (!agrees) return fail(message("Invalid saved price feed configuration."));

    instrument.id = wire.id;
    instrument.listing = wire.listing;
    instrument.asset_type = wire.asset_type;
    instrument.preferred_price = wire.preferred_price;
    instrument.details_revision = wire.details_revision;
    instrument.price_feed_revision = wire.price_feed_revision;
    // A count of 0 from the caller means it has none to give, and the count in the answer is used
    // instead.
    instrument.holdings_count = holdings_count != 0 ? holdings_count : wire.holdings_count;
    // Gathered in a local first, so that it can be compared with an empty set before anything is
    // stored. The feed is moved out here, which is why the provider check has to come before.
    InstrumentExtras extras{
        .isin = wire.isin,
        .issuer_country = wire.issuer_country,
        .income_country = wire.income_country,
        .name_encrypted = wire.name_encrypted,
        .price_feed = std::move(*feed),
        .current_price_history_id = wire.current_price_history_id,
        .current_price = wire.current_price,
        .current_price_quoted_on = wire.current_price_quoted_on,
        .current_price_quoted_at = wire.current_price_quoted_at,
        .current_price_type = wire.current_price_type,
        .current_price_provider = wire.current_price_provider,
        .current_price_source = wire.current_price_source,
        .current_price_updated_at = wire.current_price_updated_at,
        .current_price_fetched_at = wire.current_price_fetched_at,
        .current_price_source_url = wire.current_price_source_url,
    };
    // Most listings carry none of these: they then cost nothing.
    if (extras != InstrumentExtras{}) instrument.extras.edit() = std::move(extras);
    return instrument;
}

HoldingInstrument holding_instrument(const Instrument& instrument) {
    HoldingInstrument facts{instrument.listing.currency, std::nullopt};
    const InstrumentExtras& extras = *instrument.extras;
    // A current price counts for the ledger only together with its quote day; without one,
    // ledger_price stays absent as if there were no price.
    if (extras.current_price && extras.current_price_quoted_on) facts.ledger_price = extras.current_price;
    return facts;
}

// `instrument` is null when the holding's instrument is not in the answer.
Result<PortfolioHolding, Message> decode_holding(crypto::FieldOpener& opener, const WirePortfolioHolding& wire,
                                                 const HoldingInstrument* instrument) {
    PortfolioHolding holding;
    std::vector<Trade> trades;
    trades.reserve(wire.transactions.size());
    std::string prefix;
    for (const WireTrade& wire_trade : wire.transactions) {
        // The trade is added to the list as a default one and filled there. If that fails, the
        // list is dropped with the half-filled trade in it and the holding fails as a whole.
        if (auto decoded = decode_trade_into(opener, wire_trade, trades.emplace_back(), prefix); !decoded) {
            return fail(std::move(decoded).error());
        }
    }
    // Moved before the ledger is built, so that keep_ledger works on the list the holding will
    // carry.
    holding.trades = std::move(trades);
    // A named object, so that both arms of the choice below refer to an existing optional and
    // choosing copies no price text.
    const std::optional<std::string> no_price;
    // A holding whose trades cannot replay fails the load; the ledger is kept
    // for the valuation, which replays at the same price.
    if (auto kept = keep_ledger(holding.trades, instrument != nullptr ? instrument->ledger_price : no_price); !kept) {
        return fail(std::move(kept).error());
    }

    // Without its instrument a holding is treated as listed in euros: its euro dividends convert
    // at 1, and those in another currency need their saved rate.
    const Currency listing_currency = instrument != nullptr ? instrument->listing_currency : Currency::EUR;
    holding.dividends.reserve(wire.dividends.size());
    for (const WireDividend& wire_dividend : wire.dividends) {
        // The holding's id completes the path of the dividend details, so it must be this
        // holding's own. A single dividend that fails to decode fails the holding.
        auto dividend = decode_dividend(opener, wire.id, wire_dividend, listing_currency);
        if (!dividend) return fail(std::move(dividend).error());
        holding.dividends.push_back(std::move(*dividend));
    }
    // Newest first. Dividends received on the same day go by ascending id, so their order does not
    // depend on the order in the answer.
    std::stable_sort(holding.dividends.begin(), holding.dividends.end(), [](const Dividend& a, const Dividend& b) {
        if (a.received_on != b.received_on) return a.received_on > b.received_on;
        return a.id < b.id;
    });

    holding.id = wire.id;
    holding.broker_id = wire.broker_id;
    holding.instrument_id = wire.instrument_id;
    holding.group_id = wire.group_id;
    holding.ledger_revision = wire.ledger_revision;
    holding.details_revision = wire.details_revision;
    return holding;
}

}  // namespace decode_records

}  // namespace norvex::portfolio
