// The income page and its dialog end to end against the stand-in server,
// whose income routes are answered here from a small store that keeps what
// the dialog saves: the year's figures against the core's own, adding,
// editing and deleting an entry, the monthly spending, a conflict, another
// year's load and its failure, and the long list that builds only the rows
// in view.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "api/jobs/account_data.h"
#include "json/reader.h"
#include "main/task_outcomes.h"
#include "money/format.h"
#include "pages/income/income_page.h"
#include "pages/tax/tax_page.h"
#include "planning/income_report.h"
#include "planning/income_runway.h"
#include "planning/income_wire.h"
#include "settings/i18n.h"
#include "support/answer_gate.h"
#include "support/view_harness.h"

namespace norvex {
namespace {

using format::Currency;

// Runs the income page and its dialog against a test server whose income routes answer from a
// mutex-guarded store, so what the dialog saves comes back in later loads. Tests act by clicks or
// by calling the page directly, then compare its text and state with figures the core computes
// from the same loaded data. Some replace a route to force a refusal, or hold an answer back to
// look at the state in between. The routes that save one entry depend on its id, so they are
// installed after the form has made its draft and before it is submitted.
const std::int32_t YEAR = static_cast<std::int32_t>(int(jobs::local_today().year()));
const std::string TODAY = jobs::date_text(jobs::local_today());
std::string first_of(std::int32_t year) { return std::to_string(year) + "-01-01"; }

// Units of each currency for one euro. The sample interest of 497.00 RON is therefore 100.00 EUR,
// which with the salary of 3000.00 EUR makes this year's total 3100.00 EUR.
exchange_rates::RateMap sample_rates() {
    return {{Currency::EUR, "1"}, {Currency::RON, "4.9700"}, {Currency::USD, "1.1000"}, {Currency::HUF, "400"}};
}

// The account's income as the server keeps it: entries by id and the
// monthly spending, sealed as the client sends them. It answers the income
// routes of one stand-in server; a year can be made to fail or answer late.
class IncomeStore {
public:
    explicit IncomeStore(const testing::FakeAccount& account) : account_(account) {}

    void add(std::string id, std::string type, income::IncomeClassification classification, Currency currency,
             std::string received_on, std::string_view source, std::string_view amount) {
        // The id goes into the entry first because both sealed fields are bound to a path built
        // from it. Revision 1 marks the entry as already stored, so a first edit has to send 1.
        // Sealing is done before the lock is taken, and an entry with the same id is replaced.
        income::WireIncomeEntry entry;
        entry.id = std::move(id);
        entry.revision = 1;
        entry.type = std::move(type);
        entry.classification = classification;
        entry.currency = currency;
        entry.received_on = std::move(received_on);
        entry.source_encrypted = testing::seal(account_, income::income_field_path(entry.id, "source"), source);
        entry.amount_encrypted = testing::seal(account_, income::income_field_path(entry.id, "amount"), amount);
        std::lock_guard lock(state_->mutex);
        state_->entries[entry.id] = entry;
    }
    void set_spending(Currency currency, std::string_view amount) {
        // There is one spending record whatever its currency, so setting it again in another
        // currency replaces the former one.
        income::WireSpending spending{1, currency,
                                      testing::seal(account_, income::monthly_spending_path(currency), amount)};
        std::lock_guard lock(state_->mutex);
        state_->spending = spending;
    }
    void fail_year(std::int32_t year) {
        std::lock_guard lock(state_->mutex);
        // One year can fail at a time: a second call moves the failure to the new year.
        state_->failing_year = year;
    }
    // Each later answer of a year first calls `wait` (see
    // AnswerGate::waiter); none when empty.
    void hold_answers(std::function<void()> wait) {
        std::lock_guard lock(state_->mutex);
        state_->hold = std::move(wait);
    }
    std::size_t entry_count() const {
        std::lock_guard lock(state_->mutex);
        return state_->entries.size();
    }

    // The year's income and the spending saves.
    void install(testing::HttpsTestServer& http) const {
        // The handlers hold the shared state and not the store itself. In the fixture the store is
        // a member of the derived class and is destroyed before the server in its base, so a
        // handler that captured the store could outlive it.
        std::shared_ptr<State> state = state_;
        http.route("GET", "/api/v1/income", [state](const testing::LoggedRequest& request) {
            // The year is the four characters after "year=", so a target ending in "year=2026&x=1"
            // also gives 2026. The request must carry a four-digit year.
            const std::int32_t year = std::stoi(request.target.substr(request.target.find("year=") + 5, 4));
            std::function<void()> hold;
            {
                // The wait is copied under the lock but called without it. A held answer can block
                // for long, and keeping the mutex meanwhile would also block the other routes and
                // the test's own calls to the store.
                std::lock_guard lock(state->mutex);
                hold = state->hold;
            }
            if (hold) hold();
            std::lock_guard lock(state->mutex);
            testing::CannedResponse answer;
            if (state->failing_year == year) {
                answer.status = 422;
                answer.body = R"({"message":"Income could not be loaded."})";
                return answer;
            }
            income::WireIncomeResponse response;
            // The first receipt date is taken over all entries, whichever year was asked for,
            // while the lines are limited to that year. With the sample data a request for this
            // year returns two lines, and last year's 1 June as the first date. Dates in
            // YYYY-MM-DD form order correctly as plain text.
            for (const auto& [id, entry] : state->entries) {
                if (!response.first_received_on || entry.received_on < *response.first_received_on) {
                    response.first_received_on = entry.received_on;
                }
                if (entry.received_on.starts_with(std::to_string(year) + "-")) response.entries.push_back(entry);
            }
            // The spending belongs to no year and goes out with each successful answer.
            if (state->spending) response.spending.push_back(*state->spending);
            answer.body = income::wire_income_response_record().write_json(response);
            return answer;
        });
        // The currency is part of the path, so there is one route for each, and the handler takes
        // the currency from its capture instead of the body.
        for (Currency currency : format::ALL_CURRENCIES) {
            http.route("PUT", "/api/v1/monthly-spending/" + std::string(format::currency_code(currency)),
                       [state, currency](const testing::LoggedRequest& request) {
                           std::lock_guard lock(state->mutex);
                           const json::JsonResult<json::Value> body = json::parse(request.body);
                           income::WireSpending saved;
                           // The revision counts on from the stored record even when the currency
                           // changes, and starts at 1 when there is none. Unlike an entry's save,
                           // this one does not compare the revision sent. The amount is kept
                           // sealed, just as it arrived.
                           saved.revision = (state->spending ? state->spending->revision : 0) + 1;
                           saved.currency = currency;
                           saved.amount_encrypted = *body->as_object()->find("amount_encrypted")->as_string();
                           state->spending = saved;
                           return testing::json_response(200, income::wire_spending_record().write_json(saved));
                       });
        }
    }

