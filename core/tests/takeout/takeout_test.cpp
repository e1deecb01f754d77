/*
 * Runs the takeout export and its record converters on JSON fixtures whose encrypted fields are
 * built on the spot with a fixed test key. takeout_data parses a fixture and swaps its markers for
 * real ciphertext, and the tree then goes to export_takeout_json or to a single converter. The
 * export tests compare the whole resulting text, or change the encrypted account and compare the
 * failure message. The later tables call converters directly, so one rule can be tried without a
 * whole account. A path written in a fixture has to match the one the converter derives from the
 * record, otherwise the field does not decrypt.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"
#include "planning/doomsday.h"
#include "security/crypto.h"
#include "takeout/records.h"
#include "takeout/takeout.h"

namespace norvex::takeout {
namespace {

// The fixtures repeat this number as "account_id": 42 and the export is called with the constant,
// so the two must change together. Data for account 43 is refused as invalid.
constexpr std::uint64_t ACCOUNT = 42;
// The export takes its time as an argument and returns it as "exported_at", which is why whole
// documents can be compared as fixed text. Both expected documents repeat this value literally.
constexpr std::string_view EXPORTED_AT = "2026-03-01T09:30:00Z";

// The key is built on the first call and then handed out by reference, so fixtures and exports use
// the same bytes. Byte i is i * 7 + 1 cut to eight bits, which starts 1, 8, 15.
const crypto::PersonalKey& test_key() {
    static const crypto::PersonalKey key([] {
        std::array<std::uint8_t, crypto::KEY_SIZE> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
        return bytes;
    }());
    return key;
}

// The path is part of the encryption: a field made here for "assets/a1/name" can be read back
// under that path and fails under another one.
std::string encrypted(std::string_view path, std::string_view plaintext) {
    auto field = crypto::encrypt_field(test_key(), ACCOUNT, path, plaintext);
    // EXPECT_TRUE records the failure but does not leave the function, so the next line still has
    // to cope with a missing field and returns an empty string instead of dereferencing it.
    EXPECT_TRUE(field.has_value());
    return field ? *field : std::string();
}

std::string doomsday_field() {
    // The four amounts come back unchanged in the expected document as spending, active, passive
    // and investment_passive, in this order. The leading 1 has no counterpart there.
    const doomsday::DoomsdayScenario scenario{1, format::Currency::HUF, "400000", "0", "150000", "100000"};
    // The encoder takes no path from the caller, which is why the fixture marker for the scenario
    // is a bare word and not the "enc:" form.
    auto field = doomsday::encode_doomsday_scenario(test_key(), ACCOUNT, scenario);
    EXPECT_TRUE(field.has_value());
    return field ? *field : std::string();
}

// The fixtures name what the server would hold encrypted: a text
// "enc:{path}|{plaintext}", an object {"$encrypt": path, "$json": document},
// or "doomsday" for the saved scenario. Each becomes its encrypted field.
void encrypt_marked(json::Value& value) {
    // as_string, as_array and as_object give null for a value of another kind, so one branch at
    // most runs. Numbers, booleans and null pass through untouched, which is how a null
    // "_encrypted" member stays null in the encrypted tree.
    if (const std::string* text = value.as_string()) {
        if (*text == "doomsday") {
            value = doomsday_field();
        } else if (text->starts_with("enc:")) {
            // The first bar ends the path, so a plaintext may hold further bars but a path may
            // not. In "enc:debts/d1/name|Car loan" the bar is at index 17, the path is the 13
            // characters from index 4, and "Car loan" is the plaintext.
            const std::size_t bar = text->find('|');
            // Both substrings are copied out before the assignment replaces the string that text
            // points into. Do not use text after this line.
            value = encrypted(text->substr(4, bar - 4), text->substr(bar + 1));
        }
    } else if (json::Array* items = value.as_array()) {
        // Items are taken by reference so that the ciphertext replaces the marker inside the tree
        // and not in a copy.
        for (json::Value& item : *items) encrypt_marked(item);
    } else if (json::Object* members = value.as_object()) {
        // This check comes before the walk over the members because the marker object turns into
        // one encrypted text as a whole.
        if (const json::Value* path = members->find("$encrypt")) {
            // The document is serialised as it stands, without a walk through it, so a marker
            // nested inside "$json" would be encrypted as literal text. The dereferences rely on
            // the fixture giving a text path and a "$json" member.
            value = encrypted(*path->as_string(), json::to_compact(*members->find("$json")));
            // The assignment has replaced the object that members pointed into, so falling through
            // to the loop below would read a value that is gone.
            return;
        }
        for (json::Member& member : *members) encrypt_marked(member.value);
    }
}

json::Value takeout_data(std::string_view text) {
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    // A fixture that does not parse is reported above and then stands as a null document, which
    // encrypt_marked leaves alone. The test goes on and fails in its own comparison as well.
    json::Value data = parsed ? std::move(*parsed) : json::Value();
    // Markers are gone once this returns. A test that edits the result afterwards works on
    // ciphertext and has to call encrypted itself for a replacement that should decrypt.
    encrypt_marked(data);
    return data;
}

// The document, or the failure message after "error: ".
std::string export_text(const json::Value& data, const crypto::PersonalKey& key = test_key()) {
    // Success and failure are folded into one string so that a table can hold either. A document
    // starts with "{", so the "error: " prefix cannot be mistaken for exported text.
    auto document = export_takeout_json(key, ACCOUNT, data, EXPORTED_AT);
    return document ? *document : "error: " + document.error();
}

// Returns a reference into the tree, so nested calls walk down to a member and an assignment to
// the outermost call changes the document in place. The value must be an object, since the pointer
// is not checked.
json::Value& at(json::Value& value, std::string_view key) { return (*value.as_object())[key]; }
// The array counterpart. A literal 0 selects this overload, because converting an int to size_t
// ranks above building a string_view from a null pointer.
json::Value& at(json::Value& value, std::size_t index) { return (*value.as_array())[index]; }
// The element is taken by value, so a test can push a copy of an entry of the same array: the copy
// exists before push_back can move the storage.
void push(json::Value& array, json::Value element) { array.as_array()->push_back(std::move(element)); }

// One account that reaches the special cases of the export. "server_note" and the input "unlisted"
// are unknown members to be dropped. The asset amount has trailing blanks to be trimmed, while the
// asset name keeps its final newline. Instrument i2 has a null price next to a price type of the
// wrong kind. Transaction t1 is a buy with fields under "portfolio/purchases", t2 a sell under
// "portfolio/sales". Entry e1 has the amount "pending". The tax documents store money as whole
// cents, such as "12345".
const char* const FULL_ACCOUNT = R"json({
  "schema_version": 1, "account_id": 42, "server_note": "members the export does not know are ignored",
  "profile": {"name": "Ann Example", "email": "ann@example.com", "locale": null},
  "assets": [{"id": "a1", "type": "cash", "currency": "EUR", "name_encrypted": "enc:assets/a1/name|Savings \"main\"\n",
              "description_encrypted": null, "amount_encrypted": "enc:assets/a1/amount|1200.50      ",
              "liquidity": "liquid", "quantity_encrypted": null}],
  "debts": [{"id": "d1", "type": "loan", "currency": "HUF", "name_encrypted": "enc:debts/d1/name|Car loan",
             "description_encrypted": "enc:debts/d1/description|Bank ű", "amount_encrypted": "enc:debts/d1/amount|-0",
             "payments_remaining_encrypted": "enc:debts/d1/payments_remaining|12"}],
  "brokers": [{"id": "b1", "base_currency": "EUR", "legal_entity": null, "entity_country": "DE",
               "display_name_encrypted": "enc:brokers/b1/display_name|Broker One", "account_label_encrypted": null,
               "account_name_encrypted": "enc:brokers/b1/account_name|Main",
               "sale_fee_rate_encrypted": "enc:brokers/b1/sale_fee_rate|0.25"}],
  "groups": [{"id": "g1", "sort_order": 2, "name_encrypted": "enc:portfolio/groups/g1/name|Growth"}],
  "instruments": [
    {"id": "i1", "asset_type": "stock", "preferred_price": "market", "public_name": "ABC AG", "isin": "DE0000000001",
     "issuer_country": "DE", "income_country": null, "name_encrypted": null,
     "listing": {"ticker": "ABC", "exchange": "XETRA", "currency": "EUR"},
     "current_price": "101.5", "current_price_type": "close", "current_price_source": "provider",
     "current_price_provider": "twelvedata", "current_price_source_url": null, "current_price_quoted_on": "2025-06-30",
     "current_price_quoted_at": null, "current_price_fetched_at": "2025-06-30T18:00:00Z",
     "current_price_updated_at": "2025-06-30T18:00:01Z"},
    {"id": "i2", "asset_type": "etf", "preferred_price": "manual", "public_name": null, "isin": null,
     "issuer_country": null, "income_country": "US", "name_encrypted": "enc:portfolio/instruments/i2/name|My ETF",
     "listing": {"ticker": "XYZ", "exchange": "NYSE", "currency": "USD"}, "current_price": null,
     "current_price_type": 7}],
  "holdings": [{"id": "h1", "broker_id": "b1", "instrument_id": "i1", "group_id": "g1"},
               {"id": "h2", "broker_id": "b1", "instrument_id": "i2", "group_id": null}],
  "transactions": [
    {"id": "t1", "holding_id": "h1", "type": "buy", "traded_on": "2024-01-02", "settled_on": "2024-01-04",
     "execution_currency": "USD", "extra_fee_currency": null, "sequence": 0,
     "units_encrypted": "enc:portfolio/purchases/t1/units|3.5",
     "unit_price_encrypted": "enc:portfolio/purchases/t1/unit_price|90",
     "commission_encrypted": "enc:portfolio/purchases/t1/commission|1.00", "withheld_encrypted": null,
     "execution_rate_encrypted": "enc:portfolio/purchases/t1/execution_rate|1.08", "extra_fee_encrypted": null,
     "extra_fee_rate_encrypted": null, "reference_encrypted": "enc:portfolio/purchases/t1/reference|ORD-1",
     "tax_snapshot_encrypted": null},
    {"id": "t2", "holding_id": "h2", "type": "sell", "traded_on": "2025-03-04", "settled_on": null,
     "execution_currency": null, "extra_fee_currency": "EUR", "sequence": -1,
     "units_encrypted": "enc:portfolio/sales/t2/units|2",
     "unit_price_encrypted": "enc:portfolio/sales/t2/unit_price|110.25",
     "commission_encrypted": "enc:portfolio/sales/t2/commission|0", "withheld_encrypted": null,
     "execution_rate_encrypted": null, "extra_fee_encrypted": "enc:portfolio/sales/t2/extra_fee|0.50",
     "extra_fee_rate_encrypted": null, "reference_encrypted": null,
     "tax_snapshot_encrypted": {"$encrypt": "portfolio/sales/t2/tax", "$json": {
       "version": 1,
       "inputs": {"rate": "15", "basis": "gain", "deductible": false, "bandDays": "", "residence": "HU", "fx": "ecb",
                  "creditLimit": null, "unlisted": "dropped"},
       "event": {"kind": "sale", "date": "2025-03-04", "currency": "USD", "base": "12345", "cash": "5",
                 "withheld": null, "proceeds": "-7", "cost": "-000", "fees": "0",
                 "matches": [{"date": "2024-01-02", "units": "3.5"}]},
       "base": "12345", "calculated": "1852", "due": "1852", "review": ["Check the exchange rate."]}}}],
  "income_entries": [
    {"id": "e1", "type": "dividend", "classification": "passive", "currency": "USD", "received_on": "2025-05-01",
     "holding_id": "h2", "source_encrypted": "enc:income/e1/source|XYZ dividend",
     "amount_encrypted": "enc:income/e1/amount|pending   ",
     "dividend_details_encrypted": {"$encrypt": "income/e1/dividend/h2", "$json": {
       "gross": "12.00", "withheld": "1.80", "fees": "", "rate": null,
       "tax": {"version": 1, "inputs": {}, "event": {"kind": "dividend", "date": "2025-05-01", "currency": "USD"},
               "income": "1020", "review": []}}}},
    {"id": "e2", "type": "salary", "classification": "active", "currency": "EUR", "received_on": "2025-01-31",
     "holding_id": null, "source_encrypted": "enc:income/e2/source|Employer",
     "amount_encrypted": "enc:income/e2/amount|2500.00\n", "dividend_details_encrypted": null}],
  "monthly_spending": [{"currency": "EUR", "amount_encrypted": "enc:monthly-spending/EUR/amount|1800"}],
  "broker_withholding": [{"broker_id": "b1", "revision": 3, "withholding": "domestic", "recorded_on": "2025-01-01",
                          "effective_from": null, "residence_encrypted": "enc:profile/tax-residence|HU",
                          "note_encrypted": "enc:brokers/b1/treatments/3/note|Form filed"}],
  "tax_settings_encrypted": {"$encrypt": "settings/tax", "$json": {
    "periods": [{"from": "2020-01-01", "country": "HU", "currency": "HUF", "dividendRate": "15", "saleRate": ""}],
    "rules": [{"rate": "15", "deductible": true, "bandDays": "", "brokerId": "b1"}]}},
  "tax_residence_encrypted": "enc:profile/tax-residence|HU",
  "doomsday_scenario_encrypted": "doomsday"
})json";

// The expected text fixes member order, the two-space indent and the missing final newline, so a
// reordered member breaks the comparison. Some values are derived: the currency of a transaction
// comes from the listing reached through its holding, so t1 goes h1, i1, "EUR" and t2 goes h2, i2,
// "USD". The null price of i2 makes "last_quote" null, the pending e1 has a null amount and null
// credited, and revision 3 of the broker treatment appears as "sequence": 3. Cents become
// decimals, "1852" to "18.52", whereas the debt amount "-0" stays as written.
const char* const FULL_ACCOUNT_DOCUMENT = R"json({
  "format": "Norvex.takeout",
  "schema_version": 1,
  "exported_at": "2026-03-01T09:30:00Z",
  "profile": {
    "name": "Ann Example",
    "email": "ann@example.com",
    "locale": null
  },
  "inventory": {
    "assets": [
      {
        "id": "a1",
        "type": "cash",
        "currency": "EUR",
        "name": "Savings \"main\"\n",
        "description": null,
        "amount": "1200.50",
        "liquidity": "liquid",
        "quantity": null
      }
    ],
    "debts": [
      {
        "id": "d1",
        "type": "loan",
        "currency": "HUF",
        "name": "Car loan",
        "description": "Bank ű",
        "amount": "-0",
        "payments_remaining": "12"
      }
    ]
  },
  "portfolio": {
    "brokers": [
      {
        "id": "b1",
        "base_currency": "EUR",
        "legal_entity": null,
        "entity_country": "DE",
        "name": "Broker One",
        "account_label": null,
        "account_name": "Main",
        "sale_fee_rate": "0.25"
      }
    ],
    "groups": [
      {
        "id": "g1",
        "sort_order": 2,
        "name": "Growth"
      }
    ],
    "instruments": [
      {
        "id": "i1",
        "asset_type": "stock",
        "preferred_price": "market",
        "public_name": "ABC AG",
        "isin": "DE0000000001",
        "issuer_country": "DE",
        "income_country": null,
        "name": null,
        "ticker": "ABC",
        "exchange": "XETRA",
        "currency": "EUR",
        "last_quote": {
          "price": "101.5",
          "currency": "EUR",
          "price_type": "close",
          "source": "provider",
          "provider": "twelvedata",
          "source_url": null,
          "quoted_on": "2025-06-30",
          "quoted_at": null,
          "fetched_at": "2025-06-30T18:00:00Z",
          "updated_at": "2025-06-30T18:00:01Z"
        }
      },
      {
        "id": "i2",
        "asset_type": "etf",
        "preferred_price": "manual",
        "public_name": null,
        "isin": null,
        "issuer_country": null,
        "income_country": "US",
        "name": "My ETF",
        "ticker": "XYZ",
        "exchange": "NYSE",
        "currency": "USD",
        "last_quote": null
      }
    ],
    "holdings": [
      {
        "id": "h1",
        "broker_id": "b1",
        "instrument_id": "i1",
        "group_id": "g1"
      },
      {
        "id": "h2",
        "broker_id": "b1",
        "instrument_id": "i2",
        "group_id": null
      }
    ],
    "transactions": [
      {
        "id": "t1",
        "holding_id": "h1",
        "type": "buy",
        "traded_on": "2024-01-02",
        "settled_on": "2024-01-04",
        "execution_currency": "USD",
        "extra_fee_currency": null,
        "currency": "EUR",
        "sequence": 0,
        "units": "3.5",
        "unit_price": "90",
        "commission": "1.00",
        "withheld": null,
        "execution_rate": "1.08",
        "extra_fee": null,
        "extra_fee_rate": null,
        "reference": "ORD-1",
        "tax_snapshot": null
      },
      {
        "id": "t2",
        "holding_id": "h2",
        "type": "sell",
        "traded_on": "2025-03-04",
        "settled_on": null,
        "execution_currency": null,
        "extra_fee_currency": "EUR",
        "currency": "USD",
        "sequence": -1,
        "units": "2",
        "unit_price": "110.25",
        "commission": "0",
        "withheld": null,
        "execution_rate": null,
        "extra_fee": "0.50",
        "extra_fee_rate": null,
        "reference": null,
        "tax_snapshot": {
          "version": 1,
          "inputs": {
            "rate": "15",
            "basis": "gain",
            "deductible": false,
            "band_days": null,
            "residence": "HU",
            "fx": "ecb",
            "credit_limit": null
          },
          "event": {
            "kind": "sale",
            "date": "2025-03-04",
            "currency": "USD",
            "base": "123.45",
            "cash": "0.05",
            "withheld": null,
            "proceeds": "-0.07",
            "cost": "0.00",
            "fees": "0.00",
            "matches": [
              {
                "date": "2024-01-02",
                "units": "3.5"
              }
            ]
          },
          "base": "123.45",
          "calculated": "18.52",
          "due": "18.52",
          "review": [
            "Check the exchange rate."
          ]
        }
      }
    ]
  },
  "income": {
    "entries": [
      {
        "id": "e1",
        "type": "dividend",
        "classification": "passive",
        "currency": "USD",
        "received_on": "2025-05-01",
        "holding_id": "h2",
        "source": "XYZ dividend",
        "amount": null,
        "dividend": {
          "credited": null,
          "gross": "12.00",
          "withheld": "1.80",
          "fees": null,
          "rate": null,
          "tax_snapshot": {
            "version": 1,
            "inputs": {},
            "event": {
              "kind": "dividend",
              "date": "2025-05-01",
              "currency": "USD"
            },
            "income": "10.20",
            "review": []
          }
        }
      },
      {
        "id": "e2",
        "type": "salary",
        "classification": "active",
        "currency": "EUR",
        "received_on": "2025-01-31",
        "holding_id": null,
        "source": "Employer",
        "amount": "2500.00",
        "dividend": null
      }
    ]
  },
  "spending": {
    "monthly_amounts": [
      {
        "currency": "EUR",
        "amount": "1800"
      }
    ]
  },
  "tax": {
    "current_residence": "HU",
    "residence_periods": [
      {
        "from": "2020-01-01",
        "country": "HU",
        "currency": "HUF",
        "dividend_rate": "15",
        "sale_rate": null
      }
    ],
    "rules": [
      {
        "rate": "15",
        "deductible": true,
        "band_days": null,
        "broker_id": "b1"
      }
    ],
    "broker_withholding": [
      {
        "broker_id": "b1",
        "withholding": "domestic",
        "recorded_on": "2025-01-01",
        "effective_from": null,
        "sequence": 3,
        "residence": "HU",
        "note": "Form filed"
      }
    ]
  },
  "planning": {
    "doomsday_scenario": {
      "currency": "HUF",
      "spending": "400000",
      "active": "0",
      "passive": "150000",
      "investment_passive": "100000"
    }
  }
})json";

TEST(TakeoutExport, DecryptsTheWholeAccountIntoTheDocument) {
    // Called directly and not through export_text, because the capacity check below needs the
    // string the export itself produced. A copy would have a capacity of its own.
    auto document = export_takeout_json(test_key(), ACCOUNT, takeout_data(FULL_ACCOUNT), EXPORTED_AT);
    // ASSERT leaves the test here on failure, since the lines below dereference the result.
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(*document, FULL_ACCOUNT_DOCUMENT);
    // Sized once: no grown-out buffer with decrypted text went back unwiped.
    EXPECT_EQ(document->capacity(), document->size());
}

// Empty and missing stay apart: the empty profile name is exported as "", null fields as null and
// empty lists as [] on one line. Null tax settings still give both lists, "residence_periods" and
// "rules", as empty ones.
TEST(TakeoutExport, AnEmptyAccountGivesEmptyListsAndNulls) {
    const json::Value data = takeout_data(R"json({
        "schema_version": 1, "account_id": 42, "profile": {"name": "", "email": "a@b.c", "locale": "ro"},
        "assets": [], "debts": [], "brokers": [], "groups": [], "instruments": [], "holdings": [],
        "transactions": [], "income_entries": [], "monthly_spending": [], "broker_withholding": [],
        "tax_settings_encrypted": null, "tax_residence_encrypted": null, "doomsday_scenario_encrypted": null})json");
    // The sections of the document are written even when there is nothing to put in them, so a
    // reader finds the same top-level members as in a full account.
    EXPECT_EQ(export_text(data), R"json({
  "format": "Norvex.takeout",
  "schema_version": 1,
  "exported_at": "2026-03-01T09:30:00Z",
  "profile": {
    "name": "",
    "email": "a@b.c",
    "locale": "ro"
  },
  "inventory": {
    "assets": [],
    "debts": []
  },
  "portfolio": {
    "brokers": [],
    "groups": [],
    "instruments": [],
    "holdings": [],
    "transactions": []
  },
  "income": {
    "entries": []
  },
  "spending": {
    "monthly_amounts": []
  },
  "tax": {
    "current_residence": null,
    "residence_periods": [],
    "rules": [],
    "broker_withholding": []
  },
  "planning": {
    "doomsday_scenario": null
  }
})json");
}

// Applies one change to an otherwise valid account per case, so the message can be put down to
// that change. The account has to satisfy three kinds of rule: the expected members and kinds,
// unique entries, and references that lead to a record in the same document.
TEST(TakeoutExport, RefusesBrokenEnvelopesReferencesAndFields) {
    const std::string invalid(INVALID_TAKEOUT_DATA);
    struct Case {
        const char* name;
        // Edits the parsed account in place, after its fields have been encrypted.
        std::function<void(json::Value&)> change;
        std::string expected;  // a message, or "ok"
    };
    // The message tells the stage that refused the data. Wrong structure, references or decimals
    // give the general message, a text outside the v1 form gives a format message, and a
    // well-formed field under the wrong path gives a decryption message. Uniqueness depends on the
    // list: assets go by id, spending by currency, broker treatments by broker and revision
    // together. A null group is accepted, as holding h2 shows, but an id such as "g9" that names
    // no group is not.
    const Case cases[] = {
        {"schema version 2", [](json::Value& d) { at(d, "schema_version") = 2; }, invalid},
        {"account id as text", [](json::Value& d) { at(d, "account_id") = "42"; }, invalid},
        {"account id as float", [](json::Value& d) { at(d, "account_id") = 42.0; }, invalid},
        // Refused before any field is decrypted.
        {"another account's data",
         [](json::Value& d) {
             // Two faults are planted to show the order of the checks. If the debt were decrypted
             // first, the result would be "Invalid encrypted field format.", as in the later case
             // with the same broken text. The general message shows that the account id was
             // compared before that.
             at(d, "account_id") = 43;
             at(at(at(d, "debts"), 0), "amount_encrypted") = "v1.broken";
         },
         invalid},
        {"not an object", [](json::Value& d) { d = json::Array(); }, invalid},
        {"two assets with one id", [](json::Value& d) { push(at(d, "assets"), at(at(d, "assets"), 0)); }, invalid},
        {"an asset with an empty id", [](json::Value& d) { at(at(at(d, "assets"), 0), "id") = ""; }, invalid},
        {"an asset that is no object", [](json::Value& d) { push(at(d, "assets"), "a2"); }, invalid},
        {"two spending amounts in EUR",
         [](json::Value& d) { push(at(d, "monthly_spending"), at(at(d, "monthly_spending"), 0)); }, invalid},
        {"missing debts", [](json::Value& d) { d.as_object()->erase("debts"); }, invalid},
        {"a holding in an unknown group", [](json::Value& d) { at(at(at(d, "holdings"), 0), "group_id") = "g9"; },
         invalid},
        {"a holding at an unknown broker", [](json::Value& d) { at(at(at(d, "holdings"), 1), "broker_id") = "b9"; },
         invalid},
        {"a listing without a currency text",
         [](json::Value& d) { at(at(at(at(d, "instruments"), 1), "listing"), "currency") = nullptr; }, invalid},
        {"a trade of an unknown holding", [](json::Value& d) { at(at(at(d, "transactions"), 1), "holding_id") = "h9"; },
         invalid},
        {"a dividend of an unknown holding",
         [](json::Value& d) { at(at(at(d, "income_entries"), 0), "holding_id") = "h9"; }, invalid},
        {"a trade that is neither buy nor sell",
         [](json::Value& d) { at(at(at(d, "transactions"), 0), "type") = "dividend"; }, invalid},
        {"one broker treatment twice",
         [](json::Value& d) { push(at(d, "broker_withholding"), at(at(d, "broker_withholding"), 0)); }, invalid},
        {"one broker with two treatment revisions",
         [](json::Value& d) {
             // This is a copy, so the entry with revision 3 stays as it was and the account ends
             // up with two treatments for broker b1.
             json::Value later = at(at(d, "broker_withholding"), 0);
             at(later, "revision") = 4;
             // The copied note was encrypted for "brokers/b1/treatments/3/note" and would not
             // decrypt under revision 4, so it is set to null. The residence can stay, because its
             // path "profile/tax-residence" names neither broker nor revision.
             at(later, "note_encrypted") = nullptr;
             push(at(d, "broker_withholding"), std::move(later));
         },
         "ok"},
        {"a treatment of an unknown broker",
         [](json::Value& d) { at(at(at(d, "broker_withholding"), 0), "broker_id") = "b9"; }, invalid},
        {"tax settings that are no object",
         [](json::Value& d) { at(d, "tax_settings_encrypted") = encrypted("settings/tax", "[]"); }, invalid},
        {"no scenario member", [](json::Value& d) { d.as_object()->erase("doomsday_scenario_encrypted"); }, invalid},
        {"a scenario that does not decode",
         [](json::Value& d) { at(d, "doomsday_scenario_encrypted") = encrypted("settings/doomsday-scenario", "{}"); },
         "Invalid saved doomsday scenario."},
        {"a field that is not in the v1 form",
         [](json::Value& d) { at(at(at(d, "debts"), 0), "amount_encrypted") = "v1.broken"; },
         "Invalid encrypted field format."},
        // A text encrypted for another place does not decrypt here.
        {"a field moved to another record",
         [](json::Value& d) {
             // The moved text is still a well-formed v1 field, which is why the failure comes from
             // decryption and not from the format check.
             at(at(at(d, "assets"), 0), "name_encrypted") = at(at(at(d, "debts"), 0), "name_encrypted");
         },
         "Decryption failed."},
        {"a decimal that is not one",
         [](json::Value& d) {
             // Encrypted under the right path, so decryption succeeds and it is the decimal check
             // that refuses the comma.
             at(at(at(d, "transactions"), 0), "units_encrypted") = encrypted("portfolio/purchases/t1/units", "3,5");
         },
         invalid},
    };
    for (const Case& c : cases) {
        // The account is built anew for each case, because change edits it in place and an earlier
        // fault would otherwise carry over.
        json::Value data = takeout_data(FULL_ACCOUNT);
        c.change(data);
        const std::string result = export_text(data);
        // Drops the seven characters of "error: " to leave the bare message. A successful export
        // counts as "ok" whatever its text, as the document itself is compared in the first test.
        EXPECT_EQ(result.starts_with("error: ") ? result.substr(7) : "ok", c.expected) << c.name;
    }
}

TEST(TakeoutExport, AWrongKeyFailsAtTheFirstDecryptedField) {
    // The array starts with 9 where test_key starts with 1, so the two keys differ. The message
    // equals that of a field moved to another record: the result does not tell a wrong key from a
    // wrong path.
    const crypto::PersonalKey other(std::array<std::uint8_t, crypto::KEY_SIZE>{9});
    EXPECT_EQ(export_text(takeout_data(FULL_ACCOUNT), other), "error: Decryption failed.");
}

// A decrypted field as the record converters read it.
json::Value field_record(const char* plaintext) {
    // The member is named "x_encrypted" and its text encrypted for "p/x", which matches the
    // arguments "p" and "x" given to decrypted_field_value. A null pointer gives a null member,
    // while "" gives the ciphertext of an empty text; the table below expects different results
    // for them.
    json::Object record;
    record.insert("x_encrypted", plaintext != nullptr ? json::Value(encrypted("p/x", plaintext)) : json::Value());
    return json::Value(std::move(record));
}

// Turns a converter result into one comparable string. The compact form keeps the JSON quotes, so
// the text "null" and a null value look different.
std::string outcome(const TakeoutResult<json::Value>& result) {
    return result ? json::to_compact(*result) : "error: " + result.error();
}

// A decimal is an optional minus, digits, and optionally a point with digits after it. Its digits
// are kept as written, so "007" and "-0" come back unchanged. White space is trimmed at the end,
// including the wide space U+2003, but refused at the start. Text modes change nothing, so " kept
// as is\n" keeps both ends. An empty text is no decimal, not even in the optional mode, where null
// is the way to say there is no value.
TEST(TakeoutFieldRules, DecimalTextsAndFieldModes) {
    // Carries the key and account that the converters need for decryption, in place of the
    // arguments export_takeout_json receives.
    const ConversionContext context{test_key(), ACCOUNT};
    struct Case {
        const char* plaintext;  // nullptr: the member is null
        FieldMode mode;
        std::string expected;
    };
    const std::string invalid = "error: Invalid takeout data.";
    const Case cases[] = {
        {"12", FieldMode::RequiredDecimal, R"("12")"},
        {"-3.50", FieldMode::RequiredDecimal, R"("-3.50")"},
        {"007", FieldMode::RequiredDecimal, R"("007")"},
        {"-0", FieldMode::RequiredDecimal, R"("-0")"},
        {"12.50\n", FieldMode::RequiredDecimal, R"("12.50")"},
        {"0.125\u2003", FieldMode::OptionalDecimal, R"("0.125")"},
        {" 12.50", FieldMode::RequiredDecimal, invalid},
        {"1.", FieldMode::RequiredDecimal, invalid},
        {".5", FieldMode::RequiredDecimal, invalid},
        {"1.2.3", FieldMode::RequiredDecimal, invalid},
        {"1,5", FieldMode::RequiredDecimal, invalid},
        {"+1", FieldMode::RequiredDecimal, invalid},
        {"1e5", FieldMode::RequiredDecimal, invalid},
        {"-", FieldMode::RequiredDecimal, invalid},
        {"", FieldMode::OptionalDecimal, invalid},
        {nullptr, FieldMode::RequiredDecimal, invalid},
        {nullptr, FieldMode::OptionalDecimal, "null"},
        {nullptr, FieldMode::RequiredText, invalid},
        {nullptr, FieldMode::OptionalText, "null"},
        {" kept as is\n", FieldMode::RequiredText, R"(" kept as is\n")"},
        {"", FieldMode::OptionalText, R"("")"},
    };
    for (const Case& c : cases) {
        // Encrypts the plaintext afresh for the case and compares the JSON form, which is why
        // expected texts such as R"("12")" include the quotes.
        EXPECT_EQ(outcome(decrypted_field_value(context, field_record(c.plaintext), "p", "x", c.mode)), c.expected)
            << (c.plaintext != nullptr ? c.plaintext : "null") << " mode " << static_cast<int>(c.mode);
    }
    // An absent member fails in every mode.
    for (FieldMode mode :
         {FieldMode::RequiredText, FieldMode::OptionalText, FieldMode::RequiredDecimal, FieldMode::OptionalDecimal}) {
        // The empty object has no "x_encrypted" member at all. The optional modes accept a null
        // member but not a missing one, so a record that lost a field is refused instead of
        // exported as null.
        EXPECT_EQ(outcome(decrypted_field_value(context, json::Object(), "p", "x", mode)), invalid);
    }
}

// The last two digits become the decimals, and short numbers are filled with zeros: "5" gives
// "0.05" and "-7" gives "-0.07". Surplus leading zeros go, so "000100" gives "1.00", and a zero
// loses its minus, so "-000" gives "0.00". Null stays null. Stored cents must be a text of digits
// with an optional minus, so the JSON number 5 is refused like "1.5" or an empty text.
TEST(TakeoutFieldRules, StoredCentsBecomeTwoDecimals) {
    struct Case {
        // Held as a JSON value and not as text so that the table can also contain null and a
        // number.
        json::Value stored;
        std::string expected;
    };
    const Case cases[] = {
        {"12345", R"({"v":"123.45"})"},
        {"5", R"({"v":"0.05"})"},
        {"-7", R"({"v":"-0.07"})"},
        {"0", R"({"v":"0.00"})"},
        {"-000", R"({"v":"0.00"})"},
        {"000100", R"({"v":"1.00"})"},
        {"-123456", R"({"v":"-1234.56"})"},
        {nullptr, R"({"v":null})"},
        {"1.5", "error"},
        {"", "error"},
        {"-", "error"},
        {"+5", "error"},
        {5, "error"},
    };
    for (const Case& c : cases) {
        json::Object source;
        source.insert("v", c.stored);
        json::Object target;
        // The source has no member "absent", and the expected objects hold "v" alone: a listed
        // name that is missing is skipped without an error or a null in the target.
        auto converted = cents_fields_to_decimal(json::Value(source), {"v", "absent"}, target);
        EXPECT_EQ(converted ? json::to_compact(json::Value(target)) : "error", c.expected)
            << json::to_compact(c.stored);
    }
}

// Calls the converters one record at a time. In the first case rule_row renames "bandDays" to
// "band_days", turns its empty text into null and writes members in an order of its own, with
// "kind" last although it came first. Members absent from that rule are left out.
TEST(TakeoutRecords, ConvertTheirRecordsAndRefuseWrongKinds) {
    const ConversionContext context{test_key(), ACCOUNT};
    // Goes through takeout_data, so the "enc:" and "$encrypt" markers work in these short records
    // too.
    auto record = [](const char* text) { return takeout_data(text); };
    struct Case {
        const char* name;
        // The conversion is wrapped in a function and runs in the loop at the end. The lambdas
        // capture context and record by reference, which holds because both outlive the table.
        std::function<TakeoutResult<json::Value>()> convert;
        std::string expected;
    };
    const std::string invalid = "error: Invalid takeout data.";
    const Case cases[] = {
        {"rule kinds",
         [&] { return rule_row(record(R"({"kind":"sale","bandDays":"","deductible":false,"longRate":null})")); },
         R"({"deductible":false,"band_days":null,"long_rate":null,"kind":"sale"})"},
        {"rule with a text deductible", [&] { return rule_row(record(R"({"deductible":"yes"})")); }, invalid},
        {"rule with a number rate", [&] { return rule_row(record(R"({"rate":15})")); }, invalid},
        {"group sort order null",
         [&] {
             // A null sort order is carried over as null. The path contains the group id, so the
             // "g" in the record and the one in "portfolio/groups/g/name" have to agree.
             return group_row(
                 context, record(R"({"id":"g","sort_order":null,"name_encrypted":"enc:portfolio/groups/g/name|G"})"));
         },
         R"({"id":"g","sort_order":null,"name":"G"})"},
        {"group sort order 3.5", [&] { return group_row(context, record(R"({"id":"g","sort_order":3.5})")); }, invalid},
        {"group sort order text", [&] { return group_row(context, record(R"({"id":"g","sort_order":"3"})")); },
         invalid},
        {"group sort order beyond 64 bits",
         [&] { return group_row(context, record(R"({"id":"g","sort_order":9223372036854775808})")); }, invalid},
        {"instrument without current_price",
         [&] {
             // The record has no "current_price" at all and is refused, unlike i2 in the full
             // account, where the member is null and leads to a null "last_quote".
             return instrument_row(context, record(R"({"id":"i","asset_type":"stock","preferred_price":"market",
                 "public_name":null,"isin":null,"issuer_country":null,"income_country":null,"name_encrypted":null,
                 "listing":{"ticker":"T","exchange":"X","currency":"EUR"}})"));
         },
         invalid},
        {"trade without a sequence",
         [&] {
             return transaction_row(context, record(R"({"id":"t","holding_id":"h","type":"buy","traded_on":"2024-01-01",
                 "settled_on":null,"execution_currency":null,"extra_fee_currency":null,"sequence":null})"),
                                    "EUR");
         },
         invalid},
        {"dividend credited from its amount",
         [&] {
             // "credited" is not in the stored details: it is filled from the decrypted amount of
             // the entry, here "10.00". The details hold "gross" alone, and the other dividend
             // members still appear, as null. Their path ends in the holding id, so they can be
             // read back for holding "h" only.
             return income_entry_row(context, record(R"({"id":"e","type":"dividend","classification":"passive",
                 "currency":"EUR","received_on":"2025-01-01","holding_id":"h",
                  "source_encrypted":"enc:income/e/source|S",
                 "amount_encrypted":"enc:income/e/amount|10.00",
                 "dividend_details_encrypted":{"$encrypt":"income/e/dividend/h","$json":{"gross":"11.00"}}})"));
         },
         R"({"id":"e","type":"dividend","classification":"passive","currency":"EUR","received_on":"2025-01-01",)"
         R"("holding_id":"h","source":"S","amount":"10.00","dividend":{"credited":"10.00","gross":"11.00",)"
         R"("withheld":null,"fees":null,"rate":null,"tax_snapshot":null}})"},
        {"pending amount outside a dividend",
         [&] {
             // "pending" stands for a missing amount in a dividend, as entry e1 of the full
             // account shows. With the type "rent" the same text is refused.
             return income_entry_row(context, record(R"({"id":"e","type":"rent","classification":"passive",
                 "currency":"EUR","received_on":"2025-01-01","holding_id":null,
                  "source_encrypted":"enc:income/e/source|S",
                 "amount_encrypted":"enc:income/e/amount|pending","dividend_details_encrypted":null})"));
         },
         invalid},
        {"other income with a holding",
         [&] {
             // The fields of this entry are otherwise in order; the holding id is what a "rent"
             // entry may not have. The salary e2 in the full account passes with a null holding.
             return income_entry_row(context, record(R"({"id":"e","type":"rent","classification":"passive",
                 "currency":"EUR","received_on":"2025-01-01","holding_id":"h",
                  "source_encrypted":"enc:income/e/source|S",
                 "amount_encrypted":"enc:income/e/amount|1","dividend_details_encrypted":null})"));
         },
         invalid},
        {"snapshot of version 2",
         [&] { return read_tax_snapshot(record(R"({"version":2,"inputs":{},"event":{},"review":[]})")); }, invalid},
        {"snapshot whose matches are null, without regime",
         [&] {
             // Null matches are kept as null, not turned into an empty list. Amounts that are
             // absent, such as "base", stay out of the result, and "due" goes from -1 cent to
             // "-0.01".
             return read_tax_snapshot(record(R"({"version":1,"inputs":{"rate":"10"},"event":{"matches":null},
                 "due":"-1","review":["r"]})"));
         },
         R"({"version":1,"inputs":{"rate":"10"},"event":{"matches":null},"due":"-0.01","review":["r"]})"},
        {"snapshot amount with a point",
         [&] { return read_tax_snapshot(record(R"({"version":1,"inputs":{},"event":{},"due":"1.5","review":[]})")); },
         invalid},
        {"snapshot match units with a space",
         [&] {
             // Units inside a snapshot are not trimmed, so "1 " is refused here, although a
             // decrypted decimal field with a trailing blank is accepted.
             return read_tax_snapshot(
                 record(R"({"version":1,"inputs":{},"event":{"matches":[{"date":"d","units":"1 "}]},"review":[]})"));
         },
         invalid},
    };
    // The case name is the message on failure, since the records themselves would be hard to tell
    // apart in the output.
    for (const Case& c : cases) EXPECT_EQ(outcome(c.convert()), c.expected) << c.name;
}

}  // namespace
}  // namespace norvex::takeout
