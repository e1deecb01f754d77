// The tax settings page end to end: the form built from the stored
// settings, a broker rule with a holding band saved and read back into the
// calculator, the validation the save runs, and every way a save can end.

#include <gtest/gtest.h>

#include <string>

#include "page_kit/navigation.h"
#include "pages/tax_settings/tax_settings_page.h"
#include "portfolio/ledger.h"
#include "support/answer_gate.h"
#include "support/view_harness.h"
#include "tax/calculator.h"
#include "tax/settings.h"
#include "tax_fixture.h"
#include "testing/ui_testing.h"

namespace norvex {
namespace {

// Drives the tax settings page through its buttons and fields against a fake server that counts
// the saves it gets. Setup unlocks the account and opens the page; a test then edits the form,
// saves, and compares the form, the settings loaded back and the tax computed from them. Rows are
// addressed by their numeric id, which is built into the element ids, so a test reads the id of a
// new row from the end of the list before it touches the row's fields.
class TaxSettingsPageTest : public testing::TaxViewTest {
protected:
    TaxSettingsPageTest() : TaxViewTest({.account = testing::tax_account()}) {}
    void SetUp() override {
        unlock();
        open_settings();
    }
    void open_settings() {
        act([](NorvexView& v, NorvexView::Cx& cx) {
            // The page shown before decides the label and target of the back button: coming from
            // the annual tax page it reads "annual tax". The page is therefore set first, then
            // left through show_page.
            v.page = Page::Tax;
            page_kit::show_page(v, Page::TaxSettings, cx);
        });
    }
    TaxSettingsForm& form() { return view().tax_settings_page->tax_settings; }
    // The menu row of a loaded broker or instrument: the brokers' menu lists
    // them in the loaded order, the instruments' after "all instruments".
    std::string broker_option(std::string_view id) {
        const auto& brokers = view().dashboard->portfolio->brokers;
        for (std::size_t i = 0; i < brokers.size(); ++i)
            if (brokers[i].id == id) return std::to_string(i);
        // No menu row carries this suffix, so an unknown broker cannot lead to a tap on some other
        // broker's row.
        return "none";
    }
    std::string instrument_option(std::string_view id) {
        const auto& instruments = view().dashboard->portfolio->portfolio.instruments;
        for (std::size_t i = 0; i < instruments.size(); ++i)
            if (instruments[i].id == id) return std::to_string(i + 1);
        return "none";
    }
    // A sale rule for the broker of sale t3, taxed per sale with a holding
    // band.
    void add_band_rule(std::string_view band) {
        tap("tax-add-rule-02");
        const std::string id = std::to_string(form().rules.back().id);
        tap("tax-rl-brk-" + id + "-trig");
        tap("tax-rl-brk-" + id + "-opt-" + broker_option("b1"));
        // The rule has to be in force on the date of sale t3, or tax_of_t3 would not be affected
        // by it.
        replace("tax-rl-from-" + id, "2024-07-01");
        tap("tax-rl-reg-" + id + "-trig");
        // Option 1 is taxation per sale; it is read back as Regime::PerSale after the save.
        tap("tax-rl-reg-" + id + "-opt-1");
        // Together the three values say: 10 % on a lot held within the band, 0 % on one held
        // longer. With a band of 365, a lot held for 400 days is taxed at 0 %.
        replace("tax-rl-rate-" + id, "10");
        replace("tax-rl-bd-" + id, band);
        replace("tax-rl-lr-" + id, "0");
    }
    // The tax the calculator gives sale t3 under the loaded settings.
    std::optional<int128::i128> tax_of_t3() {
        // The settings come from the loaded account data and not from the form, so an edit shows
        // up here once it has been saved and reloaded.
        const portfolio::ValuationInputs& data = *view().dashboard->portfolio;
        for (const portfolio::PortfolioHolding& holding : data.portfolio.holdings) {
            if (holding.id != "h1") continue;
            // The ledger is worked out again from the trades, because the sales are its result and
            // the holding lists plain trades.
            auto ledger = portfolio::holding_ledger(holding.trades, std::nullopt);
            for (const portfolio::SaleRecord& sale : ledger->sales) {
                if (sale.trade->id != "t3") continue;
                // The facts of the sale are taken from its stored snapshot, but the tax is
                // calculated anew, so the result follows the settings and not the amount recorded
                // earlier.
                tax::TaxEvent event = sale.trade->tax_snapshot->event;
                tax::TaxInputs inputs =
                    tax::tax_inputs(data.tax_settings, "", "b1", "IE", event.date, tax::TaxEventKind::Sale,
                                    event.currency, {}, "Lakeside Securities Zrt.", {});
                // The exchange rate is fixed by hand, so two calls can differ through the settings
                // alone.
                inputs.fx = "4.975";
                auto snapshot = tax::calculate_tax(event, inputs);
                // No result is kept apart from a tax of zero: the band test expects exactly 0
                // after its save and must not pass because the calculator gave up.
                if (!snapshot || !snapshot->calculated) return std::nullopt;
                return tax::parse_cents(*snapshot->calculated);
            }
        }
        return std::nullopt;
    }
    // Built after the base class, whose server it attaches to, and before SetUp runs, so it is in
    // place when unlocking starts to load data.
    testing::StoredTaxSettings stored_{server_};
};

TEST_F(TaxSettingsPageTest, TheFormOpensOnTheStoredPeriodsAndRules) {
    ASSERT_EQ(form().periods.size(), 2u);
    ASSERT_EQ(form().rules.size(), 1u);
    EXPECT_EQ(form().periods[0].id, 1u);
    EXPECT_EQ(form().rules[0].id, 3u);
    // Periods and rules share one numbering: the periods have 1 and 2, the rule has 3, so the next
    // row added gets 4 whichever list it joins.
    EXPECT_EQ(form().next_row_id, 4u);
    // Every start date shows the form it takes.
    EXPECT_EQ(form().periods[0].from_input.read().placeholder(), "YYYY-MM-DD");
    EXPECT_EQ(form().rules[0].from_input.read().placeholder(), "YYYY-MM-DD");
    EXPECT_FALSE(form().periods[0].expanded);
    EXPECT_TRUE(form().periods[1].expanded) << "the period in force opens";
    EXPECT_TRUE(shown("tax-per-current-2"));
    EXPECT_FALSE(shown("tax-per-current-1"));
    EXPECT_EQ(text_of("tax-set-back-btn"), "annual tax");
    EXPECT_EQ(text_of("tax-rules-empty-02"), "No sale rules yet. General tax settings apply where available.");
    EXPECT_EQ(text_of("tax-rule-count-03"), "1 tax rule");
    // The filter hides the sections of the other kinds but leaves the save button, since a save
    // covers the whole form.
    tap("tax-flt-sale rules");
    EXPECT_FALSE(shown("tax-section-01"));
    EXPECT_FALSE(shown("tax-section-03"));
    EXPECT_TRUE(shown("tax-save-settings-btn"));
    tap("tax-set-back-btn");
    EXPECT_EQ(view().page, Page::Tax);
}

TEST_F(TaxSettingsPageTest, ABandRuleIsSavedReadBackAndChangesTheTax) {
    // Taken before the rule exists, to prove that the zero found later comes from the rule.
    const std::optional<int128::i128> before = tax_of_t3();
    ASSERT_TRUE(before);
    EXPECT_GT(*before, 0) << "the residence's 10 % on the gain";
    // The sign and the leading zero are typed on purpose: the form accepts them, and the saved
    // band must still come back as plain "365".
    add_band_rule("+0365");
    const std::string id = std::to_string(form().rules.back().id);
    EXPECT_EQ(text_of("tax-rule-rate-" + id), "10% / 0%");
    EXPECT_EQ(text_of("tax-rule-method-" + id), "short / long holding");
    tap("tax-save-settings-btn");
    ASSERT_EQ(stored_.saves(), 1u) << form().error;
    EXPECT_EQ(text_of("taxset-notice"), "Tax settings saved.");
    EXPECT_FALSE(form().saving);

    // The reload brought the stored settings back, the band in the digits
    // the calculator reads.
    const tax::TaxSettings& loaded = view().dashboard->portfolio->tax_settings;
    // The stored rule stays first and the new one follows it, so index 1 is the rule added here.
    ASSERT_EQ(loaded.rules.size(), 2u);
    EXPECT_EQ(loaded.rules[1].policy.band_days, "365");
    EXPECT_EQ(loaded.rules[1].policy.regime, tax::Regime::PerSale);
    EXPECT_EQ(loaded.rules[1].from, "2024-07-01");
    // Neither the entity nor the residence was typed: choosing the broker fills in its entity, and
    // the page supplies the residence.
    EXPECT_EQ(loaded.rules[1].entity, "Lakeside Securities Zrt.");
    EXPECT_EQ(loaded.rules[1].residence, "RO");
    EXPECT_EQ(loaded.rules[1].policy.rate, "10");
    EXPECT_EQ(loaded.rules[1].policy.long_rate, "0");
    const std::optional<int128::i128> after = tax_of_t3();
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, 0) << "the lots were held over 365 days: the long rate applies";