    // The saves and the deletion of the entry `id`, checking its revision.
    void install_entry(testing::HttpsTestServer& http, const std::string& id) const {
        std::shared_ptr<State> state = state_;
        const std::string path = "/api/v1/income/" + id;
        http.route("PUT", path, [state, id](const testing::LoggedRequest& request) {
            // The body has no id, as that is in the path, but the reader wants one. Dropping the
            // body's opening brace and putting the id in front turns {"revision":1,...} into
            // {"id":"e-salary","revision":1,...}.
            json::JsonResult<income::WireIncomeEntry> sent =
                income::WireIncomeEntry::read_body("{\"id\":\"" + id + "\"," + request.body.substr(1));
            if (!sent) return testing::json_response(422, R"({"message":"Unreadable entry."})");
            std::lock_guard lock(state->mutex);
            const auto stored = state->entries.find(id);
            // An id that is not stored counts as revision 0, so a creation must send 0 and an edit
            // must send the stored number. A creation is stored as 1, its first edit sends 1 and
            // is stored as 2, and a second save that still sends 1 gets the 409.
            if (sent->revision != (stored == state->entries.end() ? 0 : stored->second.revision)) {
                return testing::json_response(409, R"({"message":"Revision mismatch."})");
            }
            sent->revision += 1;
            state->entries[id] = *sent;
            return testing::json_response(200, income::wire_income_entry_record().write_json(*sent));
        });
        http.route("DELETE", path, [state, id](const testing::LoggedRequest&) {
            std::lock_guard lock(state->mutex);
            // The deletion compares no revision, and erasing an id that is not there also answers
            // 200.
            state->entries.erase(id);
            return testing::json_response(200, "{}");
        });
    }

private:
    // Shared between the test and the server's handlers, which can run at the same time while an
    // answer is held back. Whoever touches a field takes the mutex first.
    struct State {
        mutable std::mutex mutex;
        std::map<std::string, income::WireIncomeEntry> entries;
        std::optional<income::WireSpending> spending;
        std::optional<std::int32_t> failing_year;
        std::function<void()> hold;
    };
    // Kept because entries added later, in the middle of a test, must be sealed for the same
    // account the client unlocked.
    testing::FakeAccount account_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// account_with_data with the rates of this year and the last.
testing::FakeAccount income_account() {
    testing::FakeAccount account = testing::account_with_data();
    account.exchange_rates = exchange_rates::ExchangeRates{"ECB", "EUR", TODAY, sample_rates()};
    // Each history has a single set of rates, dated 1 January. An entry received later in the
    // year, like the interest of today, has to be valued from that earlier date.
    for (std::int32_t year : {YEAR, YEAR - 1}) {
        account.rate_history[year] = exchange_rates::RateHistory{
            year, TODAY, std::nullopt, {exchange_rates::DatedRates{first_of(year), sample_rates()}}, false};
    }
    return account;
}

// This year: a salary in EUR and bank interest in RON; last year: rent.
void fill_sample_income(IncomeStore& store) {
    // The dates hold on whatever day the tests run: 1 January and today are never in the future,
    // and 1 June of last year always lies in the past and outside this year's lines.
    store.add("e-salary", "salary", income::IncomeClassification::Active, Currency::EUR, first_of(YEAR), "Employer",
              "3000.00");
    store.add("e-interest", "bank interest", income::IncomeClassification::Passive, Currency::RON, TODAY, "Bank",
              "497.00");
    store.add("e-rent", "rental income", income::IncomeClassification::Passive, Currency::EUR,
              std::to_string(YEAR - 1) + "-06-01", "Flat", "800.00");
    store.set_spending(Currency::EUR, "1850.00");
}

class IncomePageTest : public testing::UnlockedView {
protected:
    explicit IncomePageTest(testing::HarnessOptions options = {.account = income_account()})
        : UnlockedView(std::move(options)), store_(server_.account()) {
        fill_sample_income(store_);
        store_.install(server_.http());
    }
    void SetUp() override {
        UnlockedView::SetUp();
        click("nav-income");
    }
    IncomePage& page() { return *view().income_page; }
    std::string money(std::optional<int128::i128> cents) {
        return format::money(view().preferences.locale, cents, view().display_currency);
    }
    // The year's summary as the core computes it from the loaded data.
    income::ValuedIncomeSummary core_summary() {
        // Computed anew at each call from the snapshot the view holds at that moment, so a test
        // can compare values before and after a save. The snapshot must be loaded; a missing rate
        // history is passed on as null.
        const dashboard::DashboardSnapshot& data = *view().dashboard;
        return income::summarize_valued_income(data.entries, view().display_currency, data.year, data.today,
                                               data.rate_history ? &*data.rate_history : nullptr);
    }
    std::size_t writes() {
        std::size_t count = 0;
        // Anything that is not a GET counts as a write, over the server's whole log and not just
        // since the last step.
        for (const auto& request : server_.http().requests()) count += request.method != "GET";
        return count;
    }

