#pragma once
// The account the tax pages are tried on: resident in Hungary (filing in
// HUF) until 2024-06-30 and in Romania (RON) from 2024-07-01, with two
// brokers, sales in both periods whose tax was calculated by the core and
// saved as the client saves it, and one sale without a calculation.

#include <functional>
#include <string>

#include "support/fake_norvex_server.h"
#include "support/https_test_server.h"
#include "support/view_harness.h"
#include "tax/tax.h"

namespace norvex::testing {

// The residence periods and rules the account starts with.
tax::TaxSettings tax_fixture_settings();
FakeAccount tax_account();

// Keeps the tax settings a save sends and serves them with the session
// from then on, as the product's server does.
class StoredTaxSettings {
public:
    explicit StoredTaxSettings(FakeNorvexServer& server);
    // Answers the next saves with `response` instead of storing them.
    void refuse_with(CannedResponse response);
    // Each later save first calls `wait` (see AnswerGate::waiter).
    void hold_saves(std::function<void()> wait);
    std::size_t saves() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The harness with the user's way of reaching what lies below the fold:
// the page scrolls until the element is on screen, then it is clicked or
// typed into.
class TaxViewTest : public ViewHarness {
protected:
    explicit TaxViewTest(HarnessOptions options) : ViewHarness(std::move(options)) {}
    void reveal(std::string_view id);
    void tap(std::string_view id);
    // Selects the input's whole text and types `text` over it.
    void replace(std::string_view id, std::string_view text);
};

}  // namespace norvex::testing