    open_settings();
    ASSERT_EQ(form().rules.size(), 2u);
    const std::string reopened = std::to_string(form().rules[1].id);
    EXPECT_EQ(text_of("tax-rule-rate-" + reopened), "10% / 0%");
    // The form remembers the encrypted settings it was built from. After a save and a reopening
    // these have to be the account's current ones, not those from before the save.
    EXPECT_EQ(form().previous_settings, view().account->tax_settings_encrypted);
}

TEST_F(TaxSettingsPageTest, AnInvalidFormIsNotSentAndOpensEveryCard) {
    struct Case {
        const char* band;
        const char* rate;
        const char* message;
    };
    // Each case has one wrong value beside a valid one, so the message can come from one check:
    // 1.5 is no whole number, 0 is no holding time, and 150 is above 100.
    const Case cases[] = {{"1.5", "10", "Enter a valid number of holding days."},
                          {"0", "10", "Enter a valid number of holding days."},
                          {"365", "150", "Tax percentages must be between 0 and 100."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.band);
        open_settings();
        add_band_rule(c.band);
        // Replaces the valid 10 that add_band_rule has typed.
        replace("tax-rl-rate-" + std::to_string(form().rules.back().id), c.rate);
        tap("tax-save-settings-btn");
        // The count stays at zero because the form is checked before anything is sent.
        EXPECT_EQ(stored_.saves(), 0u);
        EXPECT_EQ(text_of("taxset-error"), c.message);
        // The first period starts folded. A failed check unfolds the cards so that the faulty
        // field is in sight wherever it stands.
        for (const ResidencePeriodRow& row : form().periods) EXPECT_TRUE(row.expanded);
        for (const TaxRuleRow& row : form().rules) EXPECT_TRUE(row.expanded);
        EXPECT_TRUE(enabled("tax-save-settings-btn"));
    }
    // The field typed into belongs to a period, while the last message was about a rule: an edit
    // anywhere in the form takes the message away.
    replace("tax-per-sr-1", "12");
    EXPECT_FALSE(shown("taxset-error")) << "typing clears the message";
}

TEST_F(TaxSettingsPageTest, ARefusedSaveKeepsEveryTypedValue) {
    struct Case {
        int status;
        std::string expected;
    };
    // Both answers carry the same body. The 409 shows the server's own words, while the 503 shows
    // a fixed text and ignores the body.
    const Case cases[] = {{409, "The tax settings changed elsewhere."},
                          {503, "The service is unavailable. Please try again."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        stored_.refuse_with(testing::json_response(c.status, R"({"message":"The tax settings changed elsewhere."})"));
        replace("tax-per-sr-2", "12.5");
        tap("tax-save-settings-btn");
        EXPECT_EQ(text_of("taxset-error"), c.expected);
        EXPECT_FALSE(form().saving);
        EXPECT_EQ(form().periods[1].sale_rate_input.read().text(), "12.5");
        EXPECT_TRUE(enabled("tax-save-settings-btn"));
        // A save that fails for these reasons must not end the session; the 401 below is the
        // answer that does.
        EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
    }
    stored_.refuse_with(testing::json_response(401, R"({"message":"Unauthenticated."})"));
    tap("tax-save-settings-btn");
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut) << "a refused session signs out";
}

TEST_F(TaxSettingsPageTest, RowsRemovedDuringASaveStayRemovedAndTheOthersKeepTheirIds) {
    // This rule gets id 4, next to the stored rule with id 3.
    add_band_rule("30");
    testing::AnswerGate gate;
    // Despite the method's name the answer set here is a success. It is held back until the gate
    // opens, which leaves time to act while the save is under way.
    stored_.refuse_with(testing::json_response(200, "{}"));
    stored_.hold_saves(gate.waiter());
    // The save cannot finish while its answer is held, so the steps up to the release use act_now,
    // and waiting for idle comes after it.
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.tax_settings_page->save_tax_settings(v, cx); });
    t_.draw_pending();
    ASSERT_TRUE(form().saving);
    EXPECT_FALSE(enabled("tax-save-settings-btn"));
    EXPECT_EQ(text_of("tax-save-settings-btn"), "saving…");
    // Rule 3 was still in the form when the save started. Its answer must not bring the row back.
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.tax_settings_page->remove_tax_rule(v, 3, cx); });
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.tax_settings_page->save_tax_settings(v, cx); });
    gate.release();
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_EQ(stored_.saves(), 1u) << "a second click while saving sends nothing; " << form().error;
    EXPECT_FALSE(form().saving);
    ASSERT_EQ(form().rules.size(), 1u);
    // The remaining row keeps id 4 although it is now first in the list: ids are not derived from
    // positions.
    EXPECT_EQ(form().rules[0].id, 4u);
    EXPECT_TRUE(shown("tax-rule-sum-4"));
    EXPECT_EQ(text_of("taxset-notice"), "Tax settings saved.");
}

