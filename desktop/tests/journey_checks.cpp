// The journey's checks and its last steps: the dashboard, the portfolio, the
// holding, the income year and the annual tax against the core's own
// calculations; the takeout file read back; lock, sign-out and the start
// with the remembered key.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "journey_steps.h"
#include "json/reader.h"
#include "money/format.h"
#include "pages/dashboard/dashboard_page.h"
#include "pages/income/income_page.h"
#include "pages/portfolio/portfolio_page.h"
#include "pages/tax/tax_page.h"
#include "planning/income_report.h"
#include "portfolio/ledger.h"
#include "portfolio/tax_records.h"
#include "portfolio/valuation.h"
#include "tax/calculator.h"

namespace norvex::testing {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text at a dotted path ("portfolio.brokers.0.name") of a JSON value;
// "<missing>" where there is none.
std::string text_at(const json::Value& root, std::string_view path) {
    // Walks one key at a time. For "portfolio.brokers.0.name" it finds two objects by name, turns
    // "0" into an index because the value there is a list, and ends at the name. A null pointer
    // stops the walk as soon as a step finds nothing.
    const json::Value* at = &root;
    while (at && !path.empty()) {
        const std::size_t dot = path.find('.');
        // On the last key dot is npos, and substr then takes all that is left; the line below
        // empties the path, which ends the loop.
        const std::string key(path.substr(0, dot));
        path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
        if (const json::Array* list = at->as_array()) {
            // In a list the key has to be a number, as std::stoul throws on anything else. An
            // index past the end becomes a null pointer and so "<missing>".
            const std::size_t index = std::stoul(key);
            at = index < list->size() ? &(*list)[index] : nullptr;
        } else if (const json::Object* object = at->as_object()) {
            at = object->find(key);
        } else {
            at = nullptr;
        }
    }
    if (at == nullptr) return "<missing>";
    if (const std::string* text = at->as_string()) return *text;
    // Whole numbers are given as digits so that they compare with the expected texts. Other kinds
    // of value yield a marker that matches no expectation and shows up in the failure message.
    if (const std::uint64_t* number = at->as_unsigned()) return std::to_string(*number);
    return "<not a text>";
}

}  // namespace

// Formats in the language the window shows now, so an expected text matches the screen in
// whichever locale the journey runs. An absent amount is passed on as it is, for format::money to
// render.
std::string JourneyTest::money(std::optional<int128::i128> cents, format::Currency currency) {
    return format::money(view().preferences.locale, cents, currency);
}

// Compares in two steps: the figures the page keeps against a fresh computation, then the texts on
// screen against the same figures. A stale page and a wrong label thus fail at different lines.
void JourneyTest::check_dashboard() {
    go_to("nav-dashboard");
    DashboardPage& page = *view().dashboard_page;
    // Scenario and draft are taken from the page itself; with other inputs the fresh figures could
    // differ without anything being wrong.
    const dashboard::DashboardView fresh = view().dashboard->compute_view(
        view().preferences.locale, view().display_currency, page.runway_scenario, page.doomsday_draft);
    ASSERT_TRUE(page.dashboard_view);
    EXPECT_EQ(*page.dashboard_view, fresh) << "the kept figures are a fresh computation";
    ASSERT_TRUE(fresh.balances.net_worth) << "the priced holding completes the net worth";
    const format::Currency eur = format::Currency::EUR;
    EXPECT_EQ(text_of("dash-net-worth"), money(fresh.balances.net_worth, eur));
    EXPECT_EQ(text_of("dash-assets"), money(fresh.balances.assets_total, eur));
    EXPECT_EQ(text_of("dash-debts"), money(fresh.balances.debts_total, eur));
    ASSERT_TRUE(fresh.coverage);
    EXPECT_EQ(text_of("dash-coverage-text"), fresh.coverage->text);
    EXPECT_EQ(text_of("rw-gap"), fresh.runway.gap_text);
    for (const inventory::AllocationGroup& group : fresh.allocation) {
        // The element's id is built from the group's label, so each amount is checked under its
        // own name and not by position.
        EXPECT_EQ(text_of("dash-allocation-value-" + group.label), money(group.amount, eur));
    }
}