    IncomeStore store_;
};

TEST_F(IncomePageTest, ShowsTheYearAsTheCoreComputesItInEveryDisplayCurrency) {
    for (Currency currency : {Currency::EUR, Currency::RON, Currency::USD}) {
        SCOPED_TRACE(std::string(format::currency_code(currency)));
        click("inc-currency-select");
        click("inc-currency-select-opt-" + std::string(format::currency_code(currency)));
        // The page keeps its figures between uses, and a change of currency is what could leave
        // them out of date. Comparing with a fresh computation after each switch shows that they
        // were renewed.
        EXPECT_EQ(page().figures(view()), compute_income_figures(view(), YEAR, nullptr))
            << "the kept figures are what a fresh computation gives";
        const income::ValuedIncomeSummary summary = core_summary();
        EXPECT_EQ(page().figures(view()).summary, summary);
        ASSERT_TRUE(summary.total);
        EXPECT_NE(text_of("inc-sum-total").find(money(summary.total)), std::string::npos);
        EXPECT_NE(text_of("inc-sum-passive").find(money(summary.passive_total)), std::string::npos);
        const exchange_rates::DatedRates rates = view().dashboard->exchange_rates->as_dated();
        // The expected coverage starts from the stored spending of 1850.00 EUR, given as 185000
        // cents, and converts it at the dashboard's current rates. For RON that is 185000 × 4.97 =
        // 919450 cents. The income in the summary is valued from the rate history instead.
        const std::optional<income::PassiveCoverage> coverage = income::passive_coverage(
            view().preferences.locale, summary, exchange_rates::convert_cents(185000, Currency::EUR, currency, &rates));
        ASSERT_TRUE(coverage);
        EXPECT_EQ(text_of("inc-coverage-title"),
                  i18n::tr_params(Locale::En, "Passive income covers {share} of your monthly spending.",
                                  {{"share", coverage->text}}));
        EXPECT_TRUE(shown("inc-entry-row-e-salary"));
        EXPECT_TRUE(shown("inc-entry-row-e-interest"));
        EXPECT_FALSE(shown("inc-entry-row-e-rent")) << "last year's line";
    }
}

TEST_F(IncomePageTest, TheFourTotalsStandOnOneLineWhereTheirLabelsWrap) {
    const char* const ids[] = {"inc-sum-total", "inc-sum-active", "inc-sum-passive", "inc-sum-realized"};
    // Set when a label is higher than 1.5 × 13 × 1.618, about 31.6 px, which lies between one line
    // (about 21) and two (about 42). Without a wrapped label somewhere, equal heights of the
    // amounts would prove nothing.
    bool wrapped = false;
    for (Locale locale : ALL_LOCALES) {
        act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
        const std::optional<ui::Bounds> first = window().bounds_of("inc-sum-total-amount");
        ASSERT_TRUE(first);
        for (const char* id : ids) {
            const std::optional<ui::Bounds> amount = window().bounds_of(std::string(id) + "-amount");
            ASSERT_TRUE(amount) << id;
            EXPECT_EQ(amount->y, first->y) << id << " in " << static_cast<int>(locale);
        }
        // The labels stretch to the tallest of them: two lines of 13 px text.
        wrapped = wrapped || window().bounds_of("inc-sum-total-label")->height > 1.5f * 13 * 1.618f;
    }
    EXPECT_TRUE(wrapped) << "some language wraps the passive label, which the case is about";
}

// A new entry refused as a conflict was not made: the form stays usable and
// saving again adds it.
TEST_F(IncomePageTest, AConflictOnANewEntryLeavesTheFormToSaveAgain) {
    click("inc-add-entry-btn");
    ASSERT_TRUE(page().income_form && page().income_form->draft);
    // The draft has its id before anything is saved, which lets the test answer for exactly this
    // entry's path.
    const std::string id = page().income_form->draft->id;
    server_.http().route("PUT", "/api/v1/income/" + id, testing::json_response(409, R"({"message":"Conflict."})"));
    type_into("inc-modal-source", "Consulting");
    type_into("inc-modal-amount", "250");
    click("inc-modal-submit-btn");
    ASSERT_TRUE(page().income_form);
    EXPECT_EQ(text_of("inc-modal-error"), CREATE_CONFLICT_MESSAGE);
    // The conflict flag stays off for a new entry. Setting it would disable the submit button, as
    // it does for an edited entry, and the second save below could not be made.
    EXPECT_FALSE(page().income_form->conflict);
    EXPECT_TRUE(enabled("inc-modal-submit-btn"));

    // Takes the place of the fixed 409. The store does not know this id, so it accepts revision 0
    // alone: the second save succeeds only if the refused one left the draft's revision as it was.
    store_.install_entry(server_.http(), id);
    click("inc-modal-submit-btn");
    EXPECT_FALSE(page().income_form) << "the second save is taken";
    EXPECT_NE(text_of("inc-entry-row-" + id).find("Consulting"), std::string::npos);
}

TEST_F(IncomePageTest, AddingEditingAndDeletingAnEntryChangeTheYearsSummary) {
    const income::ValuedIncomeSummary before = core_summary();
    ASSERT_TRUE(before.active_total);
    click("inc-add-entry-btn");
    ASSERT_TRUE(page().income_form && page().income_form->draft);
    EXPECT_EQ(text_of("inc-modal-title"), "add income");
    EXPECT_FALSE(shown("inc-modal-delete-btn"));
    EXPECT_EQ(text_of("inc-modal-submit-btn"), "add income");
    const std::string id = page().income_form->draft->id;
    store_.install_entry(server_.http(), id);
    type_into("inc-modal-source", "Consulting");
    type_into("inc-modal-amount", "250");
    click("inc-modal-submit-btn");
    EXPECT_FALSE(page().income_form);
    EXPECT_EQ(text_of("inc-status"), "Changes saved.");
    const income::ValuedIncomeSummary added = core_summary();
    // 250 typed in the dialog is 25000 cents. The plain addition works because the new entry and
    // the display are in the same currency, so no rate comes in between.
    EXPECT_EQ(added.active_total, *before.active_total + 25000);
    EXPECT_NE(text_of("inc-sum-total").find(money(added.total)), std::string::npos);
    EXPECT_NE(text_of("inc-entry-row-" + id).find("Consulting"), std::string::npos);

    click("inc-edit-entry-" + id);
    EXPECT_EQ(text_of("inc-modal-title"), "edit income");
    EXPECT_EQ(text_of("inc-modal-submit-btn"), "save changes");
    EXPECT_FALSE(shown("inc-status")) << "opening the dialog clears the last save's line";
    act([](NorvexView& v, NorvexView::Cx& cx) { set_input_text(v.income_page->income_amount_input, "300", cx.app()); });
    click("inc-modal-submit-btn");
    // The amount rose from 250 to 300, so the total must be 30000 cents above the first one. A
    // save that added a second entry would give 55000. The store also checks that this edit sends
    // the revision returned by the creation.
    EXPECT_EQ(core_summary().active_total, *before.active_total + 30000);
    EXPECT_NE(text_of("inc-sum-active").find(money(core_summary().active_total)), std::string::npos);

    click("inc-edit-entry-" + id);
    click("inc-modal-delete-btn");
    EXPECT_FALSE(page().income_form);
    // The whole summary is compared, not one total, so a leftover of the deleted entry in any of
    // its fields would show.
    EXPECT_EQ(core_summary(), before);
    EXPECT_FALSE(shown("inc-entry-row-" + id));
    EXPECT_NE(text_of("inc-sum-total").find(money(before.total)), std::string::npos);
}

TEST_F(IncomePageTest, SavingTheMonthlySpendingChangesTheCoverage) {
    const std::string before = text_of("inc-coverage-title");
    EXPECT_EQ(text_of("inc-edit-spending-btn"), "edit");
    click("inc-edit-spending-btn");
    ASSERT_TRUE(page().income_form);
    EXPECT_EQ(text_of("inc-modal-title"), "monthly cash burning rate");
    EXPECT_FALSE(shown("inc-modal-source")) << "the spending has only its amount and currency";
    EXPECT_FALSE(shown("inc-modal-type-trigger"));
    act([](NorvexView& v, NorvexView::Cx& cx) { set_input_text(v.income_page->income_amount_input, "20", cx.app()); });
    click("inc-modal-submit-btn");
    EXPECT_FALSE(page().income_form);
    ASSERT_TRUE(view().dashboard->spending);
    EXPECT_EQ(view().dashboard->spending->amount, "20");
    // 2000 is the 20 just saved, in cents. It needs no conversion here because the spending and
    // the display are both in the same currency.
    const std::optional<income::PassiveCoverage> coverage = income::passive_coverage(Locale::En, core_summary(), 2000);
    ASSERT_TRUE(coverage);
    EXPECT_EQ(text_of("inc-coverage-title"),
              i18n::tr_params(Locale::En, "Passive income covers {share} of your monthly spending.",
                              {{"share", coverage->text}}));
    EXPECT_NE(text_of("inc-coverage-title"), before);
    EXPECT_EQ(text_of("inc-spending-amount"), money(2000));
}

TEST_F(IncomePageTest, AConflictKeepsTheDialogOpenWithWhatWasTyped) {
    server_.http().route("PUT", "/api/v1/income/e-salary", testing::json_response(409, R"({"message":"stale"})"));
    click("inc-edit-entry-e-salary");
    // Both texts differ from the stored entry, so finding them after the refusal shows that the
    // form was not refilled from old or reloaded data.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        set_input_text(v.income_page->income_source_input, "New employer", cx.app());
        set_input_text(v.income_page->income_amount_input, "3100.5", cx.app());
    });
    // The type is chosen from a menu and lives in the draft, not in a text input, so the test
    // changes it too and checks it apart from the inputs.
    click("inc-modal-type-trigger");
    click("inc-modal-type-freelance");
    click("inc-modal-submit-btn");
    ASSERT_TRUE(page().income_form);
    // This entry exists on the server, so its form carries a revision that is now out of date.
    // Sending it again could not succeed, which is why saving and deleting are disabled and
    // closing the form is the way on.
    EXPECT_TRUE(page().income_form->conflict);
    EXPECT_EQ(text_of("inc-modal-error"),
              "This record changed or was removed. Close the form to load the latest values.");
    EXPECT_EQ(page().income_source_input.read().text(), "New employer");
    EXPECT_EQ(page().income_amount_input.read().text(), "3100.5");
    EXPECT_EQ(page().income_form->draft->type, "freelance");
    EXPECT_FALSE(enabled("inc-modal-submit-btn"));
    EXPECT_FALSE(enabled("inc-modal-delete-btn"));
    EXPECT_EQ(text_of("inc-modal-cancel-btn"), "close");
    const std::size_t before = server_.http().requests().size();
    click("inc-modal-cancel-btn");
    EXPECT_FALSE(page().income_form);
    EXPECT_GT(server_.http().requests().size(), before) << "closing loads the latest values";
}

TEST_F(IncomePageTest, AnInvalidEntryIsRefusedBeforeAnythingIsSent) {
    struct Case {
        std::string_view source, amount, date, message;
    };
    // Each case spoils one field and keeps the others valid, so the message has a single cause: an
    // empty source, a third decimal, a well-formed date that is not in the calendar, and a real
    // date in the future.
    const Case cases[] = {
        {"", "10", TODAY, "Enter a source and an amount greater than zero, with up to two decimals."},
        {"Client", "1.234", TODAY, "Enter a source and an amount greater than zero, with up to two decimals."},
        {"Client", "10", "2026-02-30", "Enter a valid date in YYYY-MM-DD format."},
        {"Client", "10", "9000-01-01", "Receipt date cannot be in the future."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.message));
        click("inc-add-entry-btn");
        act([&](NorvexView& v, NorvexView::Cx& cx) {
            set_input_text(v.income_page->income_source_input, c.source, cx.app());
            set_input_text(v.income_page->income_amount_input, c.amount, cx.app());
            set_input_text(v.income_page->income_date_input, c.date, cx.app());
        });
        click("inc-modal-submit-btn");
        EXPECT_EQ(text_of("inc-modal-error"), c.message);
        // The form must be closed between cases, so that the next one starts from a new draft
        // without the last message.
        act([](NorvexView& v, NorvexView::Cx& cx) { v.income_page->dismiss_income_modal(v, cx); });
    }
    // Checked once after the loop: none of the four refusals may have reached the server.
    EXPECT_EQ(writes(), 0u);
}

