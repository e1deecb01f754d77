/*
 * Checks how sealed trades, dividends, instruments, holdings and brokers are opened into plain
 * records, and with which message a bad one fails. The builders seal each field with one key and
 * account under a path that names its record, so a test spoils a record by sealing one field under
 * some other path. The `DecodePortfolio` tests settle what decoding a whole wire record gives. The
 * `ReadPortfolioPositions` tests then hold the reading straight from text, alone or with a spare
 * worker, to the same portfolio and the same first error.
 */
#include "portfolio/decode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "json/codec.h"
#include "market/feed_settings.h"
#include "security/crypto.h"

namespace norvex::portfolio {
namespace {

// The account is bound into each sealed field next to the path. A field sealed for `DECODE_ACCOUNT
// + 1` is used below as one that must not open.
constexpr std::uint64_t DECODE_ACCOUNT = 4242;

// Created once, on first use, and shared by sealing and decoding.
const crypto::PersonalKey& decode_key() {
    static const crypto::PersonalKey key = *crypto::import_personal_key(std::string(64, 'a'));
    return key;
}

// Path and account have to match what the decoder derives for itself; it does not learn the path
// from the record. The result is dereferenced directly, so sealing is expected to succeed.
std::string seal(std::string_view path, std::string_view plaintext) {
    return *crypto::encrypt_field(decode_key(), DECODE_ACCOUNT, path, plaintext);
}

// Amounts travel filled with spaces to 40 characters.
std::string field_padded(std::string text) {
    // The larger of the two lengths is used so that `resize` can only add spaces: a text already
    // past 40 characters is kept whole and not cut.
    text.resize(std::max<std::size_t>(text.size(), 40), ' ');
    return text;
}

// Gives for instance "portfolio/purchases/t4/tax". The word follows the kind of trade, so a
// purchase's field does not open as a sale's.
std::string trade_path(const std::string& word, const std::string& id, const std::string& field) {
    return "portfolio/" + word + "/" + id + "/" + field;
}

// Without a word, the path follows the type: purchases for a buy, sales for a sell. A test passes
// the other word to get a trade whose amounts do not open. Only units, price and commission are
// sealed; the optional fields are left unset, so decoding has to fill in its defaults.
WireTrade wire_trade(std::string id, TradeType type, std::string date, std::string units, std::string price,
                     std::string word = "") {
    if (word.empty()) word = type == TradeType::Buy ? "purchases" : "sales";
    WireTrade trade;
    trade.id = id;
    trade.type = type;
    trade.revision = 3;
    trade.traded_on = std::move(date);
    trade.units_encrypted = seal(trade_path(word, id, "units"), field_padded(units));
    trade.unit_price_encrypted = seal(trade_path(word, id, "unit_price"), field_padded(price));
    trade.commission_encrypted = seal(trade_path(word, id, "commission"), field_padded("0"));
    return trade;
}

// An empty income makes a saved calculation that has no result, which is not the same as having no
// snapshot. The text is taken as it is, so a case can also pass one that cannot be read.
tax::TaxSnapshot snapshot_with_income(std::optional<std::string> income) {
    tax::TaxSnapshot snapshot;
    snapshot.event.kind = tax::TaxEventKind::Dividend;
    snapshot.income = std::move(income);
    return snapshot;
}

// The path of the amount names only the dividend, while the path of the details names the holding
// as well. Passing the details of one holding to another therefore fails on the details and not on
// the amount.
WireDividend wire_dividend(std::string id, std::string holding_id, std::string received_on, Currency currency,
                           std::string amount, const DividendDetailsJson& details) {
    WireDividend dividend;
    dividend.id = id;
    dividend.revision = 2;
    dividend.received_on = std::move(received_on);
    dividend.currency = currency;
    dividend.amount_encrypted = seal("income/" + id + "/amount", field_padded(amount));
    std::string text = details.write_json();
    // Spaces after the JSON are part of the sealed text, so the decoder has to accept them. Longer
    // details are left at their own length.
    if (text.size() < 160) text.resize(160, ' ');
    dividend.dividend_details_encrypted = seal("income/" + id + "/dividend/" + holding_id, text);
    return dividend;
}

// A bare listing: no name, price, feed or country. Tests add just what they look at, and one of
// them relies on such an instrument keeping no extras.
WireInstrument wire_instrument(std::string id, std::string ticker, Currency currency = Currency::EUR) {
    WireInstrument instrument;
    instrument.id = std::move(id);
    instrument.listing = Listing{std::move(ticker), "XETR", currency};
    instrument.asset_type = "ETF";
    instrument.preferred_price = "last_trade";
    instrument.details_revision = 1;
    return instrument;
}

// The two revisions differ, 5 and 6, so taking one for the other would be noticed.
WirePortfolioHolding wire_holding(std::string id, std::string instrument_id, std::vector<WireTrade> trades) {
    WirePortfolioHolding holding;
    holding.id = std::move(id);
    holding.broker_id = "broker";
    holding.instrument_id = std::move(instrument_id);
    holding.transactions = std::move(trades);
    holding.ledger_revision = 5;
    holding.details_revision = 6;
    return holding;
}

TEST(DecodeTrade, OptionalAmountsTakeTheirDefaults) {
    auto trade =
        decode_trade(decode_key(), DECODE_ACCOUNT, wire_trade("t1", TradeType::Sell, "2024-01-02", "10.5", "99"));
    ASSERT_TRUE(trade) << trade.error();
    EXPECT_EQ(trade->units, "10.5") << "the fill spaces are removed";
    EXPECT_EQ(trade->unit_price, "99");
    EXPECT_FALSE(trade->withheld) << "no withheld tax recorded is not a recorded 0";
    EXPECT_EQ(trade->withheld_or_zero(), "0") << "which the ledger counts as 0";
    // The defaults leave an amount as it is: a rate of "1" multiplies without effect and a fee of
    // "0" adds nothing.
    EXPECT_EQ(trade->execution_rate, "1");
    EXPECT_EQ(trade->extra_fee, "0");
    EXPECT_EQ(trade->extra_fee_rate, "1");
    EXPECT_EQ(trade->reference, "");
    EXPECT_EQ(trade->sequence, 0);
    EXPECT_EQ(trade->settled_on, "");
    EXPECT_FALSE(trade->tax_snapshot);
    EXPECT_EQ(trade->revision, 3u);
}

TEST(DecodeTrade, EncryptedFieldsAndSnapshot) {
    WireTrade wire = wire_trade("t2", TradeType::Sell, "2024-01-02", "1", "5");
    wire.sequence = 4;
    wire.settled_on = "2024-01-04";
    // Sealed with spaces around it and not filled to 40, because a reference is free text: the
    // trimming that amounts get must not touch it.
    wire.reference_encrypted = seal(trade_path("sales", "t2", "reference"), " REF-1 ");
    wire.execution_rate_encrypted = seal(trade_path("sales", "t2", "execution_rate"), field_padded("4.97"));
    wire.execution_currency = Currency::USD;
    tax::TaxSnapshot snapshot;
    snapshot.event.kind = tax::TaxEventKind::Sale;
    snapshot.event.base = "100";
    // White space after the JSON is accepted, a line break as well as fill spaces. The failure
    // test below shows that other trailing text is not.
    wire.tax_snapshot_encrypted = seal(trade_path("sales", "t2", "tax"), snapshot.write_json() + "\n");
    auto trade = decode_trade(decode_key(), DECODE_ACCOUNT, wire);
    ASSERT_TRUE(trade) << trade.error();
    EXPECT_EQ(trade->reference, " REF-1 ") << "the reference is kept as decrypted";
    EXPECT_EQ(trade->execution_rate, "4.97");
    EXPECT_EQ(trade->execution_currency, Currency::USD);
    EXPECT_EQ(trade->sequence, 4);
    EXPECT_EQ(trade->settled_on, "2024-01-04");
    ASSERT_TRUE(trade->tax_snapshot);
    EXPECT_EQ(trade->tax_snapshot->event.base, "100");
}

TEST(DecodeTrade, Failures) {
    // A sale whose fields were sealed as a purchase's: key, account and id are right, only one
    // word of the path differs.
    WireTrade wrong_path = wire_trade("t3", TradeType::Sell, "2024-01-02", "1", "5", "purchases");
    WireTrade trailing = wire_trade("t4", TradeType::Buy, "2024-01-02", "1", "5");
    // This field does open, since its path is right, and it then fails as JSON because of the
    // extra "x". That is why it has a message of its own, while the two fields that do not open
    // share one.
    trailing.tax_snapshot_encrypted =
        seal(trade_path("purchases", "t4", "tax"), tax::TaxSnapshot{}.write_json() + " x");
    WireTrade other_account = wire_trade("t5", TradeType::Buy, "2024-01-02", "1", "5");
    // Key and path are correct and only the account differs, which is enough to keep the field
    // shut.
    other_account.commission_encrypted =
        *crypto::encrypt_field(decode_key(), DECODE_ACCOUNT + 1, trade_path("purchases", "t5", "commission"), "0");
    for (const auto& [wire, message] :
         std::vector<std::pair<WireTrade, std::string>>{{wrong_path, "Could not verify portfolio transaction."},
                                                        {trailing, "Invalid tax snapshot."},
                                                        {other_account, "Could not verify portfolio transaction."}}) {
        auto trade = decode_trade(decode_key(), DECODE_ACCOUNT, wire);
        ASSERT_FALSE(trade) << wire.id;
        EXPECT_EQ(trade.error(), message) << wire.id;
    }
}

TEST(DecodeDividend, AmountRateAndIncome) {
    // A row with a message expects that failure and its last two columns are not looked at; a row
    // with an empty message expects both numbers to match.
    struct Case {
        const char* name;
        Currency currency;
        DividendDetailsJson details;
        std::string amount;
        std::string message;  // empty: decodes
        i128 listing_cents = 0;
        std::optional<i128> income = std::nullopt;
    };
    // The fourth value is the statement's exchange rate, the fifth the amount credited and the
    // sixth the saved tax calculation. The rows below vary only these.
    DividendDetailsJson other_rate{"12", "1", "0", "4.5", std::nullopt, std::nullopt};
    DividendDetailsJson credited{"", "", "", "2", "7.25", std::nullopt};
    DividendDetailsJson empty_rate{"", "", "", "", std::nullopt, std::nullopt};
    DividendDetailsJson zero_rate{"", "", "", "0", std::nullopt, std::nullopt};
    DividendDetailsJson taxed{"", "", "", "", std::nullopt, snapshot_with_income("-150")};
    DividendDetailsJson untaxed_income{"", "", "", "", std::nullopt, snapshot_with_income(std::nullopt)};
    DividendDetailsJson bad_income{"", "", "", "", std::nullopt, snapshot_with_income("1.5")};
    // The listing is in EUR. A dividend of 10 in EUR is 1000 cents whatever the rate says. In USD,
    // 10 × 4.5 gives 4500 listing cents while the income stays 1000 in the dividend's own
    // currency. With a credited amount, 7.25 × 2 gives 1450 and an income of 725. An empty or zero
    // rate is an error only when a conversion is needed: the EUR rows with an empty rate decode.
    const std::vector<Case> cases = {
        {"listing currency ignores the statement rate", Currency::EUR, other_rate, "10", "", 1000, 1000},
        {"other currency converts", Currency::USD, other_rate, "10", "", 4500, 1000},
        {"credited amount wins", Currency::USD, credited, "10", "", 1450, 725},
        {"saved income", Currency::EUR, taxed, "10", "", 1000, -150},
        {"saved calculation without income", Currency::EUR, untaxed_income, "10", "", 1000, std::nullopt},
        {"empty rate", Currency::USD, empty_rate, "10", "Enter a positive statement exchange rate."},
        {"zero rate", Currency::USD, zero_rate, "10", "Enter a positive statement exchange rate."},
        {"unreadable income", Currency::EUR, bad_income, "10", "Invalid dividend income."},
        {"thirteen digits", Currency::EUR, other_rate, "1234567890123", "Invalid dividend amount."},
        {"decimal comma", Currency::EUR, other_rate, "10,5", "Invalid dividend amount."},
    };
    for (const Case& c : cases) {
        auto dividend =
            decode_dividend(decode_key(), DECODE_ACCOUNT, "h1",
                            wire_dividend("d1", "h1", "2024-03-01", c.currency, c.amount, c.details), Currency::EUR);
        if (!c.message.empty()) {
            ASSERT_FALSE(dividend) << c.name;
            EXPECT_EQ(dividend.error(), c.message) << c.name;
            continue;
        }
        ASSERT_TRUE(dividend) << c.name << ": " << dividend.error();
        EXPECT_EQ(dividend->listing_amount_cents, c.listing_cents) << c.name;
        EXPECT_EQ(dividend->income_cents, c.income) << c.name;
        // Both forms of the income exist or neither does. A saved calculation without income
        // leaves both empty and does not fall back to the amount.
        EXPECT_EQ(dividend->listing_income_cents.has_value(), c.income.has_value()) << c.name;
    }

    // The details belong to one holding: under another holding's path they do not open.
    auto moved =
        decode_dividend(decode_key(), DECODE_ACCOUNT, "h2",
                        wire_dividend("d1", "h1", "2024-03-01", Currency::EUR, "10", other_rate), Currency::EUR);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), "Could not verify dividend details.");
}

