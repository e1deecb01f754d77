// The dashboard of the sample account against the stand-in server: the
// figures it shows as the core computes them on the same data, the typed
// what-if figures, the display-currency menu and the preferences file, the
// untouched default scenario following the currency, and the asset bar and
// legend drawn slice by slice from the figures.

#include <gtest/gtest.h>

#include <string>

#include "dashboard_fixture.h"
#include "pages/dashboard/dashboard_cards.h"
#include "settings/preferences.h"

namespace norvex {
namespace {

using format::Currency;
using testing::sample_saved_scenario;

// Adds nothing to the fixture; it gives the tests on the saved sample scenario a suite name of
// their own.
class DashboardSampleFigures : public testing::DashboardSampleTest {};

// Compares in two steps: the figures the page kept must equal a fresh computation, and each text
// on screen must equal the matching figure once formatted. A failure in the first step points to
// stale figures, one in the second to the drawing.
TEST_F(DashboardSampleFigures, ShowsNetWorthLevelCoverageRunwayAndEstimateAsTheCoreComputesThem) {
    ASSERT_EQ(view().display_currency, Currency::EUR) << "the sample's spending is in euros";
    const testing::FakeAccount held = server_.account();
    // Matching counts show that the whole account arrived, so the figures below are not computed
    // from a partial load.
    ASSERT_EQ(view().dashboard->assets.size(), held.assets.size()) << "the view holds what the server keeps";
    ASSERT_EQ(view().dashboard->debts.size(), held.debts.size());
    ASSERT_TRUE(view().dashboard->portfolio);
    EXPECT_EQ(view().dashboard->portfolio->portfolio.holdings.size(), held.portfolio.holdings.size());
    EXPECT_EQ(page().saved_doomsday, sample_saved_scenario("1450"));
    EXPECT_EQ(page().doomsday_revision, testing::SAMPLE_SCENARIO_REVISION);

    const dashboard::DashboardView fresh = fresh_figures();
    EXPECT_EQ(*page().dashboard_view, fresh) << "the kept figures are a fresh computation";
    const Locale en = Locale::En;
    ASSERT_TRUE(fresh.balances.net_worth);
    EXPECT_EQ(text_of("dash-net-worth"), format::money(en, fresh.balances.net_worth, Currency::EUR));
    EXPECT_EQ(text_of("dash-assets"), format::money(en, fresh.balances.assets_total, Currency::EUR));
    EXPECT_EQ(text_of("dash-debts"), format::money(en, fresh.balances.debts_total, Currency::EUR));
    ASSERT_TRUE(fresh.level);
    EXPECT_EQ(text_of("dash-level-text"), "Level " + std::to_string(*fresh.level) + " of 5");
    // The marker must stand on the step of the computed level, so the ladder and the "Level n of
    // 5" text cannot disagree.
    EXPECT_NE(text_of("dash-level-step-" + std::to_string(*fresh.level)).find(ui::no_break("you are here")),
              std::string::npos);
    ASSERT_TRUE(fresh.coverage);
    EXPECT_EQ(text_of("dash-coverage-text"), fresh.coverage->text);
    ASSERT_TRUE(fresh.portfolio_summary);
    // With a known total the text begins with a colon because it continues the link in front of
    // it; without one the summary's own text stands there alone.
    EXPECT_EQ(text_of("dash-portfolio-value"),
              fresh.portfolio_summary->net_total
                  ? ": " + format::money(en, fresh.portfolio_summary->net_total, Currency::EUR)
                  : fresh.portfolio_summary->text);
    // The colon follows the link directly, on the line of its last word.
    const ui::Size drawn = window().viewport();
    // Both a wide and a narrow window are tried, since the link's text may wrap differently in
    // each. The value has to start where the link ends and share its bottom edge, within one unit.
    for (ui::Size size : {ui::Size{1320, 880}, ui::Size{960, 640}}) {
        window().resize(size);
        window().draw();
        const ui::Bounds link = *window().bounds_of("portfolio-after-tax-link");
        const ui::Bounds value = *window().bounds_of("dash-portfolio-value");
        EXPECT_NEAR(value.x, link.right(), 1.0f) << size.width;
        EXPECT_NEAR(value.bottom(), link.bottom(), 1.0f) << size.width;
    }
    // Back to the first size, so that the clicks and texts below meet the layout the test started
    // with.
    window().resize(drawn);
    window().draw();
    // An empty allocation would let the loop below pass without checking a single slice.
    ASSERT_FALSE(fresh.allocation.empty());
    for (const inventory::AllocationGroup& group : fresh.allocation) {
        EXPECT_EQ(text_of("dash-allocation-value-" + group.label), format::money(en, group.amount, Currency::EUR));
    }
    EXPECT_EQ(text_of("rw-gap"), fresh.runway.gap_text);
    // The estimate is written in the scenario's own currency, which can differ from the display
    // currency used for the balances.
    EXPECT_EQ(text_of("dd-gap"), format::money(en, fresh.doomsday.gap, page().doomsday_draft.currency));
    for (const dashboard::DoomsdayTier& tier : fresh.doomsday_tiers) {
        EXPECT_EQ(text_of("dd-tier-duration-" + tier.key), tier.duration.label(en)) << tier.key;
    }
    // The note is expected exactly when the computation converted an amount, so this holds whether
    // or not the sample needs a rate.
    EXPECT_EQ(shown("fx-retry-top-note"), fresh.converted);
    EXPECT_EQ(shown("dash-pending-dividends"), view().dashboard_details.pending_dividends > 0);
    EXPECT_TRUE(shown("dash-footer"));

    // Typed figures change the kept figures, which stay a fresh computation.
    set_input_text(page().runway_passive_input, "2000", t_.app());
    set_input_text(page().doomsday_active_input, "100", t_.app());
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(*page().dashboard_view, fresh_figures());
    EXPECT_EQ(text_of("rw-gap"), page().dashboard_view->runway.gap_text);
    EXPECT_TRUE(shown("reset-runway-scenario"));
    click("reset-runway-scenario");
    // Resetting has to clear every override, not just the one typed above. The fresh figures are
    // taken from the page's draft as it now stands, so the active income typed into the scenario
    // counts on both sides of the comparison.
    EXPECT_EQ(page().runway_scenario, RunwayScenario{});
    EXPECT_EQ(*page().dashboard_view, fresh_figures());
}

TEST_F(DashboardSampleFigures, AFrameShowsTheKeptFiguresWithoutComputingThemAgain) {
    // The counter tells a redraw from a computation, which equal figures alone could not:
    // computing the same values again would look no different on screen.
    const std::uint64_t computed = page().figures_computed;
    for (int i = 0; i < 3; ++i) window().draw();
    bring_into_view("toggle-doomsday-assumptions");
    click("toggle-doomsday-assumptions");
    EXPECT_TRUE(shown("dd-assumption-0"));
    EXPECT_EQ(page().figures_computed, computed) << "frames and a toggle only show the figures";
    set_input_text(page().runway_spending_input, "100", t_.app());
    // Exactly one more is expected, so a keystroke that triggered two computations would fail as
    // well.
    EXPECT_EQ(page().figures_computed, computed + 1) << "a typed figure computes them once";
}

TEST_F(DashboardSampleFigures, TheDisplayCurrencyMenuMovesEveryFigureAndIsKeptInThePreferences) {
    EXPECT_FALSE(shown("dash-currency-select-menu")) << "closed: only the trigger";
    click("dash-currency-select");
    ASSERT_TRUE(shown("dash-currency-select-menu"));
    for (Currency currency : format::ALL_CURRENCIES) {
        const std::string row = "dash-currency-select-opt-" + std::string(format::currency_code(currency));
        EXPECT_EQ(text_of(row), format::currency_sign(currency)) << row;
        // Weight 500 marks the currency in use, here the euro; the other rows keep 400.
        EXPECT_EQ(ui::testing::find(window(), row).style().text.weight, currency == Currency::EUR ? 500 : 400) << row;
    }
    click("dash-currency-select");
    EXPECT_FALSE(shown("dash-currency-select-menu")) << "a second click closes it";
    click("dash-currency-select");
    // Just the button press is sent, without a release, so the menu has to close on the press
    // itself.
    ASSERT_TRUE(ui::testing::mouse_down(window(), "page-title-0"));
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_FALSE(view().open_popup) << "a press elsewhere closes it";

    const std::string euros = text_of("dash-net-worth");
    // Leaves an override typed in euros, so the switch below has something to drop. Kept as it is,
    // 99 euros would be read as 99 forints.
    set_input_text(page().runway_spending_input, "99", t_.app());
    click("dash-currency-select");
    click("dash-currency-select-opt-HUF");
    EXPECT_FALSE(view().open_popup);
    EXPECT_EQ(view().display_currency, Currency::HUF);
    // Loads the preferences anew instead of asking the view, which shows that the choice was
    // written out.
    EXPECT_EQ(Preferences::load().display_currency, Currency::HUF) << "the preferences file";
    EXPECT_EQ(text_of("dash-currency-select"), "HUF");
    EXPECT_EQ(page().runway_scenario, RunwayScenario{}) << "the overrides were typed in euros";
    EXPECT_EQ(page().doomsday_draft, sample_saved_scenario("1450")) << "a saved scenario keeps its currency";
    const dashboard::DashboardView fresh = fresh_figures();
    EXPECT_EQ(*page().dashboard_view, fresh);
    // Guards against a switch that changes the sign and the menu but leaves the old amount
    // standing.
    EXPECT_NE(text_of("dash-net-worth"), euros);
    EXPECT_EQ(text_of("dash-net-worth"), format::money(Locale::En, fresh.balances.net_worth, Currency::HUF));
    EXPECT_EQ(text_of("dash-assets"), format::money(Locale::En, fresh.balances.assets_total, Currency::HUF));
    EXPECT_EQ(text_of("rw-gap"), fresh.runway.gap_text);
    // Compares the beginning alone, so whatever the subtitle goes on to say does not matter here.
    EXPECT_EQ(text_of("dash-subtitle").substr(0, std::string("inventory values in HUF").size()),
              "inventory values in HUF");

    // A reload keeps it: the preferences hold one.
    reload();
    EXPECT_EQ(view().display_currency, Currency::HUF);
}

// What changes with the data, the language or a currency is computed on a
// worker: the figures shown stay until it is done (before the first, the
// loading card), and a result for a currency changed again meanwhile is not
// shown. The scenarios' amounts are laid on the kept part at once.
TEST_F(DashboardSampleFigures, ACurrencyChangeComputesOnAWorkerAndALateResultIsDropped) {
    const dashboard::DashboardView euros = *page().dashboard_view;
    const std::uint64_t before = page().figures_computed;
    // act_now returns with the worker's result still to come, which leaves time to look at the
    // page between the choice and its figures.
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(Currency::RON, cx); });
    EXPECT_EQ(*page().dashboard_view, euros) << "the figures shown stay while the new ones are computed";
    window().draw();
    EXPECT_TRUE(shown("runway-card"));
    // And with their own currency: never an amount in euros with the sign of lei.
    EXPECT_EQ(text_of("dash-net-worth"), format::money(Locale::En, euros.balances.net_worth, Currency::EUR));
    EXPECT_EQ(text_of("dash-assets"), format::money(Locale::En, euros.balances.assets_total, Currency::EUR));
    EXPECT_EQ(text_of("dash-subtitle").substr(0, std::string("inventory values in €").size()), "inventory values in €");
    // The second change comes while the figures in lei are still under way, so two results are due
    // and the one for the earlier currency must be thrown away.
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(Currency::USD, cx); });
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(*page().dashboard_view, fresh_figures()) << "in dollars: the result in lei came too late";
    // The count rises by one for two changes: the dollars were taken and the lei were not.
    EXPECT_EQ(page().figures_computed, before + 1) << "the figures in lei were never shown";
    EXPECT_EQ(text_of("dash-net-worth"),
              format::money(Locale::En, page().dashboard_view->balances.net_worth, Currency::USD));

    const std::uint64_t computed = page().figures_computed;
    set_input_text(page().runway_spending_input, "100", t_.app());
    EXPECT_EQ(page().figures_computed, computed + 1) << "a typed amount needs no worker";
    EXPECT_EQ(*page().dashboard_view, fresh_figures());

    // Clears the kept part along with the figures, as before the first computation. With nothing
    // to lay the scenarios' amounts on, the page has to wait for the worker, and the frame drawn
    // before it finishes shows the loading card.
    act_now([](NorvexView& v, NorvexView::Cx& cx) {
        v.dashboard_page->dashboard_view.reset();
        v.dashboard_page->dashboard_base.reset();
        v.dashboard_page->recompute_dashboard_view(v, cx);
        cx.notify();
    });
    window().draw();
    EXPECT_EQ(text_of("dash-loading"), "unlocking your dashboard…") << "no figures yet";
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_TRUE(shown("runway-card"));
    EXPECT_EQ(*page().dashboard_view, fresh_figures());
}