// Values the portfolio with the core's own functions and looks for the results in the overview and
// on the holding's page. It relies on the journey having recorded exactly one holding with one
// purchase and one sale.
void JourneyTest::check_portfolio_and_holding() {
    go_to("nav-sub-overview");
    const dashboard::DashboardSnapshot& data = *view().dashboard;
    // Held in a local so that the pointer handed to the valuation stays valid during the call;
    // without rates that pointer is null.
    std::optional<exchange_rates::DatedRates> rates;
    if (data.exchange_rates) rates = data.exchange_rates->as_dated();
    const std::vector<portfolio::ValuedPosition> valued = portfolio::value_portfolio_positions(
        *data.portfolio, view().display_currency, rates ? &*rates : nullptr, data.today);
    // Fatal, because front() on an empty list is undefined and all that follows uses this
    // position.
    ASSERT_EQ(valued.size(), 1u);
    const portfolio::ValuedPosition& position = valued.front();
    EXPECT_EQ(position.ledger->summary.units, "6") << "10 bought, 4 sold";
    const std::string row = text_of("port-hold-row-" + holding_id_);
    EXPECT_TRUE(contains(row, money(position.display_net_value))) << row;
    // The cost is shown in the position's own currency, while the net value above is in the
    // display currency. Hence the second argument here.
    EXPECT_TRUE(contains(row, money(position.ledger->summary.basis_cents, position.currency))) << row;
    EXPECT_TRUE(contains(text_of("port-total-invested"), money(position.display_basis)));
    EXPECT_TRUE(contains(text_of("port-total-net-value"), money(position.display_net_value)));

    press("open-holding-" + holding_id_);
    ASSERT_TRUE(shown("holding-detail"));
    const auto ledger = portfolio::holding_ledger(data.portfolio->portfolio.holdings[0].trades, std::nullopt);
    ASSERT_TRUE(ledger);
    ASSERT_EQ(ledger->sales.size(), 1u);
    const portfolio::SaleRecord& sale = ledger->sales[0];
    const std::string sale_row = text_of("hold-sale-row-" + sale.trade->id);
    EXPECT_TRUE(contains(sale_row, money(sale.realized_cents))) << sale_row;
    // Selling 4 of the 10 units uses up no lot completely, so the one purchase remains as a single
    // open lot with the rest.
    ASSERT_EQ(ledger->open_lots.size(), 1u);
    EXPECT_TRUE(contains(text_of("hold-open-row-0"), ledger->open_lots[0].units().text()))
        << text_of("hold-open-row-0");
    press("holding-back-btn");
}

// Checks the current year first, then last year, whose entries the page fetches only once that
// year is picked.
void JourneyTest::check_income_year() {
    go_to("nav-income");
    IncomePage& page = *view().income_page;
    const dashboard::DashboardSnapshot& data = *view().dashboard;
    const income::ValuedIncomeSummary summary =
        income::summarize_valued_income(data.entries, view().display_currency, data.year, data.today,
                                        data.rate_history ? &*data.rate_history : nullptr);
    // Compares the whole summary before single texts, so a difference in a figure that is not
    // looked up on screen is noticed too.
    EXPECT_EQ(page.figures(view()).summary, summary);
    ASSERT_TRUE(summary.total);
    EXPECT_TRUE(contains(text_of("inc-sum-total"), money(summary.total))) << text_of("inc-sum-total");
    EXPECT_TRUE(contains(text_of("inc-sum-active"), money(summary.active_total)));

    // Last year holds the dividend and the sale's gain.
    pick("inc-year-trigger", year_text(-1));
    // Fatal, as the next line dereferences the loaded year; the page's own error text is printed
    // if it did not arrive.
    ASSERT_TRUE(page.income_year_data) << text_of("inc-year-error");
    const IncomeFigures fresh = compute_income_figures(view(), std::stoi(year_text(-1)), &*page.income_year_data);
    EXPECT_EQ(page.figures(view()).summary, fresh.summary);
    ASSERT_TRUE(fresh.summary.passive_total);
    // Equality alone would also hold if both sides left the dividend out and came to zero.
    EXPECT_GT(*fresh.summary.passive_total, 0) << "the dividend";
    EXPECT_TRUE(contains(text_of("inc-sum-passive"), money(fresh.summary.passive_total)));
    EXPECT_TRUE(contains(text_of("inc-sum-realized"), money(fresh.summary.realized_total)));
    // Puts the page back on the current year, so later steps find it as it was.
    pick("inc-year-trigger", year_text(0));
}

// Recomputes last year's tax from the collected records with the year and profile chosen on the
// page, and compares the result as a whole. Year and profile are then checked on their own, since
// both sides take them from the page and would agree on a wrong choice.
void JourneyTest::check_annual_tax() {
    go_to("nav-sub-tax");
    pick("tax-year-trigger", year_text(-1));
    TaxPage& page = *view().tax_page;
    const portfolio::ValuationInputs& data = *view().dashboard->portfolio;
    const tax::CollectedTaxRecords collected = tax::collect_tax_records(data.portfolio, data.brokers);
    const AnnualTaxFigures fresh = compute_annual_tax_figures(collected, data.tax_settings.periods,
                                                              static_cast<int>(view().dashboard->today_date.year()),
                                                              page.tax_year, page.tax_profile);
    // figures() gives a pointer here, which has to be checked before the comparison dereferences
    // it.
    ASSERT_NE(page.figures(view()), nullptr);
    EXPECT_EQ(*page.figures(view()), fresh);
    EXPECT_EQ(fresh.year, std::stoi(year_text(-1)));
    EXPECT_EQ(fresh.profile, "DE/EUR");
    ASSERT_FALSE(fresh.groups.empty()) << shown_ids();
    ASSERT_TRUE(fresh.calculated) << "the sale and the dividend were calculated in full";
    EXPECT_GT(*fresh.calculated, 0);
    // The ids are built from the metric's label, spaces included.
    EXPECT_EQ(text_of("tax-metric-calculated tax"), money(fresh.calculated));
    EXPECT_EQ(text_of("tax-metric-still due"), money(fresh.due));
}