TEST(DecodePortfolio, DisplayOrderCountsAndChecks) {
    WirePortfolio wire;
    // The order is optional: numbered groups come first, by number, and the others follow by name.
    // That puts "one" and "two" before "Alpha" and "beta", although the list starts with "two".
    const auto group = [](std::string id, std::string name, std::optional<std::int64_t> order) {
        return WirePortfolioGroup{id, seal("portfolio/groups/" + id + "/name", name), 1, order};
    };
    wire.groups = {group("g1", "two", 2), group("g2", "beta", std::nullopt), group("g3", "one", 1),
                   group("g4", "Alpha", std::nullopt)};
    // Tickers are compared by letter case too, so "XYZ" comes before "abc". Both instruments claim
    // 9 holdings: the one that a holding in this answer refers to is recounted to 1, and the other
    // keeps the 9.
    WireInstrument named = wire_instrument("i-lower", "abc");
    named.name_encrypted = seal("portfolio/instruments/i-lower/name", "Fund ABC");
    named.current_price = "12.5";
    named.current_price_quoted_on = "2024-05-31";
    named.holdings_count = 9;
    WireInstrument unused = wire_instrument("i-upper", "XYZ");
    unused.holdings_count = 9;
    wire.instruments = {named, unused};
    // The sale is listed before the purchase it draws on, and decoding still succeeds. The check
    // for enough units therefore cannot go by the order of the list.
    WirePortfolioHolding holding = wire_holding("h1", "i-lower",
                                                {wire_trade("s", TradeType::Sell, "2024-02-01", "1", "20"),
                                                 wire_trade("b", TradeType::Buy, "2024-01-01", "2", "10")});
    DividendDetailsJson details{"", "", "", "", std::nullopt, std::nullopt};
    // Dividends are shown newest first, and those of one day by id: "d-c" from April, then "d-a"
    // and "d-b" from March.
    holding.dividends = {wire_dividend("d-b", "h1", "2024-03-01", Currency::EUR, "1", details),
                         wire_dividend("d-c", "h1", "2024-04-01", Currency::EUR, "1", details),
                         wire_dividend("d-a", "h1", "2024-03-01", Currency::EUR, "1", details)};
    wire.holdings = {holding};

    auto portfolio = decode_portfolio_positions(decode_key(), DECODE_ACCOUNT, wire);
    ASSERT_TRUE(portfolio) << portfolio.error();
    std::vector<std::string> groups;
    for (const PortfolioGroup& g : portfolio->groups) groups.push_back(g.name);
    EXPECT_EQ(groups, (std::vector<std::string>{"one", "two", "Alpha", "beta"}));
    ASSERT_EQ(portfolio->instruments.size(), 2u);
    EXPECT_EQ(portfolio->instruments[0].listing.ticker, "XYZ") << "upper case sorts first";
    EXPECT_EQ(portfolio->instruments[0].name, "");
    EXPECT_FALSE(portfolio->instruments[0].extras->name_encrypted);
    EXPECT_EQ(portfolio->instruments[0].holdings_count, 9u) << "no holding of its own: the server's count";
    EXPECT_EQ(portfolio->instruments[1].name, "Fund ABC");
    EXPECT_EQ(portfolio->instruments[1].holdings_count, 1u);
    ASSERT_EQ(portfolio->holdings.size(), 1u);
    const PortfolioHolding& decoded = portfolio->holdings[0];
    EXPECT_EQ(decoded.trades[0].id, "s") << "trades keep the server's order";
    std::vector<std::string> dividends;
    for (const Dividend& d : decoded.dividends) dividends.push_back(d.id);
    EXPECT_EQ(dividends, (std::vector<std::string>{"d-c", "d-a", "d-b"}));
    EXPECT_EQ(decoded.ledger_revision, 5u);

    // Handed over, the wire record is let go as it is decoded, into the same
    // portfolio.
    auto from_handed = decode_portfolio_positions(decode_key(), DECODE_ACCOUNT, std::move(wire));
    ASSERT_TRUE(from_handed) << from_handed.error();
    EXPECT_EQ(*from_handed, *portfolio);
    EXPECT_TRUE(wire.holdings.empty());  // NOLINT(bugprone-use-after-move): what the decoder left
    EXPECT_TRUE(wire.instruments.empty());  // NOLINT(bugprone-use-after-move)
}