// The sample without a saved scenario: the draft is the default one.
class DashboardWithoutScenario : public testing::DashboardSampleTest {
protected:
    // The scenario is removed before unlock_sample() loads the account, so the page never sees
    // one. This override does not call the base SetUp, so it has to unlock the sample itself.
    void SetUp() override {
        server_.edit([](testing::FakeAccount& account) { account.doomsday_scenario = {}; });
        unlock_sample();
    }
};

TEST_F(DashboardWithoutScenario, AnUntouchedDefaultScenarioFollowsTheDisplayCurrency) {
    EXPECT_FALSE(page().saved_doomsday);
    // Sets the starting point: a default draft in euros, equal to the one computed for that
    // currency. Without it, the later match in lei would not prove that the draft moved.
    ASSERT_EQ(page().doomsday_draft, view().dashboard->default_doomsday_scenario(Currency::EUR));
    // The draft follows at once; its estimate keeps the euros it is in
    // until the one in lei is computed.
    const std::optional<int128::i128> euro_gap = page().dashboard_view->doomsday.gap;
    act_now([](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(Currency::RON, cx); });
    window().draw();
    // The draft is already in lei here, so writing the old gap with the draft's currency would put
    // the wrong sign on an amount in euros.
    EXPECT_EQ(text_of("dd-gap"), format::money(Locale::En, euro_gap, Currency::EUR));
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_EQ(page().doomsday_draft, view().dashboard->default_doomsday_scenario(Currency::RON));
    // The input has to be rewritten with the draft; otherwise the field would show the euro figure
    // beside the currency RON.
    EXPECT_EQ(page().doomsday_spending_input.read().text(), page().doomsday_draft.spending);
    EXPECT_EQ(text_of("doomsday-currency-select"), "RON");

    // One typed amount makes the draft the user's own. When the display then moves to dollars, the
    // draft stays in RON with its 10, as converting or replacing it would lose what was typed.
    set_input_text(page().doomsday_active_input, "10", t_.app());
    act([](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(Currency::USD, cx); });
    EXPECT_EQ(page().doomsday_draft.currency, Currency::RON) << "an edited draft stays";
    EXPECT_EQ(page().doomsday_draft.active, "10");
}

