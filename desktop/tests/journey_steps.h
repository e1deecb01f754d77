#pragma once
// The steps of the journey test (journey_test.cpp): each one drives the
// elements a user clicks and types into, and remembers what it entered so
// that later steps (the figures, the takeout file) can check it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "security/keychain.h"
#include "tax_fixture.h"

namespace norvex::testing {

// A new account: no key yet, nothing stored; the server's market data
// (the day's euro rates and their history) are there as for anyone.
FakeAccount new_account();

class JourneyTest : public TaxViewTest {
protected:
    JourneyTest();
    void TearDown() override;

    void sign_in_as_new_account();
    void add_tax_residence();
    void add_broker();
    void add_broker_rule();
    void add_group();
    void add_holding();
    void record_purchase_and_partial_sale();
    void record_dividend();
    void add_income_entry_and_spending();
    void add_asset_and_debt();

    void check_dashboard();
    void check_portfolio_and_holding();
    void check_income_year();
    void check_annual_tax();
    void check_takeout_export();

    void lock_and_unlock_with_the_key();
    void sign_out_and_in_again();
    void restart_with_the_remembered_key();
    void unlock_with_the_key();
    std::optional<crypto::PersonalKey> key_in_keyring();

    // As a user reaches what lies outside the view: the wheel over the
    // scroll areas around the element until it shows.
    void reach(std::string_view id);
    void press(std::string_view id);
    // Opens the select `trigger` and clicks the row that reads `label`.
    void pick(std::string_view trigger, std::string_view label);
    // Clicks, selects the input's whole text and types `text` over it.
    void fill(std::string_view id, std::string_view text);
    // The ids from the first element `wanted` up to the window's root.
    std::vector<std::string> ids_on_path(const std::function<bool(ui::Node&)>& wanted);
    void go_to(std::string_view nav_id);
    // The ids and texts of every element shown, for a failure's message.
    std::string shown_ids();

    std::string money(std::optional<int128::i128> cents, format::Currency currency = format::Currency::EUR);
    std::string year_text(int offset) const;  // this year + offset
    keychain::Store& keyring() { return *environment_.keychain; }

    std::string key_hex_;  // the key the user copied
    std::string broker_id_;
    std::string group_id_;
    std::string holding_id_;
    std::filesystem::path folder_;  // where the takeout is saved
};

}  // namespace norvex::testing
