/*
 * Fills a fake account with brokers, groups, instruments, trades, dividends and income, sealing
 * the private fields as it builds each record. The small build walks one table of listings: it
 * first draws the trades, which leave a running unit count by date, then derives the dividends
 * from that count, and last adds the instrument with its price. One random generator is passed
 * through the whole build, so a draw added, removed or moved changes the figures that come after
 * it. The large build reuses the same table, brokers and groups for bulk data, and a third entry
 * point appends bare listings that draw nothing.
 */
#include "support/sample_portfolio.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/field_text.h"
#include "json/currency.h"
#include "json/writer.h"
#include "planning/income_report.h"
#include "support/sample_account.h"
#include "tax/calculator.h"

namespace norvex::testing {

namespace {

using format::Currency;
using portfolio::TradeType;

// Draws are taken from the generator's raw output, which the standard fixes,
// never through a distribution, whose results differ between libraries.
std::int64_t draw(std::mt19937& random, std::int64_t low, std::int64_t high) {
    // Both ends are included: draw(random, -6, 6) has a range of 13, so the remainder 0 to 12
    // becomes -6 to 6. `high` must not be below `low`; a range of zero would divide by zero.
    return low + static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(high - low + 1));
}

// `value` hundredths as a decimal text ("1234.50"); whole for forints.
std::string decimal(std::int64_t hundredths, bool whole = false) {
    // Adding 50 before the division rounds to the nearest whole unit, so 144690 becomes "1447".
    if (whole) return std::to_string((hundredths + 50) / 100);
    char text[32];
    // Expects an amount of zero or more. The remainder is padded to two digits, so 1205 gives
    // "12.05" and not "12.5".
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(hundredths / 100),
                  static_cast<long long>(hundredths % 100));
    return text;
}

