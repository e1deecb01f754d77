/*
 * Checks the way from an encrypted context page to the decrypted context and on to the exported
 * JSON document. Small builders seal each field with one fixed key, account and path, and
 * fixture_page puts them together as a server page whose counts add up. The decrypt tests change
 * one thing on such a page and expect a certain message, or look at order and defaults. The export
 * tests compare the whole document at both detail levels, and then try the summary on contexts
 * filled in directly, without any encryption.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "imports/imports.h"
#include "json/reader.h"
#include "json/writer.h"
#include "security/crypto.h"

namespace norvex::imports {
namespace {

using pending_imports::AgentContextPage;

constexpr std::uint64_t ACCOUNT = 7;
constexpr std::string_view TODAY = "2025-07-01";

// Made once and shared, so what the builders seal can be opened by the tests that decrypt with the
// same key.
const crypto::PersonalKey& key() {
    static const crypto::PersonalKey made = *crypto::import_personal_key(std::string(64, 'd'));
    return made;
}

// The ciphertext belongs to this key, this account and this path. A builder that uses a wrong path
// produces a field decrypt_context refuses, which one of the refusal cases does on purpose.
std::string seal(std::string_view path, std::string_view plaintext) {
    return *crypto::encrypt_field(key(), ACCOUNT, path, plaintext);
}

// Pads with blanks to 40 characters and never shortens, thanks to the max: "2.50" gains 36 blanks,
// while a longer text stays as it is. The exported document shows the amounts without the padding.
std::string amount(std::string text) {
    text.resize(std::max<std::size_t>(text.size(), 40), ' ');
    return text;
}

// The id is needed for the path first and is moved into the object last. Without a sort order the
// member is left out altogether, and the export then writes null.
json::Object group(std::string id, std::string name, std::optional<std::int64_t> sort_order) {
    json::Object object;
    object.insert("name_encrypted", seal("portfolio/groups/" + id + "/name", name));
    object.insert("revision", 3);
    if (sort_order) object.insert("sort_order", *sort_order);
    object.insert("id", std::move(id));
    return object;
}

// The listing is an object of its own inside the record. Without a name no encrypted member is
// written, and the instrument must come out with an empty name instead of being refused.
json::Object instrument(std::string id, std::string ticker, std::string currency, std::optional<std::string> name) {
    json::Object listing;
    listing.insert("ticker", std::move(ticker));
    listing.insert("exchange", "XETR");
    listing.insert("currency", std::move(currency));
    json::Object object;
    object.insert("listing", std::move(listing));
    object.insert("asset_type", "ETF");
    object.insert("preferred_price", "last_trade");
    object.insert("details_revision", 2);
    if (name) object.insert("name_encrypted", seal("portfolio/instruments/" + id + "/name", *name));
    object.insert("id", std::move(id));
    return object;
}

// A holding without a group carries an explicit null, unlike the optional members of the other
// builders, which are left out.
json::Object holding(std::string id, std::string instrument_id, std::optional<std::string> group_id) {
    json::Object object;
    object.insert("id", std::move(id));
    object.insert("broker_id", "b1");
    object.insert("group_id", group_id ? json::Value(*group_id) : json::Value());
    object.insert("instrument_id", std::move(instrument_id));
    object.insert("ledger_revision", 4);
    object.insert("details_revision", 5);
    return object;
}

// Settlement date, sequence, reference, withholding, execution and extra fee are not written at
// all. The expected document therefore also fixes their defaults, such as "0" for withheld and "1"
// for the execution rate.
json::Object trade(std::string id, std::string holding_id, bool buy, std::string date, std::string units,
                   std::string price) {
    // Built before the id is moved away below. The kind of trade is part of the path, so a
    // purchase's fields do not open as those of a sale.
    const std::string prefix = std::string("portfolio/") + (buy ? "purchases/" : "sales/") + id + "/";
    json::Object object;
    object.insert("holding_id", std::move(holding_id));
    object.insert("type", buy ? "buy" : "sell");
    object.insert("revision", 1);
    object.insert("traded_on", std::move(date));
    object.insert("units_encrypted", seal(prefix + "units", amount(units)));
    object.insert("unit_price_encrypted", seal(prefix + "unit_price", amount(price)));
    object.insert("commission_encrypted", seal(prefix + "commission", amount("1")));
    object.insert("id", std::move(id));
    return object;
}

// The details are sealed under a path that names both the dividend and its holding, for example
// income/d1/dividend/h1, so they cannot be read as belonging to another holding. The figures
// agree: 3 gross less 0.50 withheld is the 2.50 sealed as the amount.
json::Object dividend(std::string id, std::string holding_id) {
    json::Object object;
    object.insert("holding_id", holding_id);
    object.insert("revision", 2);
    object.insert("received_on", "2025-03-01");
    object.insert("currency", "EUR");
    object.insert("amount_encrypted", seal("income/" + id + "/amount", amount("2.50")));
    object.insert("dividend_details_encrypted",
                  seal("income/" + id + "/dividend/" + holding_id,
                       R"({"gross":"3","withheld":"0.50","fees":"0","rate":"1","credited":null,"tax":null})"));
    object.insert("id", std::move(id));
    return object;
}

// Account name, account label and sale fee rate are left out, and the expected document shows them
// as empty strings.
json::Object broker() {
    json::Object object;
    object.insert("id", "b1");
    object.insert("revision", 6);
    object.insert("display_name_encrypted", seal("brokers/b1/display_name", "Broker One"));
    object.insert("legal_entity", "Broker Ltd");
    object.insert("entity_country", "IE");
    object.insert("base_currency", "EUR");
    object.insert("treatments", json::Array{});
    return object;
}

// Call this after the last record is added, because decrypt_context compares the returned count
// with the records really there. The fixture has 1 broker, 2 groups, 2 instruments, 2 holdings, 4
// trades and 1 dividend, so 12.
void count_records(AgentContextPage& page) {
    const std::size_t count = page.brokers.size() + page.groups.size() + page.instruments.size() +
                              page.holdings.size() + page.transactions.size() + page.dividends.size();
    page.pagination = {0, count, count};
}

AgentContextPage empty_page(std::string detail) {
    AgentContextPage page;
    page.schema_version = 2;
    page.area = "portfolio";
    // Must be worked out before detail is moved away on the next line, or the comparison would
    // look at a moved-from string. It also keeps the pair consistent: a full page claims its whole
    // history, a reference page does not.
    page.history_complete = detail == "full";
    page.detail = std::move(detail);
    page.account_id = ACCOUNT;
    // A real check made with the test key, so a page passes the key check unless a test replaces
    // it or decrypts with another key.
    page.personal_key_check = *crypto::make_key_check(key(), ACCOUNT);
    page.snapshot_revision = "s9";
    page.financial_revision = "f9";
    page.complete = true;
    return page;
}

// One broker, two groups, two instruments (one priced), two holdings with
// a purchase, a sale and a dividend.
AgentContextPage fixture_page(std::string detail) {
    AgentContextPage page = empty_page(std::move(detail));
    page.profile = pending_imports::ContextProfile{seal("profile/tax-residence", "RO"), std::nullopt};
    exchange_rates::ExchangeRates rates;
    rates.date = "2025-06-30";
    rates.base = "EUR";
    // One euro is five lei. This rate turns the second holding's cost of 1050 into the 210 shown
    // in the display currency.
    rates.rates = {{format::Currency::EUR, "1"}, {format::Currency::RON, "5"}};
    page.exchange_rates = rates;
    page.brokers.push_back(broker());
    // Groups and instruments are added in an order other than the one expected in the export, so
    // the sorting shows. The blanks after "Growth" must be gone there too.
    page.groups.push_back(group("g2", "Growth  ", std::nullopt));
    page.groups.push_back(group("g1", "Core", 1));
    json::Object priced = instrument("i1", "VWCE", "EUR", "Vanguard");
    // Only this instrument gets a price, and it has both amount and date. The second one stays
    // without, so the full summary has one valued position and one with gaps.
    priced.insert("current_price", "120");
    priced.insert("current_price_quoted_on", "2025-06-30");
    page.instruments.push_back(std::move(priced));
    page.instruments.push_back(instrument("i2", "SNP", "RON", std::nullopt));
    page.holdings.push_back(holding("h1", "i1", "g1"));
    page.holdings.push_back(holding("h2", "i2", std::nullopt));
    page.transactions.push_back(trade("t1", "h1", true, "2025-01-15", "10", "100"));
    page.transactions.push_back(trade("t2", "h1", false, "2025-05-02", "4", "110"));
    page.transactions.push_back(trade("t3", "h2", true, "2025-02-01", "2", "10"));
    page.transactions.push_back(trade("t4", "h2", false, "2025-03-01", "1", "10"));
    page.dividends.push_back(dividend("d1", "h1"));
    count_records(page);
    return page;
}

// A success turns into a text that matches none of the expected messages, so an unexpected success
// shows up as a plain comparison failure and no missing error is read.
template <class R>
std::string message_of(const R& result) {
    return result.has_value() ? "<succeeded>" : result.error();
}

// Each case starts from a valid page and changes one thing. The key check must hold the right text
// and not merely decrypt: a different text sealed with the right key and path is still refused as
// the wrong key. A field sealed for another path and a field that is missing give different
// messages.
TEST(DecryptContext, RefusesBeforeDecrypting) {
    struct Case {
        const char* name;
        std::function<void(AgentContextPage&)> change;
        std::string_view message;
    };
    const std::vector<Case> cases = {
        {"another account", [](auto& p) { p.account_id = ACCOUNT + 1; }, FOREIGN_CONTEXT},
        {"schema 1", [](auto& p) { p.schema_version = 1; }, FOREIGN_CONTEXT},
        {"not complete", [](auto& p) { p.complete = false; }, UNDECRYPTABLE_PARTIAL_CONTEXT},
        {"a cursor left", [](auto& p) { p.next_cursor = "c"; }, UNDECRYPTABLE_PARTIAL_CONTEXT},
        {"counts off", [](auto& p) { p.pagination.returned += 1; }, CONTEXT_PAGES_MISFIT},
        {"records short of the total", [](auto& p) { p.pagination.total += 1; }, INCOMPLETE_CONTEXT},
        {"check of another text",
         [](auto& p) { p.personal_key_check = seal(crypto::KEY_CHECK_PATH, "Norvex personal key chec!"); },
         WRONG_PERSONAL_KEY},
        {"group name of another path",
         [](auto& p) { (*p.groups[0].as_object())["name_encrypted"] = seal("portfolio/groups/x/name", "n"); },
         UNVERIFIED_CONTEXT_GROUP},
        {"group unreadable", [](auto& p) { p.groups[0].as_object()->erase("name_encrypted"); }, INVALID_CONTEXT_GROUP},
        {"instrument unreadable", [](auto& p) { p.instruments[1].as_object()->erase("listing"); },
         INVALID_CONTEXT_INSTRUMENT},
        {"broker unreadable", [](auto& p) { p.brokers[0].as_object()->erase("base_currency"); },
         "Invalid broker in context."},
        {"trade of no holding", [](auto& p) { (*p.transactions[2].as_object())["holding_id"] = "h9"; },
         MISSING_CONTEXT_POSITION},
        {"dividend of a holding without instrument",
         [](auto& p) {
             // Removes i2, the instrument of h2, and then hands the dividend to h2. Its details
             // are still sealed for h1, yet the expected message is about the missing instrument,
             // so that check comes before the details are opened.
             p.instruments.pop_back();
             (*p.dividends[0].as_object())["holding_id"] = "h2";
             // The counts go from 12 to 11 with the removed record; otherwise the page would be
             // refused for its counts and never reach the check meant here.
             p.pagination = {0, p.pagination.total - 1, p.pagination.total - 1};
         },
         MISSING_CONTEXT_INSTRUMENT},
        {"trade of a holding without instrument",
         [](auto& p) {
             // The same gap with trades alone is accepted, because the dividend still belongs to
             // h1, which has its instrument. A full export asks for the instrument later; see the
             // orphan case in SummaryEdgeCases.
             p.instruments.pop_back();
             p.pagination = {0, p.pagination.total - 1, p.pagination.total - 1};
         },
         ""},
    };
    for (const Case& c : cases) {
        AgentContextPage page = fixture_page("reference");
        c.change(page);
        auto context = decrypt_context(key(), ACCOUNT, TODAY, std::move(page));
        if (c.message.empty()) {
            EXPECT_TRUE(context.has_value()) << c.name << ": " << message_of(context);
        } else {
            EXPECT_EQ(message_of(context), c.message) << c.name;
        }
    }
    // The page is valid throughout but sealed with the usual key. The key check must catch that
    // first and name the wrong key, not some field that fails to open.
    const crypto::PersonalKey other = *crypto::import_personal_key(std::string(64, 'e'));
    EXPECT_EQ(message_of(decrypt_context(other, ACCOUNT, TODAY, fixture_page("reference"))), WRONG_PERSONAL_KEY);
}

// Records are added out of order, so an expected list that happened to match the input order could
// not hide a missing sort.
TEST(DecryptContext, OrdersGroupsAndInstruments) {
    AgentContextPage page = empty_page("reference");
    page.groups.push_back(group("g-two", "two", 2));
    page.groups.push_back(group("g-none", "none", std::nullopt));
    page.groups.push_back(group("g-beta", "beta", 1));
    page.groups.push_back(group("g-alpha", "  Alpha  ", 1));
    page.groups.push_back(group("g-core2", "core", 5));
    page.groups.push_back(group("g-core1", "Core", 5));
    page.instruments.push_back(instrument("i-b", "b", "EUR", std::nullopt));
    page.instruments.push_back(instrument("i-B", "B", "EUR", "Name"));
    page.instruments.push_back(instrument("i-a", "a", "EUR", std::nullopt));
    count_records(page);
    auto context = decrypt_context(key(), ACCOUNT, TODAY, std::move(page));
    ASSERT_TRUE(context.has_value()) << context.error();
    std::vector<std::string> groups;
    for (const auto& g : context->groups) groups.push_back(g.id + "=" + g.name);
    // The sort order decides first: 1, 1, 2, 5, 5, and groups without one come last. Alpha
    // precedes beta within 1, and g-core1 precedes g-core2 although it was added after it. Blanks
    // are cut at the end of a name only, so "  Alpha  " keeps its two leading ones.
    EXPECT_EQ(groups, (std::vector<std::string>{"g-alpha=  Alpha", "g-beta=beta", "g-two=two", "g-core1=Core",
                                                "g-core2=core", "g-none=none"}));
    std::vector<std::string> instruments;
    for (const auto& i : context->instruments) instruments.push_back(i.listing.ticker + "=" + i.name);
    // Sorted by ticker in byte order, where the capital B comes before a and b. Whether an
    // instrument has a name plays no part: SNP without one also precedes VWCE in the exported
    // document.
    EXPECT_EQ(instruments, (std::vector<std::string>{"B=Name", "a=", "b="}));
    // Neither a profile nor brokers: no residence, empty settings.
    EXPECT_TRUE(context->brokers.empty());
    // A missing profile is not an error; it leaves the residence empty and the tax settings at
    // their defaults.
    EXPECT_EQ(context->tax_residence, "");
    EXPECT_EQ(context->tax_settings, tax::TaxSettings{});
}

TEST(DecryptContext, BrokersWithoutAStoredResidenceAreReadForRomania) {
    AgentContextPage page = empty_page("reference");
    // A broker is present but no profile, so there is no residence to read its tax details by.
    // Decrypting must still succeed.
    page.brokers.push_back(broker());
    count_records(page);
    auto context = decrypt_context(key(), ACCOUNT, TODAY, std::move(page));
    ASSERT_TRUE(context.has_value()) << context.error();
    ASSERT_EQ(context->brokers.size(), 1u);
    EXPECT_EQ(context->brokers[0].display_name, "Broker One");
    // The fallback country is used for reading the broker only and does not leak into the result.
    // The caller can still tell that no residence was stored.
    EXPECT_EQ(context->tax_residence, "");

    AgentContextPage stored = fixture_page("reference");
    auto with_profile = decrypt_context(key(), ACCOUNT, TODAY, std::move(stored));
    ASSERT_TRUE(with_profile.has_value()) << with_profile.error();
    // With a profile on the page the sealed value itself comes out, so an empty residence above
    // really means none was stored.
    EXPECT_EQ(with_profile->tax_residence, "RO");
}

// The reference document; the full one adds the summary after taxSettings.
constexpr std::string_view REFERENCE_DOCUMENT = R"({
  "schema_version": 2,
  "area": "portfolio",
  "detail": "reference",
  "scope": {
    "broker_id": null,
    "holding_id": null
  },
  "history_complete": false,
  "account_id": 7,
  "snapshot_revision": "s9",
  "financial_revision": "f9",
  "complete": true,
  "brokers": [
    {
      "id": "b1",
      "revision": 6,
      "display_name": "Broker One",
      "account_name": "",
      "account_label": "",
      "sale_fee_rate": "",
      "legal_entity": "Broker Ltd",
      "entity_country": "IE",
      "base_currency": "EUR",
      "currentWithholding": "unknown"
    }
  ],
  "groups": [
    {
      "id": "g1",
      "name": "Core",
      "revision": 3,
      "sort_order": 1
    },
    {
      "id": "g2",
      "name": "Growth",
      "revision": 3,
      "sort_order": null
    }
  ],
  "instruments": [
    {
      "id": "i2",
      "listing": {
        "ticker": "SNP",
        "exchange": "XETR",
        "currency": "RON"
      },
      "name": "",
      "asset_type": "ETF",
      "isin": null,
      "preferred_price": "last_trade",
      "details_revision": 2,
      "issuer_country": null,
      "income_country": null,
      "current_price": null,
      "current_price_type": null,
      "current_price_provider": null,
      "current_price_quoted_at": null,
      "current_price_quoted_on": null,
      "current_price_source": null,
      "current_price_source_url": null
    },
    {
      "id": "i1",
      "listing": {
        "ticker": "VWCE",
        "exchange": "XETR",
        "currency": "EUR"
      },
      "name": "Vanguard",
      "asset_type": "ETF",
      "isin": null,
      "preferred_price": "last_trade",
      "details_revision": 2,
      "issuer_country": null,
      "income_country": null,
      "current_price": "120",
      "current_price_type": null,
      "current_price_provider": null,
      "current_price_quoted_at": null,
      "current_price_quoted_on": "2025-06-30",
      "current_price_source": null,
      "current_price_source_url": null
    }
  ],
  "holdings": [
    {
      "id": "h1",
      "broker_id": "b1",
      "group_id": "g1",
      "instrument_id": "i1",
      "ledger_revision": 4,
      "details_revision": 5,
      "transactions": [
        {
          "id": "t1",
          "type": "buy",
          "revision": 1,
          "traded_on": "2025-01-15",
          "settled_on": "",
          "sequence": 0,
          "units": "10",
          "unit_price": "100",
          "commission": "1",
          "reference": "",
          "withheld": "0",
          "execution_currency": null,
          "execution_rate": "1",
          "extra_fee_currency": null,
          "extra_fee": "0",
          "extra_fee_rate": "1",
          "tax": null
        },
        {
          "id": "t2",
          "type": "sell",
          "revision": 1,
          "traded_on": "2025-05-02",
          "settled_on": "",
          "sequence": 0,
          "units": "4",
          "unit_price": "110",
          "commission": "1",
          "reference": "",
          "withheld": "0",
          "execution_currency": null,
          "execution_rate": "1",
          "extra_fee_currency": null,
          "extra_fee": "0",
          "extra_fee_rate": "1",
          "tax": null
        }
      ],
      "dividends": [
        {
          "id": "d1",
          "type": "dividend",
          "revision": 2,
          "received_on": "2025-03-01",
          "currency": "EUR",
          "credited": "2.50",
          "gross": "3",
          "withheld": "0.50",
          "fees": "0",
          "rate": "1",
          "tax": null,
          "creditedCents": "250",
          "incomeCents": "250",
          "nativeCreditedCents": "250",
          "nativeIncomeCents": "250"
        }
      ]
    },
    {
      "id": "h2",
      "broker_id": "b1",
      "group_id": null,
      "instrument_id": "i2",
      "ledger_revision": 4,
      "details_revision": 5,
      "transactions": [
        {
          "id": "t3",
          "type": "buy",
          "revision": 1,
          "traded_on": "2025-02-01",
          "settled_on": "",
          "sequence": 0,
          "units": "2",
          "unit_price": "10",
          "commission": "1",
          "reference": "",
          "withheld": "0",
          "execution_currency": null,
          "execution_rate": "1",
          "extra_fee_currency": null,
          "extra_fee": "0",
          "extra_fee_rate": "1",
          "tax": null
        },
        {
          "id": "t4",
          "type": "sell",
          "revision": 1,
          "traded_on": "2025-03-01",
          "settled_on": "",
          "sequence": 0,
          "units": "1",
          "unit_price": "10",
          "commission": "1",
          "reference": "",
          "withheld": "0",
          "execution_currency": null,
          "execution_rate": "1",
          "extra_fee_currency": null,
          "extra_fee": "0",
          "extra_fee_rate": "1",
          "tax": null
        }
      ],
      "dividends": []
    }
  ],
  "country": "RO",
  "taxSettings": {
    "periods": [],
    "rules": []
  }
})";

// The whole text is compared, so member order, indentation and the choice between null and an
// empty string are all part of what is fixed here. A change to the export format has to be made in
// the constant too. The full document is derived from the reference one, which proves that the two
// differ in three places: the detail, the history flag and the added summary.
TEST(ExportContext, GoldenDocumentAtBothDetailLevels) {
    auto reference = decrypt_context(key(), ACCOUNT, TODAY, fixture_page("reference"));
    ASSERT_TRUE(reference.has_value()) << reference.error();
    auto text = export_context_json(*reference, format::Currency::EUR);
    ASSERT_TRUE(text.has_value()) << text.error();
    // Printed whole on failure, so the new text can be compared with the constant above.
    EXPECT_EQ(*text, REFERENCE_DOCUMENT) << *text;

    auto full = decrypt_context(key(), ACCOUNT, TODAY, fixture_page("full"));
    ASSERT_TRUE(full.has_value()) << full.error();
    auto full_text = export_context_json(*full, format::Currency::EUR);
    ASSERT_TRUE(full_text.has_value()) << full_text.error();
    std::string expected(REFERENCE_DOCUMENT);
    // The numbers 21 and 25 are the lengths of the two texts being replaced, quotes included, and
    // must change along with them. The search finds the first match, which is the member at the
    // top level.
    expected.replace(expected.find(R"("detail": "reference")"), 21, R"("detail": "full")");
    expected.replace(expected.find(R"("history_complete": false)"), 25, R"("history_complete": true)");
    // Takes off the final line break and closing brace, so the summary can follow taxSettings as
    // one more member. The appended text brings its own closing brace.
    expected.erase(expected.size() - 2);
    // For h1, 10 × 100 + 1 is 100100 cents. Selling 4 of 10 takes 40040 and leaves 60060; proceeds
    // of 43900 give a gain of 3860. Six units at 120 are worth 72000, so 11940 is unrealized, and
    // with the dividend's 250 the result is 16050. For h2, half of 2100 leaves 1050, and 900 less
    // 1050 is -150. Total cost is 60060 + 210 = 60270. One unpriced position is enough to make the
    // total value null.
    expected += R"(,
  "summary": {
    "schema_version": 2,
    "snapshot_revision": "s9",
    "currency": "EUR",
    "scope": {
      "broker_id": null,
      "holding_id": null
    },
    "history_complete": true,
    "exchange_rate_date": "2025-06-30",
    "cost_cents": "60270",
    "value_cents": null,
    "positions": [
      {
        "holding_id": "h1",
        "instrument_id": "i1",
        "broker_id": "b1",
        "currency": "EUR",
        "units": "6",
        "cost_cents": "60060",
        "value_cents": "72000",
        "unrealized_gain_cents": "11940",
        "realized_gain_cents": "3860",
        "result_after_recorded_withholding_cents": "16050",
        "display_cost_cents": "60060",
        "display_value_cents": "72000",
        "review": [
          "sale tax requires review"
        ]
      },
      {
        "holding_id": "h2",
        "instrument_id": "i2",
        "broker_id": "b1",
        "currency": "RON",
        "units": "1",
        "cost_cents": "1050",
        "value_cents": null,
        "unrealized_gain_cents": null,
        "realized_gain_cents": "-150",
        "result_after_recorded_withholding_cents": null,
        "display_cost_cents": "210",
        "display_value_cents": null,
        "review": [
          "missing market price",
          "sale tax requires review"
        ]
      }
    ]
  }
})";
    EXPECT_EQ(*full_text, expected) << *full_text;
}

// ---- the summary on contexts made directly -------------------------------------

portfolio::Trade plain_trade(std::string id, portfolio::TradeType type, std::string date, std::string units) {
    // A price of 10 and no commission keep the sums easy: the cost in cents is the number of units
    // times 1000.
    portfolio::Trade made;
    made.id = std::move(id);
    made.type = type;
    made.traded_on = std::move(date);
    made.units = std::move(units);
    made.unit_price = "10";
    made.commission = "0";
    return made;
}

// The smallest context that yields a summary: one holding of 3 units in a USD listing, with no
// price and no exchange rates. Tests take a fresh one and change the part they are about.
DecryptedContext full_context() {
    DecryptedContext context;
    context.detail = "full";
    context.history_complete = true;
    context.account_id = ACCOUNT;
    portfolio::Instrument listed;
    listed.id = "i1";
    listed.listing = portfolio::Listing{"T", "XETR", format::Currency::USD};
    context.instruments.push_back(listed);
    portfolio::PortfolioHolding held;
    held.id = "h1";
    held.instrument_id = "i1";
    held.trades.push_back(plain_trade("t1", portfolio::TradeType::Buy, "2025-01-01", "3"));
    context.holdings.push_back(held);
    return context;
}

// Exports and parses the text again, so the checks see what a reader of the document would. A
// failed export is recorded as a failure and gives null. A missing summary gives null too, so a
// null here does not tell the two apart. The result is a copy, because the parsed document ends
// with this function.
json::Value summary_of(const DecryptedContext& context, format::Currency display) {
    auto text = export_context_json(context, display);
    EXPECT_TRUE(text.has_value()) << (text ? "" : text.error());
    if (!text) return json::Value();
    auto document = json::parse(*text);
    const json::Value* summary = document->as_object()->find("summary");
    return summary == nullptr ? json::Value() : *summary;
}

// A missing member gives the text "<absent>" and not null, so a check against null passes only
// when the member is really written as null. The reference points into the object passed in, so
// callers keep that object in a variable while they use the result.
const json::Value& member_of(const json::Value& object, std::string_view key) {
    static const json::Value absent("<absent>");
    const json::Value* found = object.is_object() ? object.as_object()->find(key) : nullptr;
    return found == nullptr ? absent : *found;
}

// Gives null when there is no position. member_of then answers "<absent>" for it, so the checks
// fail with a message instead of reading past an empty list.
const json::Value& first_position(const json::Value& summary) {
    static const json::Value none;
    const json::Array* positions = member_of(summary, "positions").as_array();
    return positions == nullptr || positions->empty() ? none : positions->front();
}

TEST(ExportContext, SummaryEdgeCases) {
    // With no holdings the totals are a known zero, not null, and the list of positions is present
    // but empty. The rate date is null, as the context has no rates.
    DecryptedContext empty = full_context();
    empty.holdings.clear();
    const json::Value nothing = summary_of(empty, format::Currency::EUR);
    EXPECT_EQ(member_of(nothing, "cost_cents"), json::Value("0"));
    EXPECT_EQ(member_of(nothing, "value_cents"), json::Value("0"));
    EXPECT_EQ(member_of(nothing, "positions"), json::Value(json::Array{}));
    EXPECT_EQ(member_of(nothing, "exchange_rate_date"), json::Value());

    DecryptedContext partial = full_context();
    // The detail still says "full", but without the complete history gains cannot be worked out,
    // so the export succeeds and leaves the summary out.
    partial.history_complete = false;
    EXPECT_EQ(summary_of(partial, format::Currency::EUR), json::Value());

    // A price without its date counts as none; without rates only the
    // listing currency itself converts.
    DecryptedContext undated = full_context();
    // Only the amount is set, not the day it was quoted, and the position must then be reported
    // exactly like one without any price.
    undated.instruments[0].extras.edit().current_price = "12";
    const json::Value unpriced = summary_of(undated, format::Currency::USD);
    const json::Value& position = first_position(unpriced);
    EXPECT_EQ(member_of(position, "value_cents"), json::Value());
    // 3 units at 10 make 3000 cents. Displayed in the listing's own currency this needs no
    // exchange rate, so the total cost is known as well.
    EXPECT_EQ(member_of(position, "display_cost_cents"), json::Value("3000"));
    EXPECT_EQ(member_of(position, "review"), json::Value(json::Array{json::Value("missing market price")}));
    EXPECT_EQ(member_of(unpriced, "cost_cents"), json::Value("3000"));
    EXPECT_EQ(member_of(unpriced, "value_cents"), json::Value());
    // The same context shown in EUR: there is no rate from USD, so the total becomes null and not
    // a sum in the wrong currency.
    EXPECT_EQ(member_of(summary_of(undated, format::Currency::EUR), "cost_cents"), json::Value());

    // Sold out without a price: nothing is missing but the sale's tax; a
    // dividend without income in the listing currency leaves the result open.
    DecryptedContext sold = full_context();
    // Sells exactly the 3 units held. With 0 units left the value is 0 whatever the price, so a
    // missing market price must not be listed for review.
    sold.holdings[0].trades.push_back(plain_trade("t2", portfolio::TradeType::Sell, "2025-02-01", "3"));
    portfolio::Dividend open_dividend;
    // Nothing but the id is set, so no income is known for this dividend. One such dividend is
    // enough to leave the position's result null, though units and value are known.
    open_dividend.id = "d1";
    sold.holdings[0].dividends.push_back(open_dividend);
    const json::Value sold_summary = summary_of(sold, format::Currency::USD);
    const json::Value& closed = first_position(sold_summary);
    EXPECT_EQ(member_of(closed, "units"), json::Value("0"));
    EXPECT_EQ(member_of(closed, "value_cents"), json::Value("0"));
    EXPECT_EQ(member_of(closed, "result_after_recorded_withholding_cents"), json::Value());
    // The order of the reasons is fixed too: the sale comes before the dividend.
    EXPECT_EQ(member_of(closed, "review"), json::Value(json::Array{json::Value("sale tax requires review"),
                                                                   json::Value("dividend tax requires review")}));

    DecryptedContext orphan = full_context();
    orphan.instruments.clear();
    // A full export needs the instrument to work out the position, so a holding without one is an
    // error and not a gap in the summary.
    EXPECT_EQ(message_of(export_context_json(orphan, format::Currency::EUR)), MISSING_CONTEXT_INSTRUMENT);
    // The same context at reference level has no summary to work out, so the missing instrument
    // does no harm. This matches decrypt_context, which lets trades of such a holding through.
    orphan.detail = "reference";
    EXPECT_TRUE(export_context_json(orphan, format::Currency::EUR).has_value());

    DecryptedContext oversold = full_context();
    // Selling 4 of 3 units cannot be worked out. The message from the calculation must reach the
    // caller as the export's error, and no document may be returned.
    oversold.holdings[0].trades.push_back(plain_trade("t2", portfolio::TradeType::Sell, "2025-02-01", "4"));
    EXPECT_EQ(message_of(export_context_json(oversold, format::Currency::EUR)), "Insufficient units for sale.");
}

}  // namespace
}  // namespace norvex::imports