TEST(DecodePortfolio, InstrumentsByTickerThenExchangeTiesInTheServersOrder) {
    const auto on = [](std::string id, std::string ticker, std::string exchange) {
        WireInstrument instrument = wire_instrument(std::move(id), std::move(ticker));
        instrument.listing.exchange = std::move(exchange);
        return instrument;
    };
    WirePortfolio wire;
    // The ids are the positions in the input. "AA" sorts before "AAA", then "AAA" on XETR before
    // the two on XLON, which stay as 2 and 5, and last the two equal "BBB" listings as 1 and 4.
    // Equal listings must not be swapped, so the sort has to be stable.
    wire.instruments = {on("1", "BBB", "XETR"), on("2", "AAA", "XLON"), on("3", "AAA", "XETR"),
                        on("4", "BBB", "XETR"), on("5", "AAA", "XLON"), on("6", "AA", "XPAR")};
    auto portfolio = decode_portfolio_positions(decode_key(), DECODE_ACCOUNT, wire);
    ASSERT_TRUE(portfolio) << portfolio.error();
    std::vector<std::string> ids;
    for (const Instrument& instrument : portfolio->instruments) ids.push_back(instrument.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"6", "3", "2", "5", "1", "4"}));
}

TEST(DecodePortfolio, OneBadRecordFailsTheWholePortfolio) {
    // The single holding refers to "i1", so the instrument passed in needs that id for the holding
    // to find it.
    const auto portfolio_with = [](std::vector<WireTrade> trades, WireInstrument instrument) {
        WirePortfolio wire;
        wire.instruments = {std::move(instrument)};
        wire.holdings = {wire_holding("h1", "i1", std::move(trades))};
        return wire;
    };
    const WireTrade bought = wire_trade("b", TradeType::Buy, "2024-01-01", "2", "10");
    WireInstrument comma_price = wire_instrument("i1", "AAA");
    comma_price.current_price = "12,5";
    // Names a provider but has no sealed feed to go with it. Half a configuration is refused;
    // `AFeedMustMatchItsReadableProvider` covers the other half.
    WireInstrument provider_without_feed = wire_instrument("i1", "AAA");
    provider_without_feed.price_feed_provider = price_feeds::ProviderId::Finnhub;
    WireInstrument unreadable_name = wire_instrument("i1", "AAA");
    unreadable_name.name_encrypted = seal("portfolio/instruments/other/name", "x");

    struct Case {
        const char* name;
        WirePortfolio wire;
        std::string message;
    };
    // Each row has one fault in an otherwise valid portfolio, and the message tells which check
    // stopped it. In the first row every field opens, but 3 units are sold after 2 were bought.
    const std::vector<Case> cases = {
        {"sales beyond the purchases",
         portfolio_with({bought, wire_trade("s", TradeType::Sell, "2024-02-01", "3", "10")},
                        wire_instrument("i1", "AAA")),
         "Insufficient units for sale."},
        {"a trade sealed under another path",
         portfolio_with({bought, wire_trade("s", TradeType::Sell, "2024-02-01", "1", "10", "purchases")},
                        wire_instrument("i1", "AAA")),
         "Could not verify portfolio transaction."},
        {"price with a decimal comma", portfolio_with({bought}, comma_price),
         "Enter a decimal number with up to 8 decimal places."},
        {"provider without a feed", portfolio_with({bought}, provider_without_feed),
         "Invalid saved price feed configuration."},
        {"name under another path", portfolio_with({bought}, unreadable_name), "Could not verify instrument name."},
    };
    for (const Case& c : cases) {
        auto portfolio = decode_portfolio_positions(decode_key(), DECODE_ACCOUNT, c.wire);
        ASSERT_FALSE(portfolio) << c.name;
        EXPECT_EQ(portfolio.error(), c.message) << c.name;
    }

    WirePortfolio bad_group;
    // The record is "g1" and its name is sealed for "g2", so a group's name cannot be passed to
    // another group.
    bad_group.groups = {WirePortfolioGroup{"g1", seal("portfolio/groups/g2/name", "x"), 1, std::nullopt}};
    auto failed = decode_portfolio_positions(decode_key(), DECODE_ACCOUNT, bad_group);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Could not verify portfolio group.");
}