// The zero padding makes text order the same as date order; units_on and add_dividends compare
// these texts directly and rely on it.
std::string date(int year, int month, int day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

// Pads the text to AMOUNT_WIDTH before sealing it, so callers pass the bare number. Fields that
// hold names or references go to seal directly, without padding.
std::string amount_field(const FakeAccount& account, const std::string& path, const std::string& text) {
    return seal(account, path, field_text::padded(text, field_text::AMOUNT_WIDTH));
}

// One row of the table from which an instrument, its trades and its dividends are derived. Prices
// and dividends are in hundredths of the listing's own currency, forints included, so 1498000 for
// a forint share is 14980 forints.
struct SampleListing {
    const char* ticker;
    const char* exchange;
    Currency currency;
    const char* asset_type;
    const char* country;
    const char* name;
    std::string_view broker;
    const char* group;  // empty: ungrouped
    std::int64_t first_price;  // hundredths
    int trend;  // percent over the whole period
    std::int64_t dividend;  // hundredths a unit a payment; 0: pays none
    int payments_a_year;
};

constexpr std::string_view HU = SAMPLE_HU_BROKER;
constexpr std::string_view RO = SAMPLE_RO_BROKER;
constexpr std::string_view US = SAMPLE_US_BROKER;

// The order of the rows matters: they share one generator, so moving or inserting a row changes
// the trades of the rows after it. The group texts must match the ids in add_groups, and the
// broker ids those in BROKERS.
const SampleListing LISTINGS[] = {
    {"MWEQ", "XETR", Currency::EUR, "ETF", "IE", "Meridian World Equity UCITS ETF", HU, "group-core", 9620, 34, 0, 0},
    {"MEMK", "XETR", Currency::EUR, "ETF", "IE", "Meridian Emerging Markets UCITS ETF", HU, "group-core", 2875, -12, 0,
     0},
    {"AEGB", "XETR", Currency::EUR, "ETF", "LU", "Alder Euro Government Bond ETF", HU, "group-core", 13410, -6, 0, 0},
    {"LSTM", "ARCX", Currency::USD, "ETF", "US", "Lakeshore Total Market ETF", US, "group-core", 21240, 41, 0, 0},
    {"CSDR", "XNYS", Currency::USD, "share", "US", "Consolidated Drinks Inc.", US, "group-dividends", 5810, 9, 49, 2},
    {"HBHC", "XNYS", Currency::USD, "share", "US", "Harbor Healthcare Corp.", US, "group-dividends", 16330, -18, 119,
     2},
    {"PWUT", "XNAS", Currency::USD, "share", "US", "Pinewood Utilities Inc.", US, "group-dividends", 7240, 15, 68, 2},
    {"MXSW", "XNAS", Currency::USD, "share", "US", "Maxwell Software Corp.", US, "group-dividends", 29850, 58, 75, 2},
    {"PNBK", "XBUD", Currency::HUF, "share", "HU", "Pannonia Bank Nyrt.", HU, "group-local", 1498000, 47, 37100, 1},
    {"MENG", "XBUD", Currency::HUF, "share", "HU", "Magyar Energia Nyrt.", HU, "group-local", 291000, -21, 27500, 1},
    {"RACZ", "XBUD", Currency::HUF, "share", "HU", "Rácz Gyógyszergyár Nyrt.", HU, "group-local", 932000, 22, 0, 0},
    {"TCRD", "XBSE", Currency::RON, "share", "RO", "Transilvania Credit SA", RO, "group-local", 2160, 38, 142, 1},
    {"CGAS", "XBSE", Currency::RON, "share", "RO", "Carpathian Gas SA", RO, "group-local", 3840, -9, 236, 1},
    {"OLTH", "XBSE", Currency::RON, "share", "RO", "Olt Hydro SA", RO, "", 11950, 12, 0, 0},
};

// A broker with its sale fee rate as text and one withholding answer for each of the two tax
// residences the account has had.
struct SampleBroker {
    std::string_view id;
    const char* name;
    const char* account;
    const char* entity;
    const char* country;
    Currency base;
    const char* fee_rate;
    const char* withholding_in_hungary;
    const char* withholding_in_romania;
};

const SampleBroker BROKERS[] = {
    {HU, "Bamberg Értékpapír", "TBSZ 2022", "Bamberg Értékpapír Zrt.", "HU", Currency::HUF, "0.35", "yes", "no"},
    {RO, "Someș Invest", "Cont principal", "Somes Invest SA", "RO", Currency::RON, "0.50", "no", "yes"},
    {US, "Lakeshore Brokerage", "Individual", "Lakeshore Brokerage LLC", "US", Currency::USD, "0.10", "no", "no"},
};

// Builds the JSON text of the broker list from BROKERS. Each broker gets two treatments, one for
// each residence, with revisions 1 and 2, and the broker's own revision is 2 as well.
std::string broker_body(const FakeAccount& account) {
    json::Array list;
    for (const SampleBroker& sample : BROKERS) {
        const std::string prefix = "brokers/" + std::string(sample.id) + "/";
        portfolio::WireBroker broker;
        broker.id = std::string(sample.id);
        broker.revision = 2;
        broker.display_name_encrypted = seal(account, prefix + "display_name", sample.name);
        broker.account_name_encrypted = seal(account, prefix + "account_name", sample.account);
        broker.sale_fee_rate_encrypted = amount_field(account, prefix + "sale_fee_rate", sample.fee_rate);
        broker.legal_entity = sample.entity;
        broker.entity_country = sample.country;
        broker.base_currency = std::string(json::currency_code(sample.base));
        std::uint64_t revision = 1;
        for (const char* residence : {"HU", "RO"}) {
            portfolio::WireBrokerTreatment treatment;
            treatment.revision = revision++;
            // The residence is sealed under the profile's path, not under the broker's prefix as
            // the other sealed fields are.
            treatment.residence_encrypted = seal(account, "profile/tax-residence", residence);
            treatment.withholding =
                std::string(residence) == "HU" ? sample.withholding_in_hungary : sample.withholding_in_romania;
            // The second treatment takes over on 2024-07-01, the day after the Hungarian residence
            // ends, so the two leave neither a gap nor an overlap.
            treatment.effective_from = std::string(residence) == "HU" ? "2022-01-01" : "2024-07-01";
            treatment.recorded_on = std::string(residence) == "HU" ? "2022-01-03" : "2024-07-02";
            broker.treatments.push_back(std::move(treatment));
        }
        list.push_back(portfolio::wire_broker_record().to_value(broker));
    }
    return json::to_compact(json::Value(std::move(list)));
}

// Builds the listing with `price`, in hundredths, as its current price. The name is stored twice,
// sealed and as the public name, with the same text.
portfolio::WireInstrument instrument_of(const FakeAccount& account, const SampleListing& sample, std::string id,
                                        std::int64_t price) {
    portfolio::WireInstrument instrument;
    instrument.id = std::move(id);
    instrument.listing = {sample.ticker, sample.exchange, sample.currency};
    instrument.asset_type = sample.asset_type;
    instrument.preferred_price = "last_trade";
    instrument.details_revision = 1;
    instrument.issuer_country = sample.country;
    instrument.income_country = sample.country;
    // Reads instrument.id because the parameter `id` has already been moved from; the id has to be
    // set before this path is built.
    instrument.name_encrypted = seal(account, "portfolio/instruments/" + instrument.id + "/name", sample.name);
    instrument.public_name = sample.name;
    instrument.holdings_count = 1;
    instrument.current_price_history_id = 1;
    instrument.current_price = decimal(price, sample.currency == Currency::HUF);
    instrument.current_price_quoted_on = "2026-11-30";
    instrument.current_price_type = "close";
    instrument.current_price_source = "feed";
    instrument.current_price_provider = sample.currency == Currency::HUF   ? "bse"
                                        : sample.currency == Currency::RON ? "bvb"
                                                                           : "twelvedata";
    instrument.current_price_updated_at = std::string(SAMPLE_AS_OF) + "T06:00:00Z";
    return instrument;
}

// Seals one trade, with its commission worked out here from the units and the price. `whole` is
// set for forint listings and makes the price and the commission whole numbers.
portfolio::WireTrade trade_of(const FakeAccount& account, std::string id, TradeType type, std::string traded_on,
                              std::int64_t sequence, std::int64_t units, std::int64_t price, bool whole) {
    portfolio::WireTrade trade;
    trade.id = std::move(id);
    trade.type = type;
    trade.revision = 1;
    trade.traded_on = std::move(traded_on);
    trade.sequence = sequence;
    // The path differs for purchases and sales, so the type and the id must be known before the
    // first field is sealed.
    const std::string prefix =
        std::string("portfolio/") + (type == TradeType::Buy ? "purchases" : "sales") + "/" + trade.id + "/";
    const std::int64_t value = units * price;
    // An eighth of a percent of the trade's value, but at least 1.50, or 500 forints. Ten units at
    // 96.20 are worth 96200 hundredths; 96200 / 800 is 120, so the minimum of 150 applies.
    const std::int64_t commission = std::max<std::int64_t>(whole ? 50000 : 150, value / 800);
    trade.units_encrypted = amount_field(account, prefix + "units", std::to_string(units));
    trade.unit_price_encrypted = amount_field(account, prefix + "unit_price", decimal(price, whole));
    trade.commission_encrypted = amount_field(account, prefix + "commission", decimal(commission, whole));
    // The number depends on the sequence alone: the product and the remainder come before the
    // addition, so trade 1 of 2022 gets "CN-2022-100037". Trades of different holdings can share a
    // reference, so it can't serve as a key.
    trade.reference_encrypted =
        seal(account, prefix + "reference",
             "CN-" + trade.traded_on.substr(0, 4) + "-" + std::to_string(100000 + sequence * 37 % 99991));
    return trade;
}

// A price that moves by the listing's trend over the 59 months, with a few
// percent of noise either way.
std::int64_t price_at(const SampleListing& sample, int month, std::mt19937& random) {
    // Multiplies before dividing so that integer division loses less than a hundredth. For a first
    // price of 9620, a trend of 34 and month 58 this is 18970640 / 5900, or 3215.
    const std::int64_t trend = sample.first_price * sample.trend * month / (100 * 59);
    const std::int64_t noise = sample.first_price * draw(random, -6, 6) / 100;
    // The floor of a quarter of the first price keeps the price above zero, which sample_trades
    // needs as it divides by it. The trends in the table don't reach it: the steepest fall, 21
    // percent with 6 percent of noise, stays above 70 percent.
    return std::max<std::int64_t>(sample.first_price / 4, sample.first_price + trend + noise);
}

// A holding while it is being built. `units_after` holds the units left after each trade and
// serves add_dividends; just the `wire` part goes into the account.
struct Holding {
    portfolio::WirePortfolioHolding wire;
    std::vector<std::pair<std::string, std::int64_t>> units_after;  // by trade date
};

// Takes the last entry dated on or before `day`, so a trade on the day itself counts. The entries
// must be in ascending date order. Before the first trade the result is 0.
std::int64_t units_on(const Holding& holding, const std::string& day) {
    std::int64_t units = 0;
    for (const auto& [traded_on, held] : holding.units_after) {
        if (traded_on <= day) units = held;
    }
    return units;
}

// Thirteen trades from January 2022 to November 2026; the sixth and the
// eleventh sell part of what is held.
Holding sample_trades(const FakeAccount& account, const SampleListing& sample, const std::string& id,
                      std::mt19937& random) {
    Holding holding;
    const bool whole = sample.currency == Currency::HUF;
    // The typical value of one purchase in hundredths: 400000 forints, 5000 lei, or 1500 euros or
    // dollars. It keeps the unit counts moderate across currencies whose prices differ widely.
    const std::int64_t budget = sample.currency == Currency::HUF   ? 40000000
                                : sample.currency == Currency::RON ? 500000
                                                                   : 150000;
    // Units held so far. Five purchases of at least one unit come before the first sale, and a
    // sale takes at most half, so this stays above zero.
    std::int64_t held = 0;
    for (int k = 0; k < 13; ++k) {
        // The bases are 0, 4, 9, 13 and so on up to 54, at least four months apart, and the draw
        // adds at most two. The months therefore rise strictly, which gives units_on the date
        // order it needs.
        const int month = std::min(58, k * 59 / 13 + static_cast<int>(draw(random, 0, 2)));
        const std::string day = date(2022 + month / 12, month % 12 + 1, static_cast<int>(draw(random, 3, 26)));
        // Each draw of this loop stands in a statement of its own, which fixes their order: month,
        // day, price noise, units. Joining two of them in one argument list would leave the order
        // to the compiler.
        const std::int64_t price = price_at(sample, month, random);
        const bool sale = k == 5 || k == 10;
        // A sale takes 30 to 50 percent of what is held. A purchase spends 60 to 140 percent of
        // the budget: at 100 percent and a price of 9620, 150000 / 9620 gives 15 units. The
        // minimum of 1 covers prices above the amount spent.
        const std::int64_t units = sale ? std::max<std::int64_t>(1, held * draw(random, 30, 50) / 100)
                                        : std::max<std::int64_t>(1, budget * draw(random, 60, 140) / 100 / price);
        held += sale ? -units : units;
        const std::string trade_id = id + "-t" + std::to_string(k + 1);
        holding.wire.transactions.push_back(
            trade_of(account, trade_id, sale ? TradeType::Sell : TradeType::Buy, day, k + 1, units, price, whole));
        holding.units_after.emplace_back(day, held);
    }
    return holding;
}

// One dividend carries the tax calculation the dividend dialog saves with
// it, so that its tax lines show on the holding page and the annual tax
// page has a dividend record. Amounts in hundredths.
constexpr std::string_view TAXED_DIVIDEND_TICKER = "MXSW";
// Must be a day on which add_dividends pays this ticker, here its second payment of the year; on
// another day no dividend would carry the calculation.
constexpr std::string_view TAXED_DIVIDEND_DAY = "2026-09-15";

// Runs the tax calculator on one dividend. Gives nothing if the broker isn't in BROKERS or the
// calculator reports an error; the dividend is then stored without tax details.
std::optional<tax::TaxSnapshot> dividend_tax(const SampleListing& sample, const std::string& day, std::int64_t gross,
                                             std::int64_t withheld) {
    const SampleBroker* broker = nullptr;
    for (const SampleBroker& candidate : BROKERS) {
        if (candidate.id == sample.broker) broker = &candidate;
    }
    if (broker == nullptr) return std::nullopt;
    const tax::TaxSettings settings = sample_tax_settings();
    const tax::Residence* residence = tax::residence_on(settings.periods, day);
    tax::TaxInputs inputs =
        tax::tax_inputs(settings, residence ? residence->country : "", sample.broker, sample.country, day,
                        tax::TaxEventKind::Dividend, sample.currency, {}, broker->entity, {});
    // As the user records it in the dividend dialog: the dollars were
    // withheld at the source, abroad, and count against the tax due at home
    // up to that tax.
    inputs.policy.withholding = "foreign";
    inputs.policy.credit = "full";
    // The lei per dollar of the account's rates in force that day, as the
    // user types it from the statement.
    if (inputs.filing != sample.currency) inputs.fx = "4.6551";
    tax::TaxEvent event;
    event.kind = tax::TaxEventKind::Dividend;
    event.date = day;
    event.currency = sample.currency;
    // Passed as whole hundredths, not as decimal text. With 10 units at 75 the base is "750", the
    // tax withheld "112" and the cash "638".
    event.base = std::to_string(gross);
    event.withheld = std::to_string(withheld);
    event.cash = std::to_string(gross - withheld);
    Result<tax::TaxSnapshot, std::string> snapshot = tax::calculate_tax(event, inputs);
    if (!snapshot) return std::nullopt;
    return std::move(*snapshot);
}

// Adds each payment twice under the same id: as a dividend on the holding and as an income entry
// in its year. The holding's id and its trades must be set first, as the ids, the paths and the
// units come from them.
void add_dividends(FakeAccount& account, const SampleListing& sample, Holding& holding) {
    if (sample.dividend == 0) return;
    const bool whole = sample.currency == Currency::HUF;
    for (int year = 2022; year <= 2026; ++year) {
        for (int payment = 0; payment < sample.payments_a_year; ++payment) {
            // One payment falls in June, two in March and September. More than two aren't provided
            // for: a third would land on the September day again and repeat its id.
            const int month = sample.payments_a_year == 1 ? 6 : (payment == 0 ? 3 : 9);
            const std::string day = date(year, month, 15);
            if (day > SAMPLE_AS_OF) continue;
            const std::int64_t units = units_on(holding, day);
            // The first purchase can fall as late as 26 March 2022, so a payment on 15 March 2022
            // may find nothing held and is left out.
            if (units == 0) continue;
            const std::int64_t gross = units * sample.dividend;
            // Hungary and the United States withhold 15 %, Romania 10 %.
            const std::int64_t withheld = gross * (sample.currency == Currency::RON ? 10 : 15) / 100;
            portfolio::DividendDetailsJson details;
            details.gross = decimal(gross, whole);
            details.withheld = decimal(withheld, whole);
            details.fees = "0";
            details.rate = "1";
            // The credited amount is what remains after the tax, with no fees and a rate of 1 as
            // it stays in the listing's currency. Ten units at 49 give 4.90 gross, 0.73 withheld
            // and 4.17 credited.
            details.credited = decimal(gross - withheld, whole);
            if (std::string_view(sample.ticker) == TAXED_DIVIDEND_TICKER && day == TAXED_DIVIDEND_DAY) {
                details.tax = dividend_tax(sample, day, gross, withheld);
            }
            const std::string id = holding.wire.id + "-div-" + day;
            income::WireIncomeEntry entry;
            entry.id = id;
            entry.revision = 1;
            entry.holding_id = holding.wire.id;
            entry.type = "dividend";
            entry.classification = income::IncomeClassification::Passive;
            entry.currency = sample.currency;
            entry.received_on = day;
            entry.source_encrypted =
                seal(account, income::income_field_path(id, "source"), std::string(sample.name) + " dividend");
            // The income entry records the credited amount, not the gross one.
            entry.amount_encrypted = amount_field(account, income::income_field_path(id, "amount"), *details.credited);
            portfolio::WireDividend dividend;
            dividend.id = id;
            dividend.revision = 1;
            dividend.received_on = day;
            dividend.currency = sample.currency;
            // Copies the sealed text instead of sealing again, so both records hold the same one.
            // This has to come before the entry is moved into the account below.
            dividend.amount_encrypted = entry.amount_encrypted;
            dividend.dividend_details_encrypted = seal(account, "income/" + id + "/dividend/" + holding.wire.id,
                                                       field_text::padded(details.write_json(), 160));
            holding.wire.dividends.push_back(std::move(dividend));
            account.income[year].entries.push_back(std::move(entry));
        }
    }
}

// The groups are numbered 1 to 3 in the order listed. They are appended, so a second call on the
// same account would add them again.
void add_groups(FakeAccount& account) {
    const std::pair<const char*, const char*> groups[] = {
        {"group-core", "Core ETFs"}, {"group-dividends", "Dividend stocks"}, {"group-local", "Local shares"}};
    std::int64_t order = 1;
    for (const auto& [id, name] : groups) {
        account.portfolio.groups.push_back(
            {id, seal(account, "portfolio/groups/" + std::string(id) + "/name", name), 1, order++});
    }
}

}  // namespace