void JourneyTest::check_takeout_export() {
    press("user-menu-trigger");
    press("menu-exports");
    press("export-financial-data");
    // The export waits for the file panel. Exactly one request must be open, and the test answers
    // it with a path in its own folder in place of a user.
    ASSERT_EQ(t_.panels().requests().size(), 1u);
    const std::filesystem::path file = folder_ / "takeout.json";
    t_.panels().requests().front().answer(file);
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_EQ(text_of("export-saved"), "Export saved.") << text_of("export-failed");
    // Binary, so that the bytes are parsed as written, without line endings being converted.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const auto parsed = json::parse(text.str());
    ASSERT_TRUE(parsed) << text.str();
    const json::Value& file_value = *parsed;
    const auto& holdings = view().dashboard->portfolio->portfolio.holdings;
    // The file's order of the two transactions is not taken for granted. If the first is the
    // purchase, buy is "0" and sell "1", otherwise the other way round; dividend and salary are
    // told apart likewise.
    const std::string buy = text_at(file_value, "portfolio.transactions.0.type") == "buy" ? "0" : "1";
    const std::string sell = buy == "0" ? "1" : "0";
    const std::string dividend = text_at(file_value, "income.entries.0.type") == "dividend" ? "0" : "1";
    const std::string salary = dividend == "0" ? "1" : "0";
    // Each pair is a path in the file and the text expected there, mostly what the journey typed
    // in. Ids are taken from the fixture and dates from last year, as both change from run to run.
    const std::pair<std::string, std::string> expected[] = {
        {"profile.email", server_.account().email},
        {"inventory.assets.0.name", "Checking"},
        {"inventory.assets.0.amount", "6000"},
        {"inventory.debts.0.name", "Car loan"},
        {"inventory.debts.0.amount", "2000"},
        {"portfolio.brokers.0.id", broker_id_},
        {"portfolio.brokers.0.name", "Harbor Trading"},
        {"portfolio.brokers.0.entity_country", "DE"},
        {"portfolio.brokers.0.sale_fee_rate", "0.25"},
        {"portfolio.groups.0.id", group_id_},
        {"portfolio.groups.0.name", "Core"},
        {"portfolio.instruments.0.ticker", "VWCE"},
        {"portfolio.instruments.0.exchange", "XETR"},
        {"portfolio.instruments.0.name", "FTSE All-World"},
        {"portfolio.instruments.0.issuer_country", "IE"},
        {"portfolio.instruments.0.last_quote.price", "140"},
        {"portfolio.holdings.0.id", holding_id_},
        {"portfolio.holdings.0.broker_id", broker_id_},
        {"portfolio.holdings.0.group_id", group_id_},
        {"portfolio.transactions." + buy + ".traded_on", year_text(-1) + "-02-03"},
        {"portfolio.transactions." + buy + ".units", "10"},
        {"portfolio.transactions." + buy + ".unit_price", "100"},
        {"portfolio.transactions." + buy + ".commission", "1"},
        {"portfolio.transactions." + sell + ".type", "sell"},
        {"portfolio.transactions." + sell + ".traded_on", year_text(-1) + "-06-10"},
        {"portfolio.transactions." + sell + ".units", "4"},
        {"portfolio.transactions." + sell + ".unit_price", "130"},
        {"portfolio.transactions." + sell + ".tax_snapshot.inputs.rate", "20"},
        {"income.entries." + dividend + ".received_on", year_text(-1) + "-09-15"},
        {"income.entries." + dividend + ".dividend.gross", "12"},
        {"income.entries." + dividend + ".holding_id", holding_id_},
        {"income.entries." + salary + ".source", "Consulting"},
        {"income.entries." + salary + ".amount", "250"},
        {"spending.monthly_amounts.0.amount", "1500"},
        {"spending.monthly_amounts.0.currency", "EUR"},
        {"tax.current_residence", "DE"},
        {"tax.residence_periods.0.country", "DE"},
        {"tax.residence_periods.0.sale_rate", "25"},
        {"tax.rules.0.broker_id", broker_id_},
        {"tax.rules.0.rate", "20"},
    };
    // Not fatal, so one run lists every path that differs.
    for (const auto& [path, value] : expected) EXPECT_EQ(text_at(file_value, path), value) << path;
    // The saved calculations are the ones the program shows.
    const auto ledger = portfolio::holding_ledger(holdings[0].trades, std::nullopt);
    // Checks the pointer-like result and the size together, since the next line goes straight to
    // the first sale and its snapshot.
    ASSERT_TRUE(ledger && ledger->sales.size() == 1u);
    const tax::TaxSnapshot& sale_tax = *ledger->sales[0].trade->tax_snapshot;
    // The snapshot's amount is read into cents and written again in the decimal form the file
    // uses, so a different way of writing the same amount is not a failure.
    EXPECT_EQ(text_at(file_value, "portfolio.transactions." + sell + ".tax_snapshot.calculated"),
              format::decimal_amount(tax::parse_cents(*sale_tax.calculated).value()));
}
// The key is filed under server address and account id together. The result is empty when nothing
// is stored, which is how the callers test for it.
std::optional<crypto::PersonalKey> JourneyTest::key_in_keyring() {
    return keychain::load_personal_key(keyring(), server_.base_url(), server_.account().id);
}

