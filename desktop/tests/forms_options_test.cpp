/*
 * Checks the option lists behind the forms' choices and the readers that turn typed rows into
 * stored records. The list builders get a locale or a few hand-made records and must return exact
 * pairs of value and label in a fixed order. Expected labels mostly come from the same translation
 * and country name lookups, so these tests pin values, order and fallbacks more than wording. The
 * readers are checked for what they trim, what they convert and what they leave as typed. The
 * tests share no state and can run in any order.
 */
#include "forms/options.h"

#include <gtest/gtest.h>

#include "money/format_dates.h"
#include "settings/i18n.h"

namespace norvex::forms {
namespace {

portfolio::Broker broker(std::string id, std::string display, std::string account, std::string entity = "") {
    portfolio::Broker b;
    b.id = std::move(id);
    b.display_name = std::move(display);
    b.account_name = std::move(account);
    b.legal_entity = std::move(entity);
    return b;
}

TEST(OptionLists, CurrenciesKeepTheirOrderAndSymbols) {
    auto options = currency_options(format::ALL_CURRENCIES);
    // EUR and USD have a symbol as their label; the other four repeat their code.
    std::vector<Option> expected{{"EUR", "\u20AC"}, {"RON", "RON"}, {"USD", "$"},
                                 {"GBP", "GBP"},    {"CHF", "CHF"}, {"HUF", "HUF"}};
    EXPECT_EQ(options, expected);
}

TEST(OptionLists, FixedListsAreTranslatedInOrder) {
    for (auto locale : ALL_LOCALES) {
        auto assets = asset_type_options(locale);
        // The size is asserted before the list is indexed, so a shorter list stops the test and is
        // not read past its end.
        ASSERT_EQ(assets.size(), 6u);
        EXPECT_EQ(assets[0].value, "ETF");
        EXPECT_EQ(assets[4].label, i18n::tr(locale, "crypto"));

        auto rule_assets = rule_asset_type_options(locale);
        // One more than the 6 asset types: an empty value comes first for a rule that covers them
        // all. read_broker_rule turns that empty value into no asset type.
        ASSERT_EQ(rule_assets.size(), 7u);
        EXPECT_EQ(rule_assets[0], (Option{"", i18n::tr(locale, "all asset types")}));
        EXPECT_EQ(rule_assets[6].value, "other");

        auto prices = preferred_price_options(locale);
        ASSERT_EQ(prices.size(), 3u);
        EXPECT_EQ(prices[2], (Option{"last_trade", i18n::tr(locale, "last trade")}));

        price_feeds::PriceScale scales[] = {price_feeds::PriceScale::Hundredth, price_feeds::PriceScale::One};
        auto scale = scale_options(scales, locale);
        ASSERT_EQ(scale.size(), 2u);
        EXPECT_EQ(scale[0], (Option{"0.01", i18n::tr(locale, "0.01 \u00B7 GBp / GBX")}));
        EXPECT_EQ(scale[1], (Option{"1", i18n::tr(locale, "1 \u00B7 standard unit")}));
    }
}

TEST(OptionLists, BrokerLabelsSkipBlankParts) {
    // One broker for each kind of gap: an account name of spaces, one with a leading space, a
    // legal entity without an account name, and nothing but blanks.
    std::vector<portfolio::Broker> brokers{broker("b1", "Alpha", "   "), broker("b2", "Beta", " ISA"),
                                           broker("b3", "Gamma", "", "Gamma Ltd"), broker("b4", " ", "", "")};
    auto plain = broker_options(brokers);
    EXPECT_EQ(plain[0], (Option{"b1", "Alpha"}));
    // Spaces decide whether a part counts as blank but are not cut from a part that is kept, so "
    // ISA" after the separator gives two spaces.
    EXPECT_EQ(plain[1], (Option{"b2", "Beta \u00B7  ISA"}));
    // The plain list leaves the legal entity out; the joined list below adds it.
    EXPECT_EQ(plain[2], (Option{"b3", "Gamma"}));

    auto joined = broker_options_joined(brokers);
    EXPECT_EQ(joined[1], (Option{"b2", "Beta \u00B7  ISA"}));
    EXPECT_EQ(joined[2], (Option{"b3", "Gamma \u00B7 Gamma Ltd"}));
    // A broker with no usable text keeps its place and id, with an empty label.
    EXPECT_EQ(joined[3], (Option{"b4", ""}));
}

TEST(OptionLists, CountriesAreNamedInTheLocaleOrShownAsTheCode) {
    // XX has no country name, so its label falls back to the code.
    std::string_view codes[] = {"DE", "HU", "XX"};
    auto options = country_options(codes, Locale::Hu);
    EXPECT_EQ(options[0], (Option{"DE", std::string(*format::country_name(Locale::Hu, "DE"))}));
    EXPECT_EQ(options[1], (Option{"HU", std::string(*format::country_name(Locale::Hu, "HU"))}));
    EXPECT_EQ(options[2], (Option{"XX", "XX"}));
    EXPECT_EQ(country_options(COUNTRY_CODES, Locale::En).size(), 33u);
}

TEST(OptionLists, GroupsAndPriceKinds) {
    std::vector<portfolio::PortfolioGroup> groups(2);
    groups[0].id = "g2";
    groups[0].name = "Later";
    groups[1].id = "g1";
    groups[1].name = " Core ";
    // Neither sorted nor trimmed: g2 stays before g1, and " Core " keeps its spaces.
    EXPECT_EQ(collect_text_pairs(groups), (std::vector<Option>{{"g2", "Later"}, {"g1", " Core "}}));

    // The unrecognised "Bid" gets the label for unknown types and is not dropped, so labels stay
    // in step with kinds.
    std::vector<std::string> kinds{"close", "Bid", "provider_price"};
    auto labels = price_kind_labels(kinds, Locale::Ro);
    EXPECT_EQ(labels, (std::vector<std::string>{i18n::tr(Locale::Ro, "closing price"),
                                                i18n::tr(Locale::Ro, "unknown price type"),
                                                i18n::tr(Locale::Ro, "provider price")}));
}

TEST(DecimalReaders, RuleRowReadsDecimalsForTheLocale) {
    struct Case {
        Locale locale;
        std::string_view typed;
        std::string_view stored;
    };
    // The comma becomes a point where the locale writes decimals with one and the whole text is a
    // plain number. English input, a percent sign, a leading space or a second comma leaves the
    // text as typed.
    const Case cases[] = {
        {Locale::Ro, "15,5", "15.5"}, {Locale::Ro, "15,5%", "15,5%"}, {Locale::En, "15,5", "15,5"},
        {Locale::Hu, ",5", ".5"},     {Locale::Hu, " 15,5", " 15,5"}, {Locale::Hu, "1,2,3", "1,2,3"},
    };
    for (const auto& c : cases) {
        tax::BrokerRule choices;
        choices.broker_id = "b1";
        choices.asset_type = "";
        choices.instrument_id = "i1";
        auto rule = read_broker_rule({.entity = "  ", .from = " 2025-01-01 ", .band_days = " 365 ", .rate = c.typed},
                                     choices, c.locale);
        EXPECT_EQ(rule.policy.rate, c.stored) << c.typed;
        EXPECT_EQ(rule.broker_id, "b1");
        // A blank entity and an empty asset type both become no value, while the date and the band
        // days are trimmed and kept.
        EXPECT_EQ(rule.entity, std::nullopt);
        EXPECT_EQ(rule.asset_type, std::nullopt);
        EXPECT_EQ(rule.instrument_id, "i1");
        EXPECT_EQ(rule.from, "2025-01-01");
        EXPECT_EQ(rule.policy.band_days, "365");
    }
}

TEST(DecimalReaders, PeriodRowTrimsItsDate) {
    auto period = read_residence_period({.from = "\u00A02024-07-01 ",
                                         .sale_rate = "10,5",
                                         .dividend_rate = "8",
                                         .country = "RO",
                                         .currency = format::Currency::RON},
                                        Locale::Hu);
    EXPECT_EQ(period, (tax::Residence{.from = "2024-07-01",
                                      .country = "RO",
                                      .currency = format::Currency::RON,
                                      .dividend_rate = "8",
                                      .sale_rate = "10.5"}));
}

}  // namespace
}  // namespace norvex::forms