TEST_F(IncomePageTest, WithoutLoadedDataAnEntryCannotBeDatedAfterToday) {
    act([](NorvexView& v, NorvexView::Cx& cx) {
        // With the snapshot goes its own "today", so the form has to find the current day without
        // it. Filling in and submitting happen in the same callback, before a reload could bring
        // the snapshot back.
        v.dashboard.reset();
        v.income_page->add_income_entry(v, cx);
        set_input_text(v.income_page->income_source_input, "Client", cx.app());
        set_input_text(v.income_page->income_amount_input, "10", cx.app());
        set_input_text(v.income_page->income_date_input, std::to_string(YEAR + 1) + "-01-01", cx.app());
        v.income_page->submit_income_form(v, cx);
    });
    ASSERT_TRUE(page().income_form);
    // The typed date reached the draft although the form was refused, so the refusal is about that
    // date and not about the one the form opened with.
    EXPECT_EQ(page().income_form->draft->received_on.substr(0, 4), std::to_string(YEAR + 1));
    EXPECT_EQ(page().income_form->error, "Receipt date cannot be in the future.");
    EXPECT_EQ(writes(), 0u);
}

TEST_F(IncomePageTest, WithoutLoadedDataThePageShowsTheLoadOrItsFailure) {
    struct Case {
        bool loading;
        std::string error;
        std::string_view card;
    };
    // The last case has neither a load running nor an error. No card is shown then, and the add
    // button is enabled even though there is no data.
    const Case cases[] = {
        {true, "", "inc-loading"},
        {false, "The service is unavailable. Please try again.", "inc-load-error"},
        {false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.card));
        act([&](NorvexView& v, NorvexView::Cx& cx) {
            v.dashboard.reset();
            v.account_loading = c.loading;
            v.account_error = c.error;
            // The fields are set directly, so the view has to be told to draw again.
            cx.notify();
        });
        EXPECT_EQ(shown("inc-loading"), c.card == "inc-loading");
        EXPECT_EQ(shown("inc-load-error"), c.card == "inc-load-error");
        EXPECT_EQ(enabled("inc-add-entry-btn"), c.card.empty());
        EXPECT_FALSE(shown("inc-summary"));
        EXPECT_FALSE(shown("inc-zbr-credit")) << "no footer before the data";
    }
    // The loop's last case left the loading flag off, so setting the error is enough to bring up
    // the card with its retry button.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.account_error = "Refused.";
        cx.notify();
    });
    click("inc-retry-load");
    EXPECT_TRUE(view().dashboard) << "try again loads the account data";
    EXPECT_TRUE(shown("inc-summary"));
}