TEST_F(TaxSettingsPageTest, ChoicesEditOnlyTheirRowAndClearTheNotice) {
    tap("tax-add-rule-02");
    const std::string id = std::to_string(form().rules.back().id);
    EXPECT_EQ(text_of("tax-rl-wh-" + id + "-trig"), "needs confirmation");
    // The credit menu has no meaning until a withholding choice calls for it. Option 3 does, and
    // brings up the rate field along with it.
    EXPECT_FALSE(shown("tax-rl-cr-" + id + "-trig"));
    tap("tax-rl-wh-" + id + "-trig");
    tap("tax-rl-wh-" + id + "-opt-3");
    EXPECT_TRUE(shown("tax-rl-whr-" + id));
    EXPECT_EQ(text_of("tax-rl-cr-" + id + "-trig"), "needs confirmation");
    tap("tax-rl-inst-" + id + "-trig");
    tap("tax-rl-inst-" + id + "-opt-" + instrument_option("i1"));
    EXPECT_EQ(form().rules.back().instrument_id, "i1");
    tap("tax-rl-at-" + id + "-trig");
    tap("tax-rl-at-" + id + "-opt-2");
    EXPECT_EQ(form().rules.back().asset_type, "share");
    EXPECT_TRUE(form().rules.back().instrument_id.empty()) << "an asset type clears the instrument";
    tap("tax-rl-brk-" + id + "-trig");
    tap("tax-rl-brk-" + id + "-opt-" + broker_option("b2"));
    EXPECT_EQ(form().rules.back().broker_id, "b2");
    EXPECT_EQ(form().rules.back().entity_input.read().text(), "Carpathia Invest SA");
    EXPECT_EQ(form().rules[0].broker_id, "b1") << "the other rule keeps its broker";
    // Going back to the first broker shows that the entity is replaced at each change, not just
    // filled in when the field is empty.
    tap("tax-rl-brk-" + id + "-trig");
    tap("tax-rl-brk-" + id + "-opt-" + broker_option("b1"));
    EXPECT_EQ(form().rules.back().entity_input.read().text(), "Lakeside Securities Zrt.");
    // The view has a single value naming the open menu, so opening the rule's source menu closes
    // the period's menu even though they belong to different rows.
    tap("tax-per-c-2-trig");
    tap("tax-rl-src-" + id + "-trig");
    EXPECT_EQ(view().open_popup,
              OpenPopup::of(OpenPopup::TaxSettingsRow, 4, static_cast<std::uint32_t>(form().rules.back().id)))
        << "one drop-down at a time";
}