// Builds the small portfolio, one holding and one instrument for each row of LISTINGS. It sets the
// brokers and groups itself, as add_large_data does, so an account should get one of the two.
void add_sample_portfolio(FakeAccount& account, std::mt19937& random) {
    account.brokers_body = broker_body(account);
    add_groups(account);
    int index = 0;
    for (const SampleListing& sample : LISTINGS) {
        ++index;
        const std::string instrument_id = "instrument-" + std::string(sample.ticker);
        const std::string holding_id = "holding-" + std::string(sample.ticker);
        Holding holding = sample_trades(account, sample, holding_id, random);
        // The id has to be in place before add_dividends, which builds the dividend ids and their
        // paths from it.
        holding.wire.id = holding_id;
        holding.wire.broker_id = std::string(sample.broker);
        // An empty group text leaves group_id unset, which is how the ungrouped holding is made.
        if (*sample.group != '\0') holding.wire.group_id = sample.group;
        holding.wire.instrument_id = instrument_id;
        // Equal to the number of trades sample_trades makes; change both together.
        holding.wire.ledger_revision = 13;
        holding.wire.details_revision = 1;
        add_dividends(account, sample, holding);
        // The full trend without noise, so no draw is used: 9620 with a trend of 34 gives 12890,
        // shown as 128.90.
        const std::int64_t current = sample.first_price * (100 + sample.trend) / 100;
        account.portfolio.instruments.push_back(instrument_of(account, sample, instrument_id, current));
        price_history::PriceHistoryEntry observation;
        observation.id = static_cast<std::uint64_t>(index);
        observation.ticker = sample.ticker;
        observation.exchange = sample.exchange;
        // Read back from the instrument just added, so the observation and the current price have
        // the same text. The instrument must be pushed before this line.
        observation.price = *account.portfolio.instruments.back().current_price;
        observation.currency = std::string(json::currency_code(sample.currency));
        observation.price_type = "close";
        observation.source = "feed";
        observation.quoted_on = "2026-11-30";
        observation.is_current = true;
        account.price_history[instrument_id] = {observation};
        account.portfolio.holdings.push_back(std::move(holding.wire));
    }
}