// Shared by the way back from a lock and from a sign-out. Both must have reached the phase that
// asks for the key. Typing it in also stores it in the keyring again, because the preference to
// remember it is still on.
void JourneyTest::unlock_with_the_key() {
    ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    ASSERT_TRUE(shown("personal-key-input")) << "the account has a key: it is asked for, not made";
    EXPECT_TRUE(view().preferences.remember_key_in_keychain);
    fill("personal-key-input", key_hex_);
    press("submit-key-btn");
    ASSERT_EQ(view().session_phase, SessionPhase::Unlocked) << view().auth_error;
    ASSERT_TRUE(view().dashboard) << view().account_error;
    ASSERT_TRUE(key_in_keyring()) << "remembered again";
    // Compared as hex with the key the journey kept, so a different key stored under the same
    // account would be noticed.
    EXPECT_EQ(key_in_keyring()->to_hex().view(), key_hex_);
}

// Locking drops the key and the decrypted data but keeps the bearer token, so only the key is
// asked for afterwards. Signing out, below, drops the token as well.
void JourneyTest::lock_and_unlock_with_the_key() {
    press("user-menu-trigger");
    press("menu-lock");
    ASSERT_EQ(view().session_phase, SessionPhase::NeedsPersonalKey);
    EXPECT_FALSE(view().personal_key);
    EXPECT_FALSE(view().dashboard) << "nothing decrypted stays behind";
    EXPECT_TRUE(key_forgotten()) << "locking forgets the remembered key";
    EXPECT_TRUE(keychain::load_bearer_token(keyring(), server_.base_url())) << "the session stays";
    unlock_with_the_key();
    EXPECT_EQ(view().dashboard->portfolio->portfolio.holdings.size(), 1u);
}

// After a sign-out both the password and the key are needed, in that order: the login brings back
// the session, and the key then opens the data.
void JourneyTest::sign_out_and_in_again() {
    press("user-menu-trigger");
    press("menu-logout");
    ASSERT_EQ(view().session_phase, SessionPhase::SignedOut);
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(shown("login-shell"));
    EXPECT_TRUE(token_forgotten());
    EXPECT_TRUE(key_forgotten());
    // Exactly one request, so the session is ended on the server as well and not just forgotten on
    // this device.
    EXPECT_EQ(server_.count("POST", "/api/v1/auth/logout"), 1u);

    // A copy of the account, so the values typed in do not depend on a reference into the server.
    const FakeAccount account = server_.account();
    fill("login-email", account.email);
    fill("login-password", account.password);
    press("submit-login-btn");
    unlock_with_the_key();
}

void JourneyTest::restart_with_the_remembered_key() {
    // The program starts again: the stored session and the remembered key
    // open the workspace without a question.
    t_.app().close_window(window());
    // Lets go of the old view before running until idle, so that its remaining work can finish and
    // start() begins with a new one. Only the keyring and the server carry anything over.
    view_ = {};
    ASSERT_TRUE(t_.run_until_idle());
    start();
    // Unlocked at once, without unlock_with_the_key: the token and key stored again by the sign-in
    // have to be enough.
    ASSERT_EQ(view().session_phase, SessionPhase::Unlocked) << view().auth_error;
    ASSERT_TRUE(view().dashboard) << view().account_error;
    EXPECT_TRUE(shown("workspace-shell"));
    EXPECT_EQ(view().dashboard->portfolio->portfolio.holdings.size(), 1u);
    go_to("nav-sub-overview");
    EXPECT_TRUE(shown("port-hold-row-" + holding_id_));
}

}  // namespace norvex::testing