TEST_F(TaxSettingsPageTest, ARuleCopiedFromASaleOpensWithItsScopeAndPolicy) {
    std::optional<tax::TaxSnapshot> snapshot;
    for (const portfolio::PortfolioHolding& holding : view().dashboard->portfolio->portfolio.holdings) {
        for (const portfolio::Trade& trade : holding.trades) {
            // The snapshot is copied out, so it does not depend on the account data staying loaded
            // during the calls below.
            if (trade.id == "t2" && trade.tax_snapshot) snapshot = *trade.tax_snapshot;
        }
    }
    ASSERT_TRUE(snapshot);
    // From the holding's activity, on the investments page.
    act([&](NorvexView& v, NorvexView::Cx& cx) {
        // The starting page matters for the back button: from the investments page it reads
        // "settings", not "annual tax".
        page_kit::show_page(v, Page::Portfolio, cx);
        v.tax_settings_page->copy_rule_from_transaction(v, "h1", *snapshot, cx);
    });
    EXPECT_EQ(view().page, Page::TaxSettings);
    EXPECT_EQ(form().filter, 2);
    ASSERT_EQ(form().rules.size(), 2u);
    const TaxRuleRow& copied = form().rules.back();
    EXPECT_TRUE(copied.expanded);
    EXPECT_EQ(copied.broker_id, "b1");
    // The residence is that of the transaction, HU, and not the RO that a rule added by hand
    // receives in the band test.
    EXPECT_EQ(copied.residence, "HU");
    EXPECT_EQ(copied.source, "IE");
    EXPECT_EQ(copied.from_input.read().text(), "2024-03-15");
    EXPECT_EQ(copied.rate_input.read().text(), "15");
    EXPECT_EQ(text_of("taxset-notice"),
              "Broker rule copied from the transaction. Review it and save tax settings to apply it.");
    EXPECT_EQ(text_of("tax-set-back-btn"), "settings");
    // The holding is looked up by its id. When it is not found nothing is added, so the count
    // stays at two.
    act([&](NorvexView& v, NorvexView::Cx& cx) {
        v.tax_settings_page->copy_rule_from_transaction(v, "gone", *snapshot, cx);
    });
    EXPECT_EQ(form().rules.size(), 2u) << "an unknown holding changes nothing";
}