TEST_F(IncomePageTest, ARefusedTokenOnSaveSignsOut) {
    server_.http().route("PUT", "/api/v1/income/e-salary", testing::json_response(401, R"({"message":"no"})"));
    // The entry is submitted unchanged. That still sends a request, and so reaches the 401.
    click("inc-edit-entry-e-salary");
    click("inc-modal-submit-btn");
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
}

TEST_F(IncomePageTest, ALateResultChangesOnlyTheFormThatStartedIt) {
    testing::AnswerGate gate;
    server_.http().route("DELETE", "/api/v1/income/e-salary",
                         gate.holding(testing::json_response(422, R"({"message":"Refused."})")));
    click("inc-edit-entry-e-salary");
    // The deletion's answer is held by the gate, so the form is still saving when it is looked at.
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.income_page->delete_income_entry(v, cx); });
    ASSERT_TRUE(page().income_form->saving);
    // The entry's form is replaced by the spending form while the deletion is under way. When the
    // gate opens, the 422 comes back for a form that is gone, and the one now open must not take
    // its error.
    act_now([](NorvexView& v, NorvexView::Cx& cx) {
        v.income_page->income_form.reset();
        v.income_page->open_spending_modal(v, v.dashboard->spending, cx);
    });
    gate.release();
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(page().income_form);
    EXPECT_TRUE(page().income_form->error.empty()) << "the entry's refusal is not the spending's";
}