// What the user sees in a focused runway input after the figures were reset
// or their currency changed is what the gap is computed from.
TEST_F(DashboardSampleFigures, AResetOrACurrencySwitchRewritesTheFocusedRunwayInput) {
    // Each change is a plain function pointer, which the lambdas can become because they capture
    // nothing; whatever they need comes in through the view and its context.
    struct Case {
        const char* name;
        void (*change)(NorvexView&, NorvexView::Cx&);
    } cases[] = {
        {"reset", [](NorvexView& v, NorvexView::Cx& cx) { v.dashboard_page->reset_runway_scenario(v, cx); }},
        {"currency", [](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(Currency::HUF, cx); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases start in euros, so the switch to HUF is a real change and nothing left by the
        // previous case decides the result.
        act([](NorvexView& v, NorvexView::Cx& cx) { v.set_display_currency(Currency::EUR, cx); });
        retype("rw-spending", "12345678");
        // Focus is the point of this test: an input being typed in could easily be left out when
        // the others are rewritten. It is checked before the change and again after it, so the
        // rewrite may not take the focus away either.
        ASSERT_TRUE(window().is_focused(page().runway_spending_input.read().focus_handle()));
        ASSERT_EQ(page().runway_spending_input.read().text(), "12345678");
        act(c.change);
        ASSERT_TRUE(window().is_focused(page().runway_spending_input.read().focus_handle()));
        const dashboard::DashboardView fresh = fresh_figures();
        // The field must show the figure the computation really uses, spelled for the language. If
        // "12345678" stayed visible, the gap beside it would belong to a different amount.
        EXPECT_EQ(page().runway_spending_input.read().text(),
                  format::editable_decimal(fresh.runway.spending_text, view().preferences.locale));
        EXPECT_EQ(text_of("rw-gap"), fresh.runway.gap_text);
    }
}

// Typing the first digit of a scenario, or resetting it, changes the note
// above the fields but moves none of them.
TEST_F(DashboardSampleFigures, TheRunwayFieldsStayPutWhenTheScenarioStartsOrEnds) {
    for (const ui::Size size : {ui::Size{1320, 880}, ui::Size{960, 640}}) {
        window().resize(size);
        window().draw();
        bring_into_view("rw-spending");
        // Measured after scrolling the field into view. retype() asks for the same field again but
        // finds it on screen and does not scroll, so a different y can only come from the layout.
        const ui::Bounds before = *window().bounds_of("rw-spending-box");
        retype("rw-spending", "1");
        // Makes sure the scenario really started, since an unchanged position would prove nothing
        // if the note had not changed. The check after the reset does the same for its end.
        ASSERT_TRUE(page().dashboard_view->runway.modified);
        EXPECT_EQ(window().bounds_of("rw-spending-box")->y, before.y) << size.width;
        act([](NorvexView& v, NorvexView::Cx& cx) { v.dashboard_page->reset_runway_scenario(v, cx); });
        ASSERT_FALSE(page().dashboard_view->runway.modified);
        EXPECT_EQ(window().bounds_of("rw-spending-box")->y, before.y) << size.width;
    }
}

TEST_F(DashboardSampleFigures, TheAssetBarAndLegendDrawEachSliceFromItsFigures) {
    // Reads the page's figures at the time of each call, so the second call also covers the slice
    // added further down.
    const auto check_slices = [&](Locale locale) {
        for (const inventory::AllocationGroup& group : page().dashboard_view->allocation) {
            const auto segment = ui::testing::find(window(), "dash-asset-segment-" + group.label);
            // The width is given as a growth factor equal to the slice's amount, so the slices
            // share the bar in proportion to their values without any percentages being worked
            // out.
            EXPECT_FLOAT_EQ(segment.style().grow, dashboard_cards::segment_grow(group.amount)) << group.label;
            EXPECT_GE(segment.style().grow, 0.0f) << group.label;
            EXPECT_EQ(text_of("dash-allocation-share-" + group.label), dashboard_cards::share_text(locale, group.share))
                << group.label;
        }
    };
    check_slices(Locale::En);

    // A slice worth less than nothing, as a group of negative balances
    // would give: no width of its own, and its share signed once in front.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        // The slice is put straight into the kept figures, and notifying the page only redraws
        // them, so it is not computed away. Its amount of -2500 must give a growth of 0, and its
        // share of -5 tenths must read -0.5%.
        v.dashboard_page->dashboard_view->allocation.push_back({"negative", -2500, -5, "#5C9B73"});
        cx.notify();
    });
    EXPECT_FLOAT_EQ(ui::testing::find(window(), "dash-asset-segment-negative").style().grow, 0.0f);
    EXPECT_EQ(text_of("dash-allocation-share-negative"), "-0.5%");
    check_slices(Locale::En);
}

}  // namespace
}  // namespace norvex