testing::FakeAccount damaged_settings_account() {
    testing::FakeAccount account = testing::tax_account();
    // The text is properly sealed with the account's own keys but for a different place, so it
    // fails to open where the tax settings are expected.
    account.tax_settings_encrypted = testing::seal(account, "settings/elsewhere", "{}");
    return account;
}

class TaxSettingsLoadError : public testing::TaxViewTest {
protected:
    // The account has to be damaged before the view loads it, hence a fixture of its own.
    TaxSettingsLoadError() : TaxViewTest({.account = damaged_settings_account()}) {}
};

TEST_F(TaxSettingsLoadError, StoredSettingsThatDoNotOpenAreShownAndNeverOverwritten) {
    unlock();
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.page = Page::Settings;
        page_kit::show_page(v, Page::TaxSettings, cx);
    });
    EXPECT_EQ(text_of("tax-set-load-error"), "Could not decrypt tax settings.");
    EXPECT_EQ(text_of("tax-set-back-btn"), "settings");
    EXPECT_FALSE(shown("tax-save-settings-btn")) << "no footer";
    // With no footer there is no button to tap, so the method is called directly: it has to refuse
    // by itself, or settings that could not be read would be replaced by an empty form.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.tax_settings_page->save_tax_settings(v, cx); });
    // This fixture has no counter of saves, so the raw requests are searched for a PUT.
    for (const auto& request : server_.http().requests()) EXPECT_NE(request.method, "PUT");
}

}  // namespace
}  // namespace norvex