// A portfolio of two holdings whose decoding needs their instruments: a
// dividend credited in another currency than the listing's, and a ledger
// kept at a quoted price.
WirePortfolio portfolio_to_read() {
    WirePortfolio wire;
    wire.groups = {WirePortfolioGroup{"g1", seal("portfolio/groups/g1/name", "Funds"), 1, 1}};
    WireInstrument quoted = wire_instrument("i1", "AAA", Currency::USD);
    quoted.current_price = "12.5";
    quoted.current_price_quoted_on = "2024-05-31";
    wire.instruments = {quoted, wire_instrument("i2", "BBB")};
    WirePortfolioHolding first = wire_holding("h1", "i1", {wire_trade("b", TradeType::Buy, "2024-01-01", "2", "10")});
    // With the rate of 1.25 the 4.00 EUR dividend becomes 5.00 in the listing's USD, so 400 cents
    // against 500. If the two were equal, a holding decoded without its instrument could go
    // unnoticed.
    const DividendDetailsJson details{"", "", "", "1.25", std::nullopt, std::nullopt};
    first.dividends = {wire_dividend("d1", "h1", "2024-03-01", Currency::EUR, "4", details)};
    // The first and third holdings share "i1", so counting holdings for each instrument has
    // something to add up.
    wire.holdings = {first, wire_holding("h2", "i2", {wire_trade("c", TradeType::Buy, "2024-02-01", "1", "20")}),
                     wire_holding("h3", "i1", {wire_trade("e", TradeType::Buy, "2024-02-03", "1", "11")})};
    return wire;
}

// Each list is written separately, which lets the tests join the same three texts in different
// orders.
template <class R, class T>
std::string list_json(const R& record, const std::vector<T>& items) {
    return json::write_json(json::list_of(record), items);
}

// The lists are turned into text once, in the constructor, and do not follow later changes to the
// wire record. A test that spoils a record has to do so before making the parts.
struct AnswerParts {
    std::string groups, instruments, holdings;
    explicit AnswerParts(const WirePortfolio& wire)
        : groups(list_json(wire_portfolio_group_record(), wire.groups)),
          instruments(list_json(wire_instrument_record(), wire.instruments)),
          holdings(list_json(wire_portfolio_holding_record(), wire.holdings)) {}
    std::string in_order() const {
        return R"({"groups":)" + groups + R"(,"instruments":)" + instruments + R"(,"holdings":)" + holdings + "}";
    }
};

// There are two results, one inside the other. The outer one fails when the text cannot be read as
// JSON of the right shape; the inner one fails when it was read but a record did not decode.
// Callers check the outer before they look into it.
json::JsonResult<Result<Portfolio, std::string>> read_positions(const std::string& text) {
    SecretString body(text);
    return read_portfolio_positions(decode_key(), DECODE_ACCOUNT, body);
}