TEST_F(IncomePageTest, AnotherYearShowsItsLoadingStateThenItsLinesOrItsError) {
    testing::AnswerGate gate;
    // Holding the year's answer keeps the page between the choice and the result, where the
    // loading texts can be read. The gate must be released before the view can become idle.
    store_.hold_answers(gate.waiter());
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.income_page->choose_income_year(v, YEAR - 1, cx); });
    ASSERT_TRUE(t_.draw_pending());
    EXPECT_EQ(text_of("inc-year-trigger"), std::to_string(YEAR - 1));
    EXPECT_EQ(text_of("inc-entries-loading"), "loading income…");
    EXPECT_FALSE(shown("inc-entry-row-e-salary")) << "no line of another year under the chosen one";
    EXPECT_FALSE(enabled("inc-add-entry-btn"));
    EXPECT_EQ(text_of("inc-rate-status"), "Loading receipt-date rates…");
    EXPECT_EQ(text_of("inc-coverage-caption"), "loading income…");
    gate.release();
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_TRUE(shown("inc-entry-row-e-rent"));
    EXPECT_FALSE(shown("inc-entry-row-e-salary"));
    // Another year's lines are kept by the page, apart from the dashboard's snapshot. The expected
    // summary is therefore built from the page's data, as core_summary would give the dashboard's
    // own year.
    const jobs::IncomeYearData& loaded = *page().income_year_data;
    const income::ValuedIncomeSummary summary =
        income::summarize_valued_income(loaded.income.entries, view().display_currency, YEAR - 1,
                                        view().dashboard->today, loaded.rate_history ? &*loaded.rate_history : nullptr);
    EXPECT_EQ(page().figures(view()).summary, summary);
    EXPECT_NE(text_of("inc-sum-passive").find(money(summary.passive_total)), std::string::npos);

    // The wait is removed first, so the next year's answer comes at once and the step can run to
    // its end.
    store_.hold_answers(nullptr);
    store_.fail_year(YEAR - 2);
    act([](NorvexView& v, NorvexView::Cx& cx) { v.income_page->choose_income_year(v, YEAR - 2, cx); });
    EXPECT_EQ(text_of("inc-year-trigger"), std::to_string(YEAR - 2));
    // Said once, with its retry, and nowhere blamed on exchange rates.
    EXPECT_EQ(text_of("inc-year-error"), "Income for " + std::to_string(YEAR - 2) + " could not be loaded.try again");
    const std::string page_text = text_of("income-page");
    // The first and the last match are at the same place, so the phrase occurs once. That it
    // occurs at all follows from the error line checked above.
    EXPECT_EQ(page_text.find("could not be loaded"), page_text.rfind("could not be loaded")) << page_text;
    EXPECT_EQ(page_text.find("Income could not be loaded."), std::string::npos)
        << "the server's words are not repeated";
    EXPECT_EQ(text_of("inc-entries-loading"), "—");
    // The summary is still that of the year loaded before, so this looks for a figure that stayed
    // on screen after the year changed.
    EXPECT_EQ(text_of("inc-sum-passive").find(money(summary.passive_total)), std::string::npos)
        << "no figure of the year shown before";
    EXPECT_NE(text_of("inc-sum-passive").find("—"), std::string::npos);
    EXPECT_EQ(text_of("inc-coverage-title"), "passive income coverage");
    EXPECT_FALSE(shown("inc-coverage-caption")) << "no other reason is given for the missing coverage";
    click("inc-retry-year");
    EXPECT_TRUE(shown("inc-year-error")) << "the retry loads the year again, which fails again";
    EXPECT_FALSE(shown("inc-entry-row-e-rent"));
    EXPECT_TRUE(enabled("inc-add-entry-btn")) << "the rest of the page stays usable";
    click("inc-year-trigger");
    EXPECT_TRUE(shown("inc-year-opt-" + std::to_string(YEAR - 2))) << "the chosen year stays in the menu";
    // Back on the dashboard's own year, both the failed year's error and the menu must be gone,
    // and the lines of that year are shown again.
    click("inc-year-opt-" + std::to_string(YEAR));
    EXPECT_FALSE(shown("inc-year-menu"));
    EXPECT_FALSE(shown("inc-year-error"));
    EXPECT_TRUE(shown("inc-entry-row-e-salary"));
}

// The link opens the annual tax page on the year chosen here, whichever
// year the tax page showed before.
TEST_F(IncomePageTest, ReviewingTheAnnualTaxOpensTheTaxPageOnTheChosenYear) {
    // The link stands in the notes, here of a dividend announced each year.
    for (const std::int32_t year : {YEAR - 1, YEAR}) {
        // The amount is the text "pending" instead of a number. The store seals and returns it
        // like any other and does not look inside. The entries are added after the page has
        // loaded, so a reload is needed before their notes appear.
        store_.add("d-announced-" + std::to_string(year), "dividend", income::IncomeClassification::Passive,
                   Currency::EUR, first_of(year), "Fund", "pending");
    }
    reload();
    for (const std::int32_t year : {YEAR - 1, YEAR}) {
        SCOPED_TRACE(year);
        // Puts the tax page on a third year before each pass, so the year it shows afterwards can
        // come only from the link and not from an earlier pass.
        act([](NorvexView& v, NorvexView::Cx& cx) { v.tax_page->choose_year(v, YEAR - 3, cx); });
        visit(Page::Income);
        click("inc-year-trigger");
        click("inc-year-opt-" + std::to_string(year));
        click("inc-review-tax-link");
        EXPECT_EQ(view().page, Page::Tax);
        EXPECT_EQ(view().tax_page->tax_year, year);
    }
}