// Builds bulk data for benchmarks. The holdings get trades but no dividends and no price history,
// and their current price is simply the first price of the row they are based on.
void add_large_data(FakeAccount& account, std::mt19937& random) {
    account.brokers_body = broker_body(account);
    add_groups(account);
    for (int index = 0; index < 2000; ++index) {
        const SampleListing& base = LISTINGS[index % std::size(LISTINGS)];
        SampleListing sample = base;
        // The index makes the ticker unique, and with it the instrument and holding ids: row MWEQ
        // gives "MW0" at index 0 and "MW14" at index 14.
        const std::string ticker = std::string(base.ticker).substr(0, 2) + std::to_string(index);
        // Points into the local `ticker`, which must live as long as `sample` is used. Both last
        // for one pass of the loop.
        sample.ticker = ticker.c_str();
        const std::string instrument_id = "instrument-" + ticker;
        portfolio::WirePortfolioHolding holding;
        holding.id = "holding-" + ticker;
        holding.broker_id = std::string(sample.broker);
        if (*sample.group != '\0') holding.group_id = sample.group;
        holding.instrument_id = instrument_id;
        holding.ledger_revision = 50;
        holding.details_revision = 1;
        const bool whole = sample.currency == Currency::HUF;
        // Nine purchases of at least one unit come before each sale of four, so a holding can't
        // sell more than it has.
        for (int k = 0; k < 50; ++k) {
            const int month = k * 59 / 50;
            // Four partial sales, all before 2026: the year the income page asks
            // for its realized sales holds none, as a benchmark wants it small.
            const bool sale = k % 10 == 9 && k < 49;
            holding.transactions.push_back(
                trade_of(account, holding.id + "-t" + std::to_string(k + 1), sale ? TradeType::Sell : TradeType::Buy,
                         date(2022 + month / 12, month % 12 + 1, 10), k + 1, sale ? 4 : draw(random, 1, 9),
                         price_at(sample, month, random), whole));
        }
        account.portfolio.instruments.push_back(instrument_of(account, sample, instrument_id, sample.first_price));
        account.portfolio.holdings.push_back(std::move(holding));
    }
    for (int index = 0; index < 5000; ++index) {
        const std::string id = "inc-large-" + std::to_string(index);
        income::WireIncomeEntry entry;
        entry.id = id;
        entry.revision = 1;
        entry.type = index % 3 == 0 ? "rental income" : "salary";
        entry.classification =
            index % 3 == 0 ? income::IncomeClassification::Passive : income::IncomeClassification::Active;
        entry.currency = index % 2 == 0 ? Currency::EUR : Currency::RON;
        // Months run from 1 to 11 and days from 1 to 28, so each date exists and none falls after
        // SAMPLE_AS_OF. The entries aren't in date order: index 27 is 2026-06-28 and index 28 is
        // 2026-07-01.
        entry.received_on = date(2026, index % 11 + 1, index % 28 + 1);
        entry.source_encrypted =
            seal(account, income::income_field_path(id, "source"), "Client " + std::to_string(index % 97));
        // Amounts run from 50.00 to 9000.00 in either currency.
        entry.amount_encrypted =
            amount_field(account, income::income_field_path(id, "amount"), decimal(draw(random, 5000, 900000)));
        account.income[2026].entries.push_back(std::move(entry));
    }
    for (int index = 0; index < 500; ++index) {
        inventory::Item item;
        item.id = "item-large-" + std::to_string(index);
        item.type = index % 5 == 4 ? "mortgage" : "bank account";
        item.name = "Account " + std::to_string(index);
        item.amount = decimal(draw(random, 10000, 5000000));
        item.currency = index % 2 == 0 ? Currency::EUR : Currency::HUF;
        item.revision = 1;
        const bool debt = index % 5 == 4;
        // Must be a reference: a copy would take the new item and be dropped at the end of the
        // pass. One item in five is a debt, which makes 100 debts and 400 assets.
        auto& list = debt ? account.debts : account.assets;
        list.push_back(sealed_item(account, debt ? inventory::ItemKind::Debt : inventory::ItemKind::Asset, item));
    }
}

// Appends `count` listings after those already there, with no name, price or holding. It draws
// nothing, so the figures of the sample stay as they are.
void add_unused_listings(FakeAccount& account, int count) {
    constexpr std::pair<const char*, Currency> venues[] = {
        {"XETR", Currency::EUR}, {"XNYS", Currency::USD}, {"XBUD", Currency::HUF}, {"XBSE", Currency::RON}};
    // Makes room once, so that a large count doesn't move the growing list again and again.
    account.portfolio.instruments.reserve(account.portfolio.instruments.size() + static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        // Four venues in turn while the type alternates below, so a venue keeps one type: XETR and
        // XBUD get shares, XNYS and XBSE get ETFs.
        const auto& [exchange, currency] = venues[index % std::size(venues)];
        portfolio::WireInstrument instrument;
        instrument.id = "listing-" + std::to_string(index);
        instrument.listing = {"W" + std::to_string(index), exchange, currency};
        instrument.asset_type = index % 2 == 0 ? "share" : "ETF";
        instrument.preferred_price = "close";
        instrument.details_revision = 1;
        account.portfolio.instruments.push_back(std::move(instrument));
    }
}

}  // namespace norvex::testing