// Read and decoded in one pass, the answer gives what decoding its whole
// wire record gives, whatever the order of its members.
TEST(ReadPortfolioPositions, GivesWhatTheWholeRecordDecodesTo) {
    // The whole decoding sets the expected portfolio, so these cases need no expected values
    // written out by hand and stay in step with the `DecodePortfolio` rules.
    const WirePortfolio wire = portfolio_to_read();
    auto whole = decode_portfolio_positions(decode_key(), DECODE_ACCOUNT, wire);
    ASSERT_TRUE(whole) << whole.error();
    ASSERT_EQ(whole->holdings[0].dividends.size(), 1u);
    ASSERT_NE(whole->holdings[0].dividends[0].listing_amount_cents, whole->holdings[0].dividends[0].amount_cents)
        << "the fixture's dividend needs its listing's currency";
    const AnswerParts parts(wire);
    struct Case {
        const char* name;
        std::string body;
    };
    // With the holdings first, a dividend arrives before the currency of its listing is known, so
    // the reading cannot finish such a holding on the spot. The array form has no names and
    // depends on the order groups, instruments, holdings.
    const Case cases[] = {
        {"as the server writes it", parts.in_order()},
        {"holdings before the instruments", R"({"holdings":)" + parts.holdings + R"(,"groups":)" + parts.groups +
                                                R"(,"instruments":)" + parts.instruments + "}"},
        {"the array form", "[" + parts.groups + "," + parts.instruments + "," + parts.holdings + "]"},
        // Read a second time from its lossy text: the holdings of the first
        // reading are not counted twice.
        {"a byte that is not UTF-8 after the holdings", R"({"groups":)" + parts.groups + R"(,"instruments":)" +
                                                            parts.instruments + R"(,"holdings":)" + parts.holdings +
                                                            ",\"note\":\"\xFF\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_positions(c.body);
        ASSERT_TRUE(read) << read.error().description;
        ASSERT_TRUE(*read) << read->error();
        EXPECT_EQ(**read, *whole);
    }
}

// The first failure is the whole decoding's: a reading error before any
// record's, the groups' and instruments' before a holding's.
TEST(ReadPortfolioPositions, FailsAsTheWholeRecordFails) {
    WirePortfolio bad_holding = portfolio_to_read();
    // Spoils the only trade of the second holding. The first holding is still good, so the reading
    // has already accepted one before it meets the failure.
    bad_holding.holdings[1].transactions[0].units_encrypted = seal("portfolio/purchases/other/units", "1");
    // A copy that also has an instrument name that does not open, so two records are bad and the
    // order of the checks decides which is reported.
    WirePortfolio bad_both = bad_holding;
    bad_both.instruments[1].name_encrypted = seal("portfolio/instruments/other/name", "x");
    const std::string cut_short = AnswerParts(bad_holding).in_order();

    // Without the closing brace the text is not valid JSON. The fault is at the very end, after
    // the bad holding, and still the outer result has to fail: a decoding error must not be
    // returned before the text has been read to its end.
    auto unreadable = read_positions(cut_short.substr(0, cut_short.size() - 1));
    ASSERT_FALSE(unreadable) << "a syntax error after the bad holding";

    for (const WirePortfolio* wire : {&bad_holding, &bad_both}) {
        auto whole = decode_portfolio_positions(decode_key(), DECODE_ACCOUNT, *wire);
        ASSERT_FALSE(whole);
        const AnswerParts parts(*wire);
        // The second body puts the holdings first and has no groups. For `bad_both` the bad
        // holding is then met before the bad instrument, but the instrument's error must still be
        // the one returned.
        for (const std::string& body :
             {parts.in_order(), R"({"holdings":)" + parts.holdings + R"(,"instruments":)" + parts.instruments + "}"}) {
            auto read = read_positions(body);
            ASSERT_TRUE(read) << read.error().description;
            ASSERT_FALSE(*read);
            EXPECT_EQ(read->error(), whole.error());
        }
    }
    // Pins down the message itself, since the loop above only compares the two ways of decoding
    // with each other.
    EXPECT_EQ(decode_portfolio_positions(decode_key(), DECODE_ACCOUNT, bad_both).error(),
              "Could not verify instrument name.");
}

// Spare workers for the reading: one runs each task on a thread of its own
// at once; the other runs every task only once the reading is over, when
// the reading has decoded each batch itself and a task must do nothing.
class TaskThreads {
public:
    // Finishing here as well covers a test that returns early from a failed assertion: destroying
    // a `std::thread` that has not been joined ends the program.
    ~TaskThreads() { finish(); }
    // The returned function keeps a pointer to this object, so the object has to stay in place and
    // outlive the function. The same goes for `afterwards`.
    SpareWorker at_once() {
        return [this](std::function<void()> task) { threads_.emplace_back(std::move(task)); };
    }
    SpareWorker afterwards() {
        return [this](std::function<void()> task) { late_.push_back(std::move(task)); };
    }
    // Waits for the running threads, then runs the held back tasks one after another on the
    // calling thread. Both lists are cleared, so the destructor's call after an explicit one finds
    // nothing to do.
    void finish() {
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
        for (std::function<void()>& task : late_) task();
        late_.clear();
    }

private:
    std::vector<std::thread> threads_;
    std::vector<std::function<void()>> late_;
};

// Holdings enough for several batches, every third with a dividend.
WirePortfolio many_holdings(std::size_t count) {
    WirePortfolio wire = portfolio_to_read();
    // Keeps the groups and both instruments and replaces only the holdings.
    wire.holdings.clear();
    const DividendDetailsJson details{"", "", "", "1.25", std::nullopt, std::nullopt};
    // Even positions hold "i2", listed in EUR, and odd ones "i1", listed in USD. As every third
    // position has an EUR dividend, some dividends need the exchange rate (position 3) and others
    // do not (position 6).
    for (std::size_t i = 0; i < count; ++i) {
        const std::string id = "h" + std::to_string(i);
        WirePortfolioHolding holding =
            wire_holding(id, i % 2 == 0 ? "i2" : "i1", {wire_trade("t" + id, TradeType::Buy, "2024-01-01", "2", "10")});
        if (i % 3 == 0) holding.dividends = {wire_dividend("d" + id, id, "2024-03-01", Currency::EUR, "4", details)};
        wire.holdings.push_back(std::move(holding));
    }
    return wire;
}

// With a spare worker the holdings are decoded in batches beside the
// reading: the portfolio, and the first of two failures in the answer's
// order, are what the whole decoding gives, whether the worker takes each
// batch at once or none before the reading is over. A reading that fails
// midway or starts again waits out the worker's batches.
TEST(ReadPortfolioPositions, HoldingsDecodedBesideTheReadingKeepTheirOrderAndFirstFailure) {
    const WirePortfolio good = many_holdings(200);
    // Both are properly sealed texts of the usual length but belong to an id that no record has,
    // so they fail when they are opened and not before.
    const std::string bad_units = seal("portfolio/purchases/other/units", field_padded("1"));
    const std::string bad_amount = seal("income/other/amount", field_padded("4"));
    WirePortfolio trade_first = good;
    // Positions 150 and 69 are multiples of 3, so those holdings do have a dividend to spoil. In
    // the first portfolio the bad trade comes before the bad dividend, in the second it is the
    // other way round. The two messages differ, which shows whether the earlier failure won,
    // whichever batch was done first.
    trade_first.holdings[70].transactions[0].units_encrypted = bad_units;
    trade_first.holdings[150].dividends[0].amount_encrypted = bad_amount;
    WirePortfolio dividend_first = good;
    dividend_first.holdings[69].dividends[0].amount_encrypted = bad_amount;
    dividend_first.holdings[151].transactions[0].units_encrypted = bad_units;
    // Makes sure of the fixtures first: the whole decoding has to report the earlier fault,
    // otherwise the comparisons below would prove nothing about order.
    ASSERT_EQ(decode_portfolio_positions(decode_key(), DECODE_ACCOUNT, trade_first).error(),
              "Could not verify portfolio transaction.");
    ASSERT_EQ(decode_portfolio_positions(decode_key(), DECODE_ACCOUNT, dividend_first).error(),
              "Could not verify dividend.");

    const WirePortfolio* const wires[] = {&good, &trade_first, &dividend_first};
    for (const WirePortfolio* wire : wires) {
        auto whole = decode_portfolio_positions(decode_key(), DECODE_ACCOUNT, *wire);
        const AnswerParts parts(*wire);
        const std::string in_order = parts.in_order();
        // In order, holdings first, a byte that is not UTF-8 after the holdings, and cut short.
        // The cut text has to stay the fourth, because the loop recognises it by its address.
        const std::string bodies[] = {
            in_order,
            R"({"holdings":)" + parts.holdings + R"(,"groups":)" + parts.groups + R"(,"instruments":)" +
                parts.instruments + "}",
            in_order.substr(0, in_order.size() - 1) + ",\"note\":\"\xFF\"}",
            in_order.substr(0, in_order.size() - 1),
        };
        for (const std::string& text : bodies) {
            for (const bool at_once : {true, false}) {
                SCOPED_TRACE(::testing::Message() << "body of " << text.size() << " bytes, worker at once " << at_once);
                TaskThreads threads;
                SecretString body(text);
                auto read = read_portfolio_positions(decode_key(), DECODE_ACCOUNT, body, json::BodyText::Unchecked,
                                                     at_once ? threads.at_once() : threads.afterwards());
                // Called while `body` and `read` still exist and before the checks. In the late
                // mode the tasks run only now, so the comparison afterwards also shows that a task
                // that comes too late leaves the result as it was.
                threads.finish();
                // Compares addresses and not contents, which works because the loop variable is a
                // reference into `bodies`. For this body the reading fails whether or not the
                // portfolio has a bad holding.
                if (&text == &bodies[3]) {
                    EXPECT_FALSE(read) << "a syntax error at the end";
                    continue;
                }
                ASSERT_TRUE(read) << read.error().description;
                // Good and spoiled portfolios go through the same loop, so the result of the whole
                // decoding decides which comparison applies.
                if (whole) {
                    ASSERT_TRUE(*read) << read->error();
                    EXPECT_EQ(**read, *whole);
                } else {
                    ASSERT_FALSE(*read);
                    EXPECT_EQ(read->error(), whole.error());
                }
            }
        }
    }
}

// Instruments out of display order, two sharing a listing and two sharing
// an id: read one by one, they are put in order within their own list, and
// each holding finds the instrument the whole decoding gives it (of two
// with one id, the later one in display order).
TEST(ReadPortfolioPositions, InstrumentsReadOneByOneKeepTheWholeRecordsOrder) {
    WirePortfolio wire;
    WireInstrument quoted = wire_instrument("i1", "MMM", Currency::USD);
    quoted.current_price = "12.5";
    quoted.current_price_quoted_on = "2024-05-31";
    // Shares the id "i1" with the USD listing but sorts after it, "ZZZ" after "MMM". The holding
    // is given this one, so its dividend is converted for a HUF listing. The 9 must give way to
    // the 1 holding counted in the answer.
    WireInstrument same_id = wire_instrument("i1", "ZZZ", Currency::HUF);
    same_id.holdings_count = 9;
    WireInstrument same_listing = wire_instrument("i4", "AAA");
    same_listing.asset_type = "share";
    wire.instruments = {same_id, wire_instrument("i2", "AAA"), quoted, same_listing, wire_instrument("i3", "BBB")};
    WirePortfolioHolding paid = wire_holding("h1", "i1", {wire_trade("b", TradeType::Buy, "2024-01-01", "2", "10")});
    const DividendDetailsJson details{"", "", "", "1.25", std::nullopt, std::nullopt};
    paid.dividends = {wire_dividend("d1", "h1", "2024-03-01", Currency::EUR, "4", details)};
    wire.holdings = {paid, wire_holding("h2", "i3", {wire_trade("c", TradeType::Buy, "2024-02-01", "1", "20")})};

    auto whole = decode_portfolio_positions(decode_key(), DECODE_ACCOUNT, wire);
    ASSERT_TRUE(whole) << whole.error();
    std::vector<std::string> order;
    // The id alone could not tell the two "i1" instruments apart, so the ticker is added. The two
    // "AAA" listings stay in the order of the input, "i2" before "i4".
    for (const Instrument& instrument : whole->instruments) order.push_back(instrument.id + instrument.listing.ticker);
    EXPECT_EQ(order, (std::vector<std::string>{"i2AAA", "i4AAA", "i3BBB", "i1MMM", "i1ZZZ"}));
    EXPECT_EQ(whole->instruments[4].holdings_count, 1u) << "counted from the answer's holdings";
    EXPECT_EQ(whole->instruments[0].holdings_count, 0u);

    const AnswerParts parts(wire);
    for (const std::string& body : {parts.in_order(), R"({"holdings":)" + parts.holdings + R"(,"instruments":)" +
                                                          parts.instruments + R"(,"groups":)" + parts.groups + "}"}) {
        auto read = read_positions(body);
        ASSERT_TRUE(read) << read.error().description;
        ASSERT_TRUE(*read) << read->error();
        // The start of the body is printed on failure, which is enough to see whether groups or
        // holdings came first.
        EXPECT_EQ(**read, *whole) << body.substr(0, 12);
    }
}

// Counted ahead of the reading, the instruments' list is made its size once;
// a text that does not read that far, or a list of anything but objects,
// gives no count (the reading then reports what is wrong).
TEST(ReadPortfolioPositions, CountsTheInstrumentsAhead) {
    const AnswerParts parts(portfolio_to_read());
    const std::string whole = parts.in_order();
    struct Case {
        const char* name;
        std::string body;
        std::size_t count;
    };
    // A count of 0 means that there is no usable count as well as an empty list, so it must not be
    // taken as proof that there are no instruments: the array form has two and gives 0. The list
    // has to be complete, so the cut just after it gives 2 and the cut 20 characters earlier gives
    // 0. Four empty objects are too short a text for four instruments, and they are not counted
    // either.
    const Case cases[] = {
        {"as the server writes it", whole, 2},
        {"after the holdings", R"({"holdings":)" + parts.holdings + R"(,"instruments":)" + parts.instruments + "}", 2},
        {"cut short after the instruments", whole.substr(0, whole.find(R"("holdings")")), 2},
        {"cut short inside them", whole.substr(0, whole.find(R"("holdings")") - 20), 0},
        {"an empty list", R"({"instruments":[],"holdings":[]})", 0},
        {"numbers, not instruments", R"({"instruments":[1,2,3],"holdings":[]})", 0},
        {"no instruments", R"({"groups":[],"holdings":[]})", 0},
        {"the array form", "[" + parts.groups + "," + parts.instruments + "," + parts.holdings + "]", 0},
        {"more than the text can hold", R"({"instruments":[{},{},{},{}]})", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(WirePortfolio::count_instruments(c.body), c.count) << c.name;
}

TEST(DecodePortfolio, AFeedMustMatchItsReadableProvider) {
    price_feeds::InstrumentPriceFeed feed;
    feed.provider = price_feeds::ProviderId::Finnhub;
    feed.symbol = "AAA";
    WireInstrument instrument = wire_instrument("i1", "AAA");
    // The sealed feed contains its provider, and the record names one again in readable form.
    // Decoding compares the two: a missing readable provider fails, the same one passes and a
    // different one fails. Only the readable member is changed between the three attempts.
    instrument.price_feed_encrypted =
        *price_feeds::encode_instrument_price_feed(decode_key(), DECODE_ACCOUNT, "i1", feed);
    WirePortfolio wire;
    wire.instruments = {instrument};
    EXPECT_FALSE(decode_portfolio_positions(decode_key(), DECODE_ACCOUNT, wire)) << "a feed without a provider";
    wire.instruments[0].price_feed_provider = price_feeds::ProviderId::Finnhub;
    auto decoded = decode_portfolio_positions(decode_key(), DECODE_ACCOUNT, wire);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_TRUE(decoded->instruments[0].extras->price_feed);
    EXPECT_EQ(decoded->instruments[0].extras->price_feed->provider, price_feeds::ProviderId::Finnhub);
    wire.instruments[0].price_feed_provider = price_feeds::ProviderId::Binance;
    auto mismatch = decode_portfolio_positions(decode_key(), DECODE_ACCOUNT, wire);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error(), "Invalid saved price feed configuration.");
}

TEST(DecodePortfolio, EveryMemberOfAnInstrumentIsKeptAndABareListingStoresNoExtras) {
    const std::string id = "7f0c3f9e-2d1b-4c55-9a1e-3b8f2f6e9d10";  // past the inline length
    price_feeds::InstrumentPriceFeed feed;
    feed.provider = price_feeds::ProviderId::Finnhub;
    feed.symbol = "AAA.LONGSYMBOL.XETRA";
    // Values that could be confused are all different, such as 11, 4, 3 and 77 for the numbers.
    // Several strings are too long to be kept inline, so both ways of storing a string have to
    // survive the decoding.
    WireInstrument full = wire_instrument(id, "A-VERY-LONG-TICKER-1");
    full.listing.exchange = "AN-EXCHANGE-PAST-SIXTEEN";
    full.asset_type = "share";
    full.isin = "DE0001234567";
    full.preferred_price = "close";
    full.details_revision = 11;
    full.issuer_country = "DE";
    full.income_country = "IE";
    full.name_encrypted = seal("portfolio/instruments/" + id + "/name", "A name longer than fifteen bytes");
    full.price_feed_encrypted = *price_feeds::encode_instrument_price_feed(decode_key(), DECODE_ACCOUNT, id, feed);
    full.price_feed_provider = price_feeds::ProviderId::Finnhub;
    full.price_feed_revision = 4;
    // Kept as 3, because this portfolio has no holdings to count.
    full.holdings_count = 3;
    full.current_price_history_id = 77;
    full.current_price = "101.25";
    full.current_price_quoted_on = "2026-03-02";
    full.current_price_quoted_at = "2026-03-02T16:30:00Z";
    full.current_price_type = "close";
    full.current_price_provider = "finnhub";
    full.current_price_source = "feed";
    full.current_price_updated_at = "2026-03-02T16:31:00Z";
    full.current_price_fetched_at = "2026-03-02T16:31:05Z";
    full.current_price_source_url = "https://quotes.example/AAA";
    WirePortfolio wire;
    wire.instruments = {full, wire_instrument("bare", "B")};

    auto decoded = decode_portfolio_positions(decode_key(), DECODE_ACCOUNT, wire);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->instruments.size(), 2u);
    const Instrument& kept = decoded->instruments[0];
    EXPECT_EQ(kept.id, id);
    EXPECT_EQ(Listing(kept.listing), full.listing);
    EXPECT_EQ(kept.asset_type, "share");
    EXPECT_EQ(kept.preferred_price, "close");
    EXPECT_EQ(kept.name, "A name longer than fifteen bytes");
    EXPECT_EQ(kept.details_revision, 11u);
    EXPECT_EQ(kept.price_feed_revision, 4u);
    EXPECT_EQ(kept.holdings_count, 3u);
    // The extras keep the sealed name beside the opened one in `kept.name`, but they keep the feed
    // only in its opened form. Members not listed here take their defaults, so a new member needs
    // a value both in `full` and in this list to be checked.
    const InstrumentExtras expected{
        .isin = full.isin,
        .issuer_country = full.issuer_country,
        .income_country = full.income_country,
        .name_encrypted = full.name_encrypted,
        .price_feed = feed,
        .current_price_history_id = full.current_price_history_id,
        .current_price = full.current_price,
        .current_price_quoted_on = full.current_price_quoted_on,
        .current_price_quoted_at = full.current_price_quoted_at,
        .current_price_type = full.current_price_type,
        .current_price_provider = full.current_price_provider,
        .current_price_source = full.current_price_source,
        .current_price_updated_at = full.current_price_updated_at,
        .current_price_fetched_at = full.current_price_fetched_at,
        .current_price_source_url = full.current_price_source_url,
    };
    EXPECT_EQ(*kept.extras, expected);

    const Instrument& bare = decoded->instruments[1];
    EXPECT_EQ(bare.id, "bare");
    EXPECT_EQ(bare.listing.ticker, "B");
    // An instrument without extras allocates nothing, yet reading them still works and gives the
    // default values, as the next check shows.
    EXPECT_FALSE(bare.extras.allocated()) << "a listing without codes, feed or price keeps none";
    EXPECT_EQ(*bare.extras, InstrumentExtras{});
}

// The residence is sealed under the one path of the profile, which names neither a broker nor a
// revision, so the same text would open for any broker. The note is left out; a test that wants
// one has to seal it for its broker and revision.
WireBrokerTreatment treatment(std::uint64_t revision, std::string residence, std::string withholding,
                              std::optional<std::string> effective_from, std::string recorded_on) {
    return WireBrokerTreatment{revision,
                               seal("profile/tax-residence", residence),
                               std::move(withholding),
                               std::move(effective_from),
                               std::nullopt,
                               std::move(recorded_on)};
}

// The id goes into the path of the name, so a broker renamed after this call would no longer open.
WireBroker wire_broker(std::string id, std::string display_name, std::vector<WireBrokerTreatment> treatments) {
    WireBroker broker;
    broker.id = id;
    broker.revision = 7;
    broker.display_name_encrypted = seal("brokers/" + id + "/display_name", display_name);
    broker.base_currency = "RON";
    broker.treatments = std::move(treatments);
    return broker;
}

TEST(DecodeBrokers, WithholdingHistoryForTheResidence) {
    WireBroker plain = wire_broker("b-plain", "zeta", {});
    // Not a currency the program knows. The broker still decodes and its base currency falls back
    // to EUR.
    plain.base_currency = "XYZ";
    plain.sale_fee_rate_encrypted = seal("brokers/b-plain/sale_fee_rate", field_padded("0.25"));
    plain.account_name_encrypted = seal("brokers/b-plain/account_name", "Main ");
    // Two equal answers for the same residence, the newer one listed first. The second adds
    // nothing, so one sale period is expected and not two.
    WireBroker repeated = wire_broker(
        "b-repeat", "Beta",
        {treatment(2, "RO", "yes", std::nullopt, "2024-02-01"), treatment(1, "RO", "yes", std::nullopt, "2023-01-01")});
    // Recorded in March but in force only from September. With 2024-06-01 as the day asked about,
    // it does not decide the withholding yet, while `treatment` already shows it as the latest
    // answer for this residence.
    WireBrokerTreatment later = treatment(3, "RO", "no", std::string("2024-09-01"), "2024-03-01");
    // The path holds both the broker's id and the treatment's revision, here 3, so a note does not
    // open for any other revision.
    later.note_encrypted = seal("brokers/b-future/treatments/3/note", "from autumn");
    WireBroker future = wire_broker("b-future", "alpha",
                                    {treatment(1, "RO", "yes", std::nullopt, "2023-01-01"), later,
                                     treatment(2, "HU", "no", std::string("2023-05-01"), "2023-04-01")});

    const std::string stored = seal("profile/tax-residence", "RO");
    auto brokers =
        decode_brokers(decode_key(), DECODE_ACCOUNT, stored, std::nullopt, "2024-06-01", {plain, repeated, future});
    ASSERT_TRUE(brokers) << brokers.error();
    ASSERT_EQ(brokers->size(), 3u);
    // The names are "zeta", "Beta" and "alpha" in the input. They come out in alphabetical order
    // without regard to case; by bytes "Beta" would have come first.
    const Broker& alpha = (*brokers)[0];
    const Broker& beta = (*brokers)[1];
    const Broker& zeta = (*brokers)[2];
    EXPECT_EQ(alpha.id, "b-future");
    EXPECT_EQ(alpha.withholding, "yes") << "the answer from September does not decide in June";
    ASSERT_TRUE(alpha.treatment);
    EXPECT_EQ(*alpha.treatment, (BrokerTreatment{"no", "2024-09-01", "from autumn"}));
    std::vector<tax::BrokerSalePeriod> periods = alpha.sale_periods;
    std::sort(periods.begin(), periods.end(), [](const auto& a, const auto& b) { return a.residence < b.residence; });
    // The periods cover every residence in the history, so the one for HU is kept although RO is
    // in force. An answer without a date has an empty start.
    EXPECT_EQ(periods, (std::vector<tax::BrokerSalePeriod>{
                           {"HU", "2023-05-01", "no"}, {"RO", "2024-09-01", "no"}, {"RO", "", "yes"}}));

    EXPECT_EQ(beta.withholding, "yes");
    EXPECT_EQ(beta.sale_periods, (std::vector<tax::BrokerSalePeriod>{{"RO", "", "yes"}}))
        << "a repeated answer leaves only the newer one";

    EXPECT_EQ(zeta.withholding, "unknown");
    EXPECT_FALSE(zeta.treatment);
    EXPECT_TRUE(zeta.sale_periods.empty());
    EXPECT_EQ(zeta.base_currency, Currency::EUR);
    EXPECT_EQ(zeta.sale_fee_rate, "0.25");
    EXPECT_EQ(zeta.account_name, "Main ") << "names are kept as decrypted";
    EXPECT_EQ(zeta.revision, 7u);
    EXPECT_EQ(beta.base_currency, Currency::RON);
}

TEST(DecodeBrokers, ResidenceChecks) {
    // The only answer on record is for HU while the stored residence is RO. Only the residence
    // that is passed in can therefore lead to the "no" expected below.
    const WireBroker broker = wire_broker("b1", "Broker", {treatment(1, "HU", "no", std::nullopt, "2023-01-01")});
    const std::string stored_ro = seal("profile/tax-residence", "RO");
    auto given = decode_brokers(decode_key(), DECODE_ACCOUNT, stored_ro, std::string("HU"), "2024-06-01", {broker});
    ASSERT_TRUE(given) << given.error();
    EXPECT_EQ((*given)[0].withholding, "no") << "the residence in force is used";

    struct Case {
        const char* name;
        std::string stored;
        std::optional<std::string> given;
    };
    // The broker is valid in all four rows, so it is the residence that fails. A code has to be
    // known and in upper case, whether stored or passed in. Passing one does not replace the
    // stored one: that still has to open.
    const std::vector<Case> cases = {
        {"lower case", seal("profile/tax-residence", "hu"), std::nullopt},
        {"unknown code", seal("profile/tax-residence", "XX"), std::nullopt},
        {"stored residence must open even when one is given", seal("profile/other", "RO"), std::string("HU")},
        {"given residence in lower case", stored_ro, std::string("hu")},
    };
    for (const Case& c : cases) {
        auto brokers = decode_brokers(decode_key(), DECODE_ACCOUNT, c.stored, c.given, "2024-06-01", {broker});
        ASSERT_FALSE(brokers) << c.name;
        EXPECT_EQ(brokers.error(), "Check your country of tax residence in tax settings.") << c.name;
    }

    // Both copies have a residence that is in order, so the error comes from the broker's own
    // record, and a treatment and a name are told apart by their messages.
    WireBroker bad_treatment = broker;
    bad_treatment.treatments[0].residence_encrypted = seal("profile/other", "RO");
    auto failed = decode_brokers(decode_key(), DECODE_ACCOUNT, stored_ro, std::nullopt, "2024-06-01", {bad_treatment});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Could not verify broker treatment.");
    WireBroker bad_name = broker;
    bad_name.display_name_encrypted = seal("brokers/b2/display_name", "x");
    failed = decode_brokers(decode_key(), DECODE_ACCOUNT, stored_ro, std::nullopt, "2024-06-01", {bad_name});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Could not verify broker details.");
}

TEST(DecodeEachBroker, ARecordThatDoesNotOpenIsSetAsideAlone) {
    const std::string stored_ro = seal("profile/tax-residence", "RO");
    WireBroker bad_treatment = wire_broker("b-treat", "Treat", {treatment(1, "RO", "no", std::nullopt, "2023-01-01")});
    bad_treatment.treatments[0].residence_encrypted = seal("profile/other", "RO");
    WireBroker bad_note = wire_broker("b-note", "Note", {treatment(8, "RO", "no", std::nullopt, "2023-01-01")});
    // The treatment is revision 8 and its note is sealed for revision 7, so a note left over from
    // an earlier save does not open with the newer answer.
    bad_note.treatments[0].note_encrypted = seal("brokers/b-note/treatments/7/note", "sealed for another save");
    WireBroker bad_name = wire_broker("b-name", "Name", {});
    bad_name.display_name_encrypted = seal("brokers/b-other/display_name", "x");
    // Good records stand at both ends with the three bad ones between them, so setting one aside
    // must neither stop the rest nor shift them.
    const std::vector<WireBroker> wire = {wire_broker("b-z", "zeta", {}), bad_treatment, bad_note, bad_name,
                                          wire_broker("b-a", "alpha", {})};

    auto decoded = decode_each_broker(decode_key(), DECODE_ACCOUNT, stored_ro, std::nullopt, "2024-06-01", wire);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->brokers.size(), 2u);
    EXPECT_EQ(decoded->brokers[0].id, "b-a");
    EXPECT_EQ(decoded->brokers[1].id, "b-z");
    // Records set aside stay in the order of the input, while the good brokers are sorted by name.
    // A bad note counts as bad details and not as a bad treatment.
    EXPECT_EQ(decoded->unverified, (std::vector<UnverifiedBroker>{{"b-treat", "Could not verify broker treatment."},
                                                                  {"b-note", "Could not verify broker details."},
                                                                  {"b-name", "Could not verify broker details."}}));

    auto all_or_nothing = decode_brokers(decode_key(), DECODE_ACCOUNT, stored_ro, std::nullopt, "2024-06-01", wire);
    ASSERT_FALSE(all_or_nothing);
    EXPECT_EQ(all_or_nothing.error(), "Could not verify broker treatment.") << "the first in the server's order";
    // The residence is needed to decode any broker, so when it does not open nothing is set aside
    // and the whole call fails.
    auto residence = decode_each_broker(decode_key(), DECODE_ACCOUNT, seal("profile/other", "RO"), std::nullopt,
                                        "2024-06-01", wire);
    ASSERT_FALSE(residence);
    EXPECT_EQ(residence.error(), "Check your country of tax residence in tax settings.");
}

TEST(CountryCodes, ExactAssignedCodes) {
    for (const char* code : {"AD", "RO", "HU", "ZW", "GB", "XK"}) {
        // "XK" is in the list as the one that must be refused: it is in common use for Kosovo, but
        // ISO 3166-1 does not officially assign it.
        EXPECT_EQ(is_known_country_code(code), std::string_view(code) != "XK") << code;
    }
    for (const char* code : {"ro", "XX", "", "ROU", "R"}) EXPECT_FALSE(is_known_country_code(code)) << code;
}

}  // namespace
}  // namespace norvex::portfolio