// The sample account on the stand-in server, as a newcomer meets it.
class SampleIncomeTest : public testing::SampleView {
protected:
    void SetUp() override {
        SampleView::SetUp();
        click("nav-income");
    }
    std::string money(std::optional<int128::i128> cents) {
        return format::money(view().preferences.locale, cents, view().display_currency);
    }
    income::ValuedIncomeSummary core_summary() {
        const dashboard::DashboardSnapshot& data = *view().dashboard;
        return income::summarize_valued_income(data.entries, view().display_currency, data.year, data.today,
                                               data.rate_history ? &*data.rate_history : nullptr);
    }
};

TEST_F(SampleIncomeTest, AnEntryInLeiRecordedTodayIsValued) {
    click("inc-add-entry-btn");
    EXPECT_EQ(text_of("inc-modal-date"), TODAY);
    type_into("inc-modal-source", "Harbour Books");
    type_into("inc-modal-amount", "640");
    click("inc-modal-curr-trigger");
    click("inc-modal-curr-RON");
    // Checked before saving, because an entry left in another currency could be valued without the
    // leu's rate, and the test would then pass without covering its case.
    ASSERT_EQ(view().income_page->income_form->draft->currency, Currency::RON);
    click("inc-modal-submit-btn");
    ASSERT_FALSE(view().income_page->income_form);

    const income::ValuedIncomeSummary summary = core_summary();
    ASSERT_TRUE(summary.total) << "today has a rate";
    ASSERT_TRUE(summary.active_total);
    EXPECT_NE(text_of("inc-sum-total").find(money(summary.total)), std::string::npos) << text_of("inc-sum-total");
    EXPECT_NE(text_of("inc-sum-active").find(money(summary.active_total)), std::string::npos);
    // The status line may be absent or may say something else. It just must not report a rate as
    // unavailable.
    EXPECT_FALSE(shown("inc-rate-status") &&
                 text_of("inc-rate-status").find("unavailable") != std::string::npos);
}

TEST_F(SampleIncomeTest, TheRatesRetryAsksTheServerAgain) {
    const std::string history = "/api/v1/market-data/exchange-rates/history/" + std::to_string(YEAR);
    // The failure is spent by the reload: the retry further down succeeds without the route being
    // restored.
    server_.fail_route("GET", history, 503);
    reload();
    // Without the history the total is absent, not a partial sum, and the page shows a dash for
    // it.
    ASSERT_FALSE(core_summary().total);
    ASSERT_TRUE(shown("inc-refresh-hist-rates")) << text_of("income-page");
    EXPECT_NE(text_of("inc-sum-total").find("—"), std::string::npos);
    // Counted after the failed load, so the click must add exactly one request for the history.
    const std::size_t asked = server_.count("GET", history);

    click("inc-refresh-hist-rates");
    EXPECT_EQ(server_.count("GET", history), asked + 1);
    const income::ValuedIncomeSummary summary = core_summary();
    ASSERT_TRUE(summary.total) << "the history came this time";
    EXPECT_NE(text_of("inc-sum-total").find(money(summary.total)), std::string::npos);
    EXPECT_FALSE(shown("inc-refresh-hist-rates"));
}

class IncomeYearLoadTest : public testing::UnlockedView {
protected:
    // No income store is installed here, and the income page is not opened. The view stays on the
    // page where unlocking left it, which the first refresh below relies on.
    IncomeYearLoadTest() : UnlockedView({.account = testing::account_with_data()}) {}

    IncomePage& page() { return *view().income_page; }
    std::size_t income_requests(std::int32_t year) {
        const std::string prefix = "/api/v1/income?year=" + std::to_string(year);
        std::size_t n = 0;
        for (const auto& r : server_.http().requests()) {
            const std::string_view target = r.target;
            // After the year the target must end or go on with "&". Requests with further
            // parameters are counted, but a longer number starting with the same digits is not.
            n += target.starts_with(prefix) && (target.size() == prefix.size() || target[prefix.size()] == '&');
        }
        return n;
    }
};

TEST_F(IncomeYearLoadTest, TheIncomePageLoadsAnotherYearOnItsOwnAndARefreshReloadsIt) {
    const std::int32_t year = view().dashboard->year;
    const std::size_t own_year_requests = income_requests(year);
    act([&](NorvexView& v, NorvexView::Cx& cx) { v.income_page->load_income_year(v, year, cx); });
    EXPECT_EQ(income_requests(year), own_year_requests) << "the dashboard carries its own year";
    EXPECT_FALSE(page().income_year_loading);
    EXPECT_FALSE(page().income_year_data);

    // Only the last of two years chosen in a row is stored.
    act([&](NorvexView& v, NorvexView::Cx& cx) {
        // Both loads start in the same callback, so the first is overtaken before its result can
        // be used. The year chosen and the year of the stored data are separate fields, and both
        // must name the second one.
        v.income_page->load_income_year(v, year - 1, cx);
        v.income_page->load_income_year(v, year - 2, cx);
    });
    EXPECT_EQ(page().income_year, year - 2);
    EXPECT_TRUE(page().income_year_data);
    EXPECT_EQ(page().income_data_year, year - 2);
    EXPECT_FALSE(page().income_year_loading);

    act([](NorvexView& v, NorvexView::Cx& cx) { v.refresh_data(cx); });
    EXPECT_EQ(income_requests(year - 2), 1u) << "away from the income page only the account reloads";
    // The page is set directly instead of by a click, so the rise from one request to two comes
    // from the refresh alone.
    view().page = Page::Income;
    act([](NorvexView& v, NorvexView::Cx& cx) { v.refresh_data(cx); });
    EXPECT_EQ(income_requests(year - 2), 2u);
    EXPECT_EQ(page().income_error, "");
}

TEST(IncomeYearMenu, ReachesFiftyYearsBackAndAlwaysTheChosenYear) {
    struct Case {
        std::int32_t earliest, chosen;
        std::size_t rows;
        std::int32_t last;
    };
    // With 2026 as the current year, 2023 to 2026 gives 4 rows. An earliest year of 1900 is cut at
    // 50 years back, which is 1976 and makes 51 rows. Choosing 1900 adds it below that limit as
    // row 52, and equal years leave a single row.
    const Case cases[] = {
        {2023, 2026, 4, 2023},
        {1900, 2026, 51, 1976},
        {1900, 1900, 52, 1900},
        {2026, 2026, 1, 2026},
    };
    for (const Case& c : cases) {
        const std::vector<std::int32_t> years = income_menu_years(2026, c.earliest, c.chosen);
        EXPECT_EQ(years.size(), c.rows) << c.earliest << " " << c.chosen;
        EXPECT_EQ(years.front(), 2026);
        EXPECT_EQ(years.back(), c.last);
    }
}

// A year of many lines builds only the rows near what is on screen.
class LongIncomeYearTest : public IncomePageTest {
protected:
    LongIncomeYearTest() {
        // This runs after the base constructor has made the store and before SetUp loads the page,
        // so the first load already has the 400 lines. Three-digit numbers keep the store's text
        // order equal to the numeric order, and the shared date leaves no order by date among
        // them.
        for (int i = 0; i < 400; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "n-%03d", i);
            store_.add(id, "freelance", income::IncomeClassification::Active, Currency::EUR, first_of(YEAR), "Client",
                       "10.00");
        }
    }
};

TEST_F(LongIncomeYearTest, BuildsOnlyTheRowsInView) {
    EXPECT_TRUE(shown("inc-entry-row-n-000"));
    EXPECT_FALSE(shown("inc-entry-row-n-399"));
    const std::optional<ui::Bounds> area = window().bounds_of("workspace-main-scroll-5");
    ASSERT_TRUE(area);
    // 100 steps of 400 px make 40000 px, room for 400 rows of up to 100 px each. The loop is meant
    // to run past the end, where the list has to stop at its last row.
    for (int i = 0; i < 100; ++i) window().scroll_wheel({{area->x + 300, area->y + 300}, {0, 400}, {}});
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_FALSE(shown("inc-entry-row-n-000"));
    EXPECT_TRUE(shown("inc-entry-row-n-399"));
    // The filter leaves one line while the view is scrolled far down. The old scroll position lies
    // beyond the shorter list, which must still show its row without another scroll.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.income_page->set_income_filter(v, IncomeEntryFilter::Passive, cx); });
    EXPECT_TRUE(shown("inc-entry-row-e-interest")) << "a shorter list shows its rows at once";
    EXPECT_FALSE(shown("inc-entry-row-n-399"));
}

class IncomeScreenshots : public IncomePageTest {
protected:
    // Options given here replace the base's default as a whole, so the account with its rates has
    // to be named again beside the fonts.
    IncomeScreenshots() : IncomePageTest({.account = income_account(), .real_fonts = true}) {}
};

TEST_F(IncomeScreenshots, PageAndDialog) {
    // The spending converted into another display currency, and a year
    // whose load failed.
    click("inc-currency-select");
    click("inc-currency-select-opt-USD");
    store_.fail_year(YEAR - 3);
    act([](NorvexView& v, NorvexView::Cx& cx) { v.income_page->choose_income_year(v, YEAR - 3, cx); });
    for (const auto& [locale, suffix] : {std::pair{Locale::En, "en"}, {Locale::Hu, "hu"}, {Locale::Ro, "ro"}}) {
        act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
        screenshot(std::string("income_page_year_failed_") + suffix);
    }
    // Returns to this year and to euros, so the pictures that follow show the page with its data
    // and not the failed year.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.income_page->choose_income_year(v, YEAR, cx);
        v.set_display_currency(Currency::EUR, cx);
    });

    for (Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
        const std::string suffix = locale == Locale::En ? "en" : locale == Locale::Hu ? "hu" : "ro";
        act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
        screenshot("income_page_" + suffix);
        click("inc-add-entry-btn");
        screenshot("income_dialog_new_" + suffix);
        // Each dialog is closed before the next button is clicked, as the three share one form on
        // the page.
        act([](NorvexView& v, NorvexView::Cx& cx) { v.income_page->dismiss_income_modal(v, cx); });
        click("inc-edit-entry-e-interest");
        screenshot("income_dialog_edit_" + suffix);
        act([](NorvexView& v, NorvexView::Cx& cx) { v.income_page->dismiss_income_modal(v, cx); });
        click("inc-edit-spending-btn");
        act([](NorvexView& v, NorvexView::Cx& cx) {
            // "1x" is not an amount, so the submit is refused and the picture shows the spending
            // dialog still open with its message.
            set_input_text(v.income_page->income_amount_input, "1x", cx.app());
        });
        click("inc-modal-submit-btn");
        screenshot("income_dialog_spending_" + suffix);
        act([](NorvexView& v, NorvexView::Cx& cx) { v.income_page->dismiss_income_modal(v, cx); });
    }
}

}  // namespace
}  // namespace norvex
