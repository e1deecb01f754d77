// The holding, dividend and groups dialogs end to end against the stand-in:
// a holding added in a group, refused as a duplicate and deleted after its
// ticker is typed; a dividend with withholding and its statement checks;
// groups renamed, reordered and deleted with their holdings kept; and the
// groups dialog against the stand-in server's own group routes: a group
// created, renamed and deleted as the server keeps it, and a change refused
// with 409 until the groups are reloaded.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialogs/dividend_dialog.h"
#include "dialogs/dividend_preview.h"
#include "dialogs/groups_dialog.h"
#include "dialogs/holding_dialog.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/portfolio_modals.h"
#include "dialogs/trade_dialog.h"
#include "dialogs/trade_preview.h"
#include "forms/options.h"
#include "page_kit/modal_frame.h"
#include "pages/portfolio/portfolio_page.h"
#include "portfolio_dialogs_fixture.h"
#include "settings/i18n.h"
#include "settings/preferences.h"

namespace norvex {
namespace {

namespace pm = portfolio_modals;

class PortfolioDialogsTest : public testing::UnlockedView {
protected:
    PortfolioDialogsTest() : UnlockedView({.account = testing::dialogs_account()}) {}
    void SetUp() override {
        UnlockedView::SetUp();
        stand_in_ = std::make_unique<testing::PortfolioStandIn>(server_.http(), server_.account());
    }
    PortfolioDialogs& dialogs() { return *view().portfolio_dialogs; }
    // Goes through `dashboard->portfolio` without a check, so it may be called only while a
    // portfolio is loaded. After a failed reload that pointer can be empty, as the last test of
    // the groups shows.
    const portfolio::Portfolio& loaded() { return view().dashboard->portfolio->portfolio; }
    // Searches the loaded holdings by id and gives null when there is none, which is how the tests
    // check a deletion. The pointer leads into the loaded vector, so look the holding up again
    // after a step that changes the portfolio instead of keeping it.
    const portfolio::PortfolioHolding* holding(std::string_view id) {
        for (const portfolio::PortfolioHolding& h : loaded().holdings) {
            if (h.id == id) return &h;
        }
        return nullptr;
    }
    // Puts the text into the input directly, with no click and no keystroke, so the focus stays
    // where it was. Tests that are about focus or about replacing selected text use `type_into` or
    // `ui::testing::type` instead.
    void set(const NorvexView::Input& input, std::string_view text) {
        act([&](NorvexView&, NorvexView::Cx& cx) { set_input_text(input, text, cx.app()); });
    }
    // A row of one of the holding dialog's menus, as its listener applies it.
    void choose(pm::ModalSelect key, std::string value) {
        act([&](NorvexView& v, NorvexView::Cx& cx) {
            choose_holding_option(v, static_cast<std::uint32_t>(key), value, cx);
        });
    }

    std::unique_ptr<testing::PortfolioStandIn> stand_in_;
};

// The first half adds a listing that is new to the account and checks where it lands. The second
// half opens a fresh form and types a listing the account already has, so the refusal comes from
// the form itself, before anything is sent.
TEST_F(PortfolioDialogsTest, AddsAHoldingInAGroupThenRefusesTheSameListingTwice) {
    act([](NorvexView& v, NorvexView::Cx& cx) { open_holding_modal(v, std::nullopt, cx); });
    ASSERT_TRUE(dialogs().holding_form);
    EXPECT_EQ(text_of("holding-modal-title"), "add holding");
    EXPECT_EQ(dialogs().holding_form->broker_id, "b1") << "the only broker account is chosen";
    // Copied out of the form, because the form is gone once the save succeeds and the id is still
    // needed to find the new holding.
    const std::string id = dialogs().holding_form->holding_id;
    stand_in_->accept_holding(id);
    set(dialogs().holding_form->ticker_input, " iwda ");
    set(dialogs().holding_form->exchange_input, "aex");
    set(dialogs().holding_form->name_input, "MSCI World");
    choose(pm::ModalSelect::HoldingGroup, "g2");
    EXPECT_EQ(dialogs().holding_form->group_id, "g2");
    choose(pm::ModalSelect::HoldingIssuer, "IE");
    EXPECT_EQ(dialogs().holding_form->issuer_country, "IE");
    click("hold-submit-save");
    EXPECT_FALSE(dialogs().holding_form);
    EXPECT_EQ(view().notice, "Holding added. Record a buy to enter your units and cost.");
    // The page selects the new holding by the id the form had, so the user can go on to record the
    // buy the notice asks for.
    EXPECT_EQ(view().portfolio_page->selected_holding, id);
    const portfolio::PortfolioHolding* added = holding(id);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->group_id, "g2");
    EXPECT_EQ(added->broker_id, "b1");

    act([](NorvexView& v, NorvexView::Cx& cx) { open_holding_modal(v, std::nullopt, cx); });
    set(dialogs().holding_form->ticker_input, "vwce");
    set(dialogs().holding_form->exchange_input, " xetr");
    // The form holds "vwce" and " xetr" here, so the comparison with the stored VWCE on XETR has
    // to ignore case and surrounding spaces. With an exact comparison the same listing could be
    // added twice.
    EXPECT_TRUE(shown("hold-duplicate")) << "b1 already holds VWCE on XETR in euros";
    EXPECT_FALSE(enabled("hold-submit-save"));
    // Changes the currency and nothing else. The hint must go away, which shows that the currency
    // is part of what makes two listings the same, next to broker, ticker and exchange.
    choose(pm::ModalSelect::HoldingCurrency, "USD");
    EXPECT_FALSE(shown("hold-duplicate")) << "the same ticker in dollars is another listing";
}

// A dialog opened in one language and read in another (the language of
// another running copy arrives, or a screen is shown in each language)
// shows every placeholder in the language now chosen, in each of its states.
TEST_F(PortfolioDialogsTest, AnOpenDialogsPlaceholdersFollowTheLanguage) {
    using Field = std::pair<std::function<const NorvexView::Input&(PortfolioDialogs&)>, std::string_view>;
    // One dialog with the way to open it, the way to close it and the inputs to look at. The
    // inputs are functions and not references, because a form exists only between `open` and
    // `close`; each call looks the input up in the form that is open at that moment.
    struct Case {
        const char* dialog;
        std::function<void(NorvexView&, NorvexView::Cx&)> open;
        std::function<void(NorvexView&, NorvexView::Cx&)> close;
        std::vector<Field> fields;
    };
    const Case cases[] = {
        {"holding",
         [](NorvexView& v, NorvexView::Cx& cx) { open_holding_modal(v, std::nullopt, cx); },
         [](NorvexView& v, NorvexView::Cx& cx) { close_holding_modal(v, true, cx); },
         {{[](PortfolioDialogs& d) -> const NorvexView::Input& { return d.holding_form->ticker_input; }, "e.g. VWCE"},
          {[](PortfolioDialogs& d) -> const NorvexView::Input& { return d.holding_form->name_input; },
           "e.g. Vanguard FTSE All-World"},
          {[](PortfolioDialogs& d) -> const NorvexView::Input& { return d.holding_form->isin_input; }, "optional"}}},
        {"trade",
         [](NorvexView& v, NorvexView::Cx& cx) { open_trade_modal(v, std::nullopt, std::nullopt, cx); },
         [](NorvexView& v, NorvexView::Cx& cx) { close_trade_modal(v, true, cx); },
         {{[](PortfolioDialogs& d) -> const NorvexView::Input& { return d.trade_form->settled_input; }, "optional"},
          {[](PortfolioDialogs& d) -> const NorvexView::Input& { return d.trade_form->price_input; }, "0.00"}}},
        {"dividend",
         [](NorvexView& v, NorvexView::Cx& cx) { open_dividend_modal(v, "h2", std::nullopt, cx); },
         [](NorvexView& v, NorvexView::Cx& cx) { close_dividend_modal(v, true, cx); },
         {{[](PortfolioDialogs& d) -> const NorvexView::Input& { return d.dividend_form->gross_input; }, "0.00"},
          {[](PortfolioDialogs& d) -> const NorvexView::Input& { return d.dividend_form->tax.withholding_rate_input; },
           "optional"}}},
        {"groups",
         [](NorvexView& v, NorvexView::Cx& cx) { open_groups_modal(v, cx); },
         [](NorvexView& v, NorvexView::Cx& cx) { close_groups_modal(v, cx); },
         {{[](PortfolioDialogs& d) -> const NorvexView::Input& { return d.groups_editor->name_input; },
           "e.g. long-term ETFs"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        // Every dialog is opened in English, whatever the case before left behind. The loop below
        // then switches to Hungarian, to Romanian and back to English while the dialog stays open,
        // so a placeholder fixed at opening would fail at the first switch.
        act([](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(Locale::En, cx); });
        act(c.open);
        ASSERT_TRUE(dialogs().has_open_dialog());
        for (Locale locale : {Locale::Hu, Locale::Ro, Locale::En}) {
            act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });
            for (const auto& [input, key] : c.fields) {
                // The English text serves as the key of the translation, so the expected
                // placeholder is looked up the same way for each language instead of being written
                // out three times.
                EXPECT_EQ(input(dialogs()).read().placeholder(), i18n::tr(locale, key))
                    << key << " in " << static_cast<int>(locale);
            }
        }
        // The weak handle has to be taken while the form is still open, since the accessor reads
        // through the form. It does not keep the input alive, so `alive()` tells after the close
        // whether anything else still holds it.
        const ui::WeakEntity<ui::TextInput> first = c.fields.front().first(dialogs()).downgrade();
        act(c.close);
        EXPECT_FALSE(first.alive()) << "a closed dialog's inputs go with it";
    }
}

// Holding h1 has two purchases and no sales, so its deletion would take records with it. The test
// goes from the edit form to the deletion step of the same dialog and follows the delete button
// from disabled to enabled.
TEST_F(PortfolioDialogsTest, DeletingAHoldingWithRecordsNeedsItsTickerTyped) {
    act([&](NorvexView& v, NorvexView::Cx& cx) { open_holding_modal(v, *holding("h1"), cx); });
    EXPECT_EQ(text_of("holding-modal-title"), "edit holding details");
    click("hold-delete-trigger");
    EXPECT_EQ(text_of("holding-modal-title"), "Permanently delete VWCE?");
    // The two counts are looked for separately within the text, so the wording around them may
    // change without breaking the test.
    EXPECT_NE(text_of("hold-delete-records").find("2 purchases"), std::string::npos);
    EXPECT_NE(text_of("hold-delete-records").find("0 sales"), std::string::npos);
    EXPECT_FALSE(enabled("hold-submit-delete"));
    set(dialogs().holding_form->delete_confirm_input, "vwce");
    EXPECT_FALSE(enabled("hold-submit-delete")) << "case matters";
    set(dialogs().holding_form->delete_confirm_input, " VWCE ");
    // Spaces around the ticker are ignored although case is not: " VWCE " is accepted where "vwce"
    // was refused just before.
    EXPECT_TRUE(enabled("hold-submit-delete"));
    stand_in_->accept_holding("h1");
    click("hold-submit-delete");
    EXPECT_FALSE(dialogs().holding_form);
    EXPECT_EQ(view().notice, "Holding deleted.");
    // Looked up anew after the deletion. That h2 is still found shows that one holding was removed
    // and the rest of the portfolio kept.
    EXPECT_FALSE(holding("h1"));
    EXPECT_TRUE(holding("h2"));
}

// Follows one dividend from the form to the year's income: 100 gross at 15% gives 15.00 withheld
// and 85.00 credited, and the saved record and the report entry are then checked against those
// figures.
TEST_F(PortfolioDialogsTest, RecordsADividendWithWithholding) {
    act([](NorvexView& v, NorvexView::Cx& cx) { open_dividend_modal(v, "h1", std::nullopt, cx); });
    ASSERT_TRUE(dialogs().dividend_form);
    EXPECT_EQ(text_of("dividend-modal-title"), "record a dividend");
    // This reference is good only while the dialog is open. A successful save drops the form, so
    // the checks after the click go through `dialogs()` or the loaded holding.
    DividendForm& form = *dialogs().dividend_form;
    stand_in_->accept_dividend(form.dividend_id);
    set(form.gross_input, "100");
    act([](NorvexView& v, NorvexView::Cx& cx) {
        edit_dividend_tax(
            v, [](tax::TaxInputs& in) { in.policy.withholding = "domestic"; }, cx);
    });
    set(form.tax.withholding_rate_input, "15");
    set(form.tax.fx_input, "1");
    // Neither amount was typed. Both were worked out from gross and rate and written into their
    // fields: 15% of 100 is 15.00, and 100 less 15.00 is 85.00.
    EXPECT_EQ(form.withheld_input.read().text(), "15.00");
    EXPECT_EQ(form.credited_input.read().text(), "85.00");
    // Taken before the save, while the form still exists, and kept as a value. It gives the
    // figures to compare with the screen now and with the saved dividend later.
    const std::optional<pm::DividendPreview> preview =
        pm::dividend_preview(*view().dashboard->portfolio, form, view().preferences.locale);
    ASSERT_TRUE(preview && preview->calculation) << preview->error;
    // The review items are joined just for the failure message below, so that a calculation
    // without an income says what it was waiting for.
    std::string review;
    for (const std::string& item : preview->calculation->review) review += item + "; ";
    ASSERT_TRUE(preview->calculation->income) << "a complete calculation counts as income: " << review;
    // The label and the amount are expected with nothing between them, as `text_of` joins the
    // texts of the element without a separator.
    EXPECT_EQ(text_of("tx-tax-due"),
              "tax still due" +
                  pm::signed_money(view().preferences.locale, format::Currency::EUR, preview->calculation->due));
    click("div-submit-save");
    ASSERT_FALSE(dialogs().dividend_form) << dialogs().dividend_form->error;
    EXPECT_EQ(view().notice, "Dividend updated.");
    ASSERT_EQ(holding("h1")->dividends.size(), 1u);
    const portfolio::Dividend& saved = holding("h1")->dividends.front();
    EXPECT_EQ(saved.gross, "100");
    EXPECT_EQ(saved.withheld, "15.00");
    // The cents are those of the credited amount, 85.00, and not of the gross 100.
    EXPECT_EQ(saved.amount_cents, 8500);
    ASSERT_TRUE(saved.tax_snapshot);
    // The income was asserted to be there before the save, so this compares the saved cents with
    // the same calculation the user saw in the preview.
    EXPECT_EQ(saved.income_cents, tax::parse_cents(preview->calculation->income.value_or("")));
    // A dividend is income of its year.
    const auto& entries = view().dashboard->entries;
    // The entries are searched by holding and not by position, so entries of other holdings do not
    // matter here.
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const income::ReportEntry& e) {
        return e.holding_id == std::optional<std::string>("h1");
    });
    ASSERT_NE(entry, entries.end());
    EXPECT_EQ(entry->type, "dividend");
    EXPECT_EQ(entry->classification, income::IncomeClassification::Passive);
}

// The credited amount follows the other amounts until the user types one;
// the first keystroke in the filled field replaces its text, however the
// user came into it, and from then on the field is the user's.
TEST_F(PortfolioDialogsTest, TypingIntoTheFilledCreditedAmountReplacesItAndKeepsIt) {
    // Runs the same steps twice, since entering by Tab and entering by click reach the field in
    // different ways and both must leave its text ready to be replaced.
    for (const bool by_tab : {false, true}) {
        SCOPED_TRACE(by_tab ? "Tab" : "click");
        act([](NorvexView& v, NorvexView::Cx& cx) {
            open_dividend_modal(v, "h1", std::nullopt, cx);
            edit_dividend_tax(
                v, [](tax::TaxInputs& in) { in.policy.withholding = "domestic"; }, cx);
        });
        DividendForm& form = *dialogs().dividend_form;
        set(form.tax.withholding_rate_input, "20");
        type_into("div-gross-input", "50");
        // Computes the preview from the form again at each call. It gives the derived amount while
        // nothing has been typed, and the typed one afterwards, which is why it is expected to
        // return 38.50 at the end of the round.
        auto derived = [&] {
            const auto p = pm::dividend_preview(*view().dashboard->portfolio, form, view().preferences.locale);
            return p ? p->credited : std::string("no preview");
        };
        // 20% of 50 is 10.00, which leaves 40.00. The field must show the same amount as the
        // preview before the user comes into it.
        ASSERT_EQ(derived(), "40.00");
        ASSERT_EQ(form.credited_input.read().text(), derived());

        if (by_tab) {
            // The fees field stands just before the credited one in the tab order, so one Tab from
            // it lands in the field under test. The assertion on the focused element below guards
            // this, should the order of the fields change.
            click("div-fees-input");
            ui::testing::press(window(), ui::Key::Tab);
        } else {
            click("div-credited-input");
        }
        ASSERT_EQ(window().focused_element(), "div-credited-input");
        // A change elsewhere while the field has the focus leaves it alone.
        set(form.tax.withholding_rate_input, "25");
        // At 25% the derived amount would be 37.50. Writing it now would change the text under the
        // user's cursor, so the field keeps 40.00 for as long as it has the focus.
        EXPECT_EQ(form.credited_input.read().text(), "40.00");
        // Typed with no selecting or erasing first. If coming into the field did not make its text
        // replaceable, the digits would be added to 40.00.
        ui::testing::type(window(), "38.50");
        ASSERT_TRUE(t_.run_until_idle());
        EXPECT_EQ(form.credited_input.read().text(), "38.50");

        type_into("div-fees-input", "1");
        // A derived amount would now be 50 less 12.50 less the fee of 1, so 36.50. The typed 38.50
        // stays, because the typed amount takes precedence over the derivation.
        EXPECT_EQ(form.credited_input.read().text(), "38.50") << "typed elsewhere after it was edited";
        EXPECT_EQ(derived(), "38.50");
        act([](NorvexView& v, NorvexView::Cx& cx) { close_dividend_modal(v, true, cx); });
    }

    // Emptied, it is derived again: the amount falls back to the derived
    // one, which shows in the field once the user has left it.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        // Without withholding the arithmetic is plain: the credited amount is the gross 50.00, and
        // with a fee of 2 it becomes 48.00.
        open_dividend_modal(v, "h1", std::nullopt, cx);
        edit_dividend_tax(
            v, [](tax::TaxInputs& in) { in.policy.withholding = "none"; }, cx);
    });
    DividendForm& form = *dialogs().dividend_form;
    type_into("div-gross-input", "50");
    ASSERT_EQ(form.credited_input.read().text(), "50.00");
    click("div-credited-input");
    // One Backspace empties the whole field, because the click into it left the filled text
    // selected.
    ui::testing::press(window(), ui::Key::Backspace);
    // Does two things at once: going to the fees field takes the focus off the credited one, and
    // the fee changes the amount. The field must then show 48.00 and neither stay empty nor go
    // back to 50.00.
    type_into("div-fees-input", "2");
    const auto p = pm::dividend_preview(*view().dashboard->portfolio, form, view().preferences.locale);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->credited, "48.00");
    EXPECT_EQ(form.credited_input.read().text(), "48.00");
}

// An amount typed over a derived one and then erased gives it back to the
// derivation: the preview (and so the save) takes the derived amount at
// once, and the field shows it as soon as the user has left it, never while
// the user is still in it.
TEST_F(PortfolioDialogsTest, AnErasedAmountIsDerivedAgainAndShowsOnceTheFieldIsLeft) {
    // One field that is filled by derivation, another field of the same dialog to go to, and the
    // ways to read its state. These are functions because the form they read does not exist until
    // `open` has run, and each read must see the current state.
    struct Case {
        std::string name;
        std::string field, elsewhere;
        std::function<void()> open;
        // The field's override and the amount the preview takes for it.
        std::function<std::optional<std::string>()> override_of;
        std::function<std::string()> previewed;
        std::function<std::string()> text;
    };
    // Shared by the two dividend cases. With 100 gross at 15% the withheld field starts at 15.00
    // and the credited one at 85.00.
    auto dividend = [&] {
        act([](NorvexView& v, NorvexView::Cx& cx) {
            open_dividend_modal(v, "h1", std::nullopt, cx);
            edit_dividend_tax(
                v, [](tax::TaxInputs& in) { in.policy.withholding = "domestic"; }, cx);
        });
        set(dialogs().dividend_form->tax.withholding_rate_input, "15");
        type_into("div-gross-input", "100");
    };
    // Reads through both the open form and the optional preview without checking them, so it is to
    // be called only after `open` and before the dialog is closed. The same holds for the trade
    // one below.
    auto dividend_preview = [&] {
        return *pm::dividend_preview(*view().dashboard->portfolio, *dialogs().dividend_form, view().preferences.locale);
    };
    auto trade_preview = [&] {
        return *pm::trade_preview(*view().dashboard->portfolio, *dialogs().trade_form, view().preferences.locale);
    };
    // The three cases differ in their dialog and their field but go through the same loop. For the
    // sale the preview's `withheld_suggestion` plays the part of the amount in use: it is expected
    // to give the typed value too, and not just the derived one.
    const Case cases[] = {
        {"dividend tax withheld", "div-withheld-input", "div-fees-input", dividend,
         [&] { return dialogs().dividend_form->withheld_override; }, [&] { return dividend_preview().withheld; },
         [&] { return std::string(dialogs().dividend_form->withheld_input.read().text()); }},
        {"dividend credited", "div-credited-input", "div-fees-input", dividend,
         [&] { return dialogs().dividend_form->credited_override; }, [&] { return dividend_preview().credited; },
         [&] { return std::string(dialogs().dividend_form->credited_input.read().text()); }},
        {"sale tax withheld", "trade-withheld-input", "trade-units-input",
         [&] {
             act([](NorvexView& v, NorvexView::Cx& cx) { open_trade_modal(v, "h1", std::nullopt, cx); });
             click("trade-chip-sell");
             // Bound after the dialog is open and used only within this function. The readers
             // below ask `dialogs()` each time instead of keeping a reference to the form.
             TradeForm& trade = *dialogs().trade_form;
             set(trade.date_input, "2025-03-01");
             set(trade.units_input, "5");
             set(trade.price_input, "150");
             act([](NorvexView& v, NorvexView::Cx& cx) {
                 edit_trade_tax(
                     v, [](tax::TaxInputs& in) { in.policy.withholding = "foreign"; }, cx);
             });
             set(trade.tax.withholding_rate_input, "15");
         },
         [&] { return dialogs().trade_form->withheld_override; }, [&] { return trade_preview().withheld_suggestion; },
         [&] { return std::string(dialogs().trade_form->withheld_input.read().text()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        // Kept from before anything is typed, so that the amount after erasing can be compared
        // with what the derivation first gave, without writing the figure out for each case.
        const std::string derived = c.previewed();
        ASSERT_FALSE(derived.empty());
        ASSERT_EQ(c.text(), derived);
        // 7 is unlike the derived amounts, so the next two checks cannot pass by chance. The
        // override holds the text just as it was typed, "7" and not "7.00".
        type_into(c.field, "7");
        ASSERT_EQ(c.override_of(), "7");
        ASSERT_EQ(c.previewed(), "7");

        click(c.field);
        // The text is a single character, so one Backspace leaves the field empty.
        ui::testing::press(window(), ui::Key::Backspace);
        ASSERT_TRUE(t_.run_until_idle());
        EXPECT_FALSE(c.override_of()) << "an empty field is no typed amount";
        // The preview goes back to the derived amount while the field is still empty and has the
        // focus. A save at this moment would therefore not take an empty amount.
        EXPECT_EQ(c.previewed(), derived);
        EXPECT_EQ(c.text(), "") << "nothing is written into the field the user is in";
        click(c.elsewhere);
        EXPECT_EQ(c.text(), derived) << "shown again once the field is left";
        // Each case opened one of the two dialogs. Both are closed here so that the step fits
        // every case, which relies on closing a dialog that is not open doing nothing.
        act([](NorvexView& v, NorvexView::Cx& cx) {
            close_dividend_modal(v, true, cx);
            close_trade_modal(v, true, cx);
        });
    }
}

// With only the gross dividend and no withholding to derive, the save says
// what is missing, in the user's language, and sends nothing.
TEST_F(PortfolioDialogsTest, AGrossDividendAloneAsksForTheTaxWithheld) {
    // English comes along with the two translations, so the same steps also show that the message
    // appears in the language it is written in.
    for (const Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
        SCOPED_TRACE(std::string(preferences::LOCALE_CODES[static_cast<std::size_t>(locale)]));
        act([&](NorvexView& v, NorvexView::Cx& cx) {
            v.set_locale(locale, cx);
            open_dividend_modal(v, "h1", std::nullopt, cx);
            set_dividend_currency(v, format::Currency::USD, cx);
            // With the treatment "unknown" there is no withheld amount to derive, so the credited
            // amount cannot be worked out either. That leaves the gross as the only amount of the
            // statement.
            edit_dividend_tax(
                v, [](tax::TaxInputs& in) { in.policy.withholding = "unknown"; }, cx);
        });
        DividendForm& form = *dialogs().dividend_form;
        set(form.rate_input, format::editable_decimal("0.92", locale));
        set(form.gross_input, "100");
        const std::size_t before = stand_in_->writes();
        click("div-submit-save");
        // The form must still be open after the refused save, both for the user to fill in the
        // amount and for the error to have a place.
        ASSERT_TRUE(dialogs().dividend_form);
        const std::string wanted = i18n::tr(locale, pm::WITHHELD_NEEDED_MESSAGE);
        EXPECT_EQ(text_of("div-error"), wanted);
        // If a translation were missing and the English text came back, the comparison above would
        // still pass, since both sides come from the same lookup. This check catches that.
        if (locale != Locale::En) {
            EXPECT_NE(wanted, pm::WITHHELD_NEEDED_MESSAGE) << "translated";
        }
        EXPECT_EQ(stand_in_->writes(), before);
        act([](NorvexView& v, NorvexView::Cx& cx) { close_dividend_modal(v, true, cx); });
    }
}

TEST_F(PortfolioDialogsTest, StatementValidation) {
    // The first group of texts is what goes into the form, where an empty text for the withheld or
    // credited amount means that the user typed none. The last three are what the preview must
    // give, with an empty text for an amount that cannot be known.
    struct Case {
        Locale locale;
        std::string gross, withheld_typed, fees, credited_typed, treatment, rate;
        std::string withheld, credited, error;
    };
    const std::string check = std::string(pm::STATEMENT_MESSAGE);
    // With 1.5 in fees the second row gives 100 - 15.00 - 1.5 = 83.50. Withholding 12 from 10
    // leaves no credited amount, and neither does a rate of 150, but these are not statement
    // errors. "1234,56" is an amount in Hungarian and not in English. A gross that cannot be used,
    // by its format, its three decimals or its size, is reported in the rows where a credited
    // amount was typed.
    const Case cases[] = {
        {Locale::En, "100", "", "", "", "foreign", "15", "15.00", "85.00", ""},
        {Locale::En, "100", "", "1.5", "", "foreign", "15", "15.00", "83.50", ""},
        {Locale::En, "10", "12", "", "", "foreign", "15", "12", "", ""},
        {Locale::En, "100", "", "", "", "none", "15", "0", "100.00", ""},
        {Locale::En, "100", "", "", "", "unknown", "15", "", "", ""},
        {Locale::En, "100", "", "", "", "foreign", "150", "", "", ""},
        {Locale::Hu, "1234,56", "", "", "", "none", "", "0", "1234.56", ""},
        {Locale::En, "1234,56", "", "", "50", "none", "", "0", "50", check},
        {Locale::En, "12.345", "", "", "10", "none", "", "0", "10", check},
        {Locale::En, "1234567890123", "", "", "10", "none", "", "0", "10", check},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gross + " " + c.treatment + " " + c.rate);
        act([&](NorvexView& v, NorvexView::Cx& cx) {
            v.set_locale(c.locale, cx);
            open_dividend_modal(v, "h1", std::nullopt, cx);
            edit_dividend_tax(
                v, [&](tax::TaxInputs& in) { in.policy.withholding = c.treatment; }, cx);
        });
        // The dialog is not closed between the rows, so opening it again has to give a form
        // without the amounts typed for the row before. The 12 typed as withheld in the third row
        // would otherwise show in the fourth.
        DividendForm& form = *dialogs().dividend_form;
        set(form.tax.withholding_rate_input, c.rate);
        set(form.gross_input, c.gross);
        set(form.fees_input, c.fees);
        // Set only when the row has a value, so that an empty cell leaves the derived amount as it
        // is.
        if (!c.withheld_typed.empty()) set(form.withheld_input, c.withheld_typed);
        if (!c.credited_typed.empty()) set(form.credited_input, c.credited_typed);
        const std::optional<pm::DividendPreview> p =
            pm::dividend_preview(*view().dashboard->portfolio, form, view().preferences.locale);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->withheld, c.withheld);
        EXPECT_EQ(p->credited, c.credited);
        EXPECT_EQ(p->error, c.error);
        // The tax calculation needs a credited amount and a statement without error. The third row
        // has no error but no credited amount, and so no calculation.
        EXPECT_EQ(p->calculation.has_value(), c.error.empty() && !c.credited.empty());
    }
}

// A notice shown while a dialog is open goes beneath the dialog's card, which
// gives up the room, even when the card would fill the window's height.
TEST_F(PortfolioDialogsTest, TheNoticeOfAGroupChangeLiesClearOfTheDialogsButtons) {
    // The smaller window leaves the card and the notice little room. A real deletion brings up the
    // notice, then groups are added until the card wants the full height, and the two must still
    // not overlap.
    stand_in_->accept_groups();
    window().resize({960, 640});
    act([](NorvexView& v, NorvexView::Cx& cx) { open_groups_modal(v, cx); });
    click("grp-actions-btn-g2");
    click("grp-act-del-g2");
    click("grp-del-confirm");
    ASSERT_EQ(view().notice, "Group deleted. 1 holding moved to Ungrouped.");
    // More groups than the window holds: the list scrolls.
    act([](NorvexView& v, NorvexView::Cx& cx) {
        // The groups go straight into the dialog's own list and not through the server, since only
        // the height of the list matters here. Nine are added, g3 to g11, and the view is then
        // told of the change by hand.
        auto& groups = v.portfolio_dialogs->groups_editor->groups;
        for (int i = 3; i < 12; ++i) groups.push_back({"g" + std::to_string(i), "Group " + std::to_string(i), 1, i});
        cx.notify();
    });

    // The same notice has two places, and with the dialog open it must appear in the dialog's one
    // alone.
    EXPECT_FALSE(shown("workspace-toast"));
    ASSERT_TRUE(shown("group-modal-toast"));
    const ui::Bounds toast = ui::testing::find(window(), "group-modal-toast").rect();
    const ui::Bounds card = ui::testing::find(window(), "group-modal").rect();
    EXPECT_GE(card.height, 500.0f) << "the card is as tall as the window lets it be";
    // Here y grows downwards: the notice starts at or below the card's lower edge and ends within
    // the window's 640.
    EXPECT_GE(toast.y, card.bottom());
    EXPECT_LE(toast.bottom(), 640.0f);
    // The controls most at risk from something laid over the card: the done button, the close
    // button and a button within a group's row.
    for (const char* control : {"grp-done-btn", "group-modal-close", "grp-q-dn-g1"}) {
        ASSERT_TRUE(shown(control)) << control;
        EXPECT_FALSE(toast.intersects(ui::testing::find(window(), control).rect())) << control;
    }
    click("grp-done-btn");
    EXPECT_FALSE(dialogs().groups_editor) << "its done button works";
    // The notice outlives the dialog. Once the dialog is closed it moves to the workspace's own
    // place instead of vanishing with it.
    EXPECT_TRUE(shown("workspace-toast")) << "without a dialog the notice is in its corner";
}

// The groups dialog keeps the room of its notice, so that nothing in it
// moves when a notice comes or goes: "done" stays under the pointer.
TEST_F(PortfolioDialogsTest, TheGroupsDialogStaysStillAsItsNoticeComesAndGoes) {
    // Checked in a roomy window and in a tight one, since the card may have space to spare in the
    // first and has to give some up in the second.
    for (ui::Size size : {ui::Size{1320, 880}, ui::Size{960, 640}}) {
        window().resize(size);
        act([](NorvexView& v, NorvexView::Cx& cx) { open_groups_modal(v, cx); });
        // Measured before any notice was shown. The later positions must equal this one exactly,
        // so even a small shift fails.
        const ui::Bounds done = ui::testing::find(window(), "grp-done-btn").rect();
        // Shown directly, without deleting a group, because a deletion would shorten the list and
        // could move the button by itself. The card's id and the editor's instance tie the notice
        // to this opening of the dialog.
        act([](NorvexView& v, NorvexView::Cx& cx) {
            v.show_notice(
                "Group deleted. 1 holding moved to Ungrouped.", cx,
                {.dialog = std::string(GROUPS_CARD_ID), .instance = v.portfolio_dialogs->groups_editor->instance});
        });
        ASSERT_TRUE(shown("group-modal-toast"));
        EXPECT_EQ(ui::testing::find(window(), "grp-done-btn").rect(), done) << size.width << ": the notice comes";
        act([](NorvexView& v, NorvexView::Cx& cx) { v.dismiss_notice(cx); });
        EXPECT_EQ(ui::testing::find(window(), "grp-done-btn").rect(), done) << size.width << ": the notice goes";
        act([](NorvexView& v, NorvexView::Cx& cx) { close_groups_modal(v, cx); });
    }
}

// Three changes follow one another in one opening of the dialog. After the rename and the
// reordering the loaded portfolio is checked too, because the page behind the dialog shows that
// one and not the dialog's own list.
TEST_F(PortfolioDialogsTest, GroupsAreRenamedReorderedAndDeletedKeepingTheirHoldings) {
    stand_in_->accept_groups();
    act([](NorvexView& v, NorvexView::Cx& cx) { open_groups_modal(v, cx); });
    ASSERT_TRUE(dialogs().groups_editor);
    EXPECT_EQ(text_of("grp-count-g1"), "1 holding");
    EXPECT_FALSE(enabled("grp-q-up-g1")) << "the first group cannot move up";

    click("grp-actions-btn-g1");
    click("grp-act-ren-g1");
    set(dialogs().groups_editor->name_input, "income ");
    click("grp-rename-save");
    // The name "income " clashes with the other group's "Income", so case and surrounding spaces
    // do not make a name distinct. The rename stays open after the refusal, and the next name can
    // be set at once.
    EXPECT_EQ(text_of("grp-error"), "Choose a distinct name for each group.");
    set(dialogs().groups_editor->name_input, "Long term");
    click("grp-rename-save");
    EXPECT_EQ(text_of("grp-status"), "Group renamed.");
    EXPECT_EQ(loaded().groups.front().name, "Long term");

    // Moving the second of two groups up makes it the first. The new order is saved by the click
    // itself, with no separate save step.
    click("grp-q-up-g2");
    EXPECT_EQ(text_of("grp-status"), "Group order saved.");
    ASSERT_EQ(loaded().groups.size(), 2u);
    EXPECT_EQ(loaded().groups[0].id, "g2") << "the loaded order follows";
    // The dialog keeps its own list of groups beside the loaded one, so both have to take the new
    // order.
    EXPECT_EQ(dialogs().groups_editor->groups[0].id, "g2");

    click("grp-actions-btn-g2");
    click("grp-act-del-g2");
    // The consequence is spelled out before the confirmation: h2 is the one holding of g2, and it
    // is to lose its group but not its records.
    EXPECT_EQ(text_of("grp-del-consequence"),
              "1 holding will move to Ungrouped. Its transactions and income will be kept.");
    click("grp-del-confirm");
    EXPECT_EQ(text_of("grp-status"), "Group deleted. 1 holding moved to Ungrouped.");
    ASSERT_TRUE(holding("h2")) << "the holdings of a deleted group stay";
    // An ungrouped holding has no group id at all, so none may be left that points to the deleted
    // group.
    EXPECT_FALSE(holding("h2")->group_id);
    act([](NorvexView& v, NorvexView::Cx& cx) { close_groups_modal(v, cx); });
    // Opens the holding again to see that the form, too, takes the missing group as "ungrouped"
    // and does not look for g2.
    act([&](NorvexView& v, NorvexView::Cx& cx) { open_holding_modal(v, *holding("h2"), cx); });
    EXPECT_EQ(text_of("hold-group-dd"), "ungrouped");
}

// No stand-in of the test's own: every group write goes to the stand-in
// server, which checks revisions as the real one does.
class GroupsOnTheServer : public testing::UnlockedView {
protected:
    GroupsOnTheServer() : UnlockedView({.account = testing::dialogs_account()}) {}
    void SetUp() override {
        UnlockedView::SetUp();
        act([](NorvexView& v, NorvexView::Cx& cx) { open_groups_modal(v, cx); });
        ASSERT_TRUE(view().portfolio_dialogs->groups_editor);
    }
    // Valid only while the dialog is open. A test that closes it must look at `groups_editor`
    // itself, as the one about the frame's dismiss does.
    GroupsEditor& editor() { return *view().portfolio_dialogs->groups_editor; }
    void set_name(std::string_view text) {
        act([&](NorvexView& v, NorvexView::Cx& cx) {
            set_input_text(v.portfolio_dialogs->groups_editor->name_input, text, cx.app());
        });
    }
    // Returns a copy, so it shows the server at the moment of the call and has to be called again
    // after each change. The names in it are encrypted, which is why names are compared through
    // `loaded_names()`.
    std::vector<portfolio::WirePortfolioGroup> stored() { return server_.account().portfolio.groups; }
    // The names in the order of the loaded portfolio, so comparing the list checks the order as
    // well. It needs a loaded portfolio.
    std::vector<std::string> loaded_names() {
        std::vector<std::string> names;
        for (const portfolio::PortfolioGroup& g : view().dashboard->portfolio->portfolio.groups)
            names.push_back(g.name);
        return names;
    }
};

TEST_F(GroupsOnTheServer, CreatesRenamesAndDeletesAsTheServerKeepsThem) {
    click("grp-start-create-btn");
    set_name(" Growth ");
    click("grp-create-save");
    EXPECT_EQ(text_of("grp-status"), "Group added.");
    ASSERT_EQ(stored().size(), 3u);
    // The id of a new group is not known beforehand. It is read from the server, where the new
    // group comes last, and then used to find the group's buttons.
    const std::string created = stored().back().id;
    // Typed as " Growth " and kept as "Growth": the spaces around a name are dropped before it is
    // saved.
    EXPECT_EQ(loaded_names(), (std::vector<std::string>{"Core", "Income", "Growth"}));
    ASSERT_EQ(editor().groups.size(), 3u) << "the dialog shows the loaded groups";

    click("grp-actions-btn-" + created);
    click("grp-act-ren-" + created);
    set_name("Growth ETFs");
    click("grp-rename-save");
    EXPECT_EQ(text_of("grp-status"), "Group renamed.");
    // The group has been written twice by now, once when created and once when renamed, and the
    // server's revision counts both.
    EXPECT_EQ(stored().back().revision, 2u);
    EXPECT_EQ(loaded_names(), (std::vector<std::string>{"Core", "Income", "Growth ETFs"}));

    click("grp-actions-btn-g2");
    click("grp-act-del-g2");
    click("grp-del-confirm");
    // The key is the plural text. With a count of 1 the lookup gives the singular form, so the
    // expected text reads "1 holding moved".
    EXPECT_EQ(text_of("grp-status"),
              i18n::tr_count(Locale::En, "Group deleted. {count} holdings moved to Ungrouped.", "1", 1));
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(loaded_names(), (std::vector<std::string>{"Core", "Growth ETFs"}));
    for (const portfolio::WirePortfolioHolding& h : server_.account().portfolio.holdings) {
        if (h.id == "h2") {
            EXPECT_FALSE(h.group_id) << "its holding stays, ungrouped";
        }
    }
}

TEST_F(GroupsOnTheServer, AGroupChangedElsewhereIsRefusedUntilReloaded) {
    // The encrypted name is compared as it is stored. If it is the same text after the refusal,
    // the server did not take the new name.
    const std::string name_before = stored().front().name_encrypted;
    // Raising the revision on the server alone stands for a change made elsewhere. The dialog
    // still has the old revision, so its next write of this group no longer matches and is
    // refused.
    server_.edit([](testing::FakeAccount& account) { ++account.portfolio.groups.front().revision; });
    click("grp-actions-btn-g1");
    click("grp-act-ren-g1");
    set_name("Long term");
    click("grp-rename-save");
    EXPECT_EQ(text_of("grp-error"), "Groups changed in another browser. Reload groups to continue.");
    EXPECT_EQ(stored().front().name_encrypted, name_before) << "the server changed nothing";
    EXPECT_FALSE(enabled("grp-rename-save")) << "only a reload goes on";
    EXPECT_EQ(editor().name_input.read().text(), "Long term") << "the typed name stays";

    click("grp-reload-btn");
    EXPECT_FALSE(shown("grp-error"));
    // The reload brings the current revision but ends the rename that was under way, so it is
    // started again from the menu. The same name now goes through.
    click("grp-actions-btn-g1");
    click("grp-act-ren-g1");
    set_name("Long term");
    click("grp-rename-save");
    EXPECT_EQ(text_of("grp-status"), "Group renamed.");
    EXPECT_EQ(loaded_names().front(), "Long term");
}

// The frame's dismiss (the backdrop's, or Escape when it reaches the frame)
// first closes a group's open actions menu and leaves the dialog open.
TEST_F(GroupsOnTheServer, TheFramesDismissClosesAGroupsMenuBeforeTheDialog) {
    click("grp-actions-btn-g1");
    ASSERT_TRUE(shown("grp-actions-menu-g1"));
    // Built from the dialog's close function and the function that closes a group's menu, so
    // `dismiss` can be called without finding a backdrop to click. The view is passed as a weak
    // handle and is not kept alive by the listeners.
    const page_kit::CloseListeners listeners =
        page_kit::close_listeners(&close_groups_modal, view_.downgrade(), &close_group_actions_menu);
    listeners.dismiss(window(), t_.app());
    // The listener is called directly, so the work it sets off has to be run to its end before the
    // state is read.
    ASSERT_TRUE(t_.run_until_idle());
    ASSERT_TRUE(view().portfolio_dialogs->groups_editor) << "the dialog stays";
    EXPECT_FALSE(editor().actions_open);
    EXPECT_FALSE(shown("grp-actions-menu-g1"));
    // The same listener as before, now with no menu open: what a dismiss does is decided at each
    // call and not when the listeners are made.
    listeners.dismiss(window(), t_.app());
    ASSERT_TRUE(t_.run_until_idle());
    EXPECT_FALSE(view().portfolio_dialogs->groups_editor) << "with no menu open it closes";
}

// While a name is being saved nothing can be typed into it: what is typed
// then would be lost with the next result.
TEST_F(GroupsOnTheServer, TheNameCannotBeTypedIntoWhileItIsSaved) {
    click("grp-start-create-btn");
    set_name("Growth");
    ASSERT_FALSE(editor().name_input.read().disabled());
    // Stops with the request under way, which is the one moment when the locked field can be seen.
    // An ordinary click would run on to the result.
    ASSERT_TRUE(click_until_held("grp-create-save", "PUT", "/api/v1/portfolio/groups/*"));
    EXPECT_TRUE(editor().name_input.read().disabled());
    // The held request has to be let go before the status is read, as the result and the unlocking
    // of the field both wait for it.
    release_held("PUT", "/api/v1/portfolio/groups/*");
    EXPECT_EQ(text_of("grp-status"), "Group added.");
    EXPECT_FALSE(editor().name_input.read().disabled());

    // After a refusal only a reload goes on, and until then nothing is typed.
    server_.edit([](testing::FakeAccount& account) { ++account.portfolio.groups.front().revision; });
    click("grp-actions-btn-g1");
    click("grp-act-ren-g1");
    set_name("Long term");
    click("grp-rename-save");
    // The refusal sets `needs_reload`, and the field then stays locked although no request is
    // under way any more. The reload clears that and gives the field back.
    ASSERT_TRUE(editor().needs_reload);
    EXPECT_TRUE(editor().name_input.read().disabled());
    click("grp-reload-btn");
    EXPECT_FALSE(editor().name_input.read().disabled());
}

// A deleted group leaves the dialog and the collapsed groups at once, also
// when the reload that follows fails: it is gone from the server.
TEST_F(GroupsOnTheServer, ADeletedGroupLeavesTheListAndTheCollapsedGroupsWithoutTheReload) {
    // Collapsed groups are kept per account in the preferences, so the account's id is needed both
    // to set them and to read them.
    const std::uint64_t account_id = view().account->user.id;
    act([&](NorvexView& v, NorvexView::Cx&) {
        v.preferences.toggle_portfolio_group(account_id, "g1");
        v.preferences.save();
    });
    const std::filesystem::path file = *preferences::file_path();
    // Both deletions in the loop are followed by a reload of the portfolio, and both reloads must
    // fail. What leaves the list then can only have left it by the deletion itself.
    server_.fail_route("GET", "/api/v1/portfolio", 503, {}, 2);
    // For each deletion: the group, the number of moved holdings in the status, the ids the dialog
    // still lists, and whether the account still has a collapsed group afterwards.
    struct Case {
        std::string group;
        std::size_t moved;
        std::vector<std::string> left;
        bool collapsed_left;
    };
    // g2 was not collapsed: the file is not written; g1 was the only one.
    // Without a loaded portfolio the second deletion moves no holding.
    for (const Case& c : {Case{"g2", 1, {"g1"}, true}, Case{"g1", 0, {}, false}}) {
        SCOPED_TRACE(c.group);
        // An hour back, so that a write shows however close it follows the
        // last one (the file system's clock has a coarse grain).
        const auto written = std::filesystem::last_write_time(file) - std::chrono::hours(1);
        std::filesystem::last_write_time(file, written);
        click("grp-actions-btn-" + c.group);
        click("grp-act-del-" + c.group);
        click("grp-del-confirm");
        ASSERT_EQ(text_of("grp-status"),
                  i18n::tr_count(Locale::En, "Group deleted. {count} holdings moved to Ungrouped.",
                                 std::to_string(c.moved), static_cast<double>(c.moved)));
        EXPECT_FALSE(view().dashboard->portfolio) << "the reload brought no portfolio";
        std::vector<std::string> listed;
        for (const portfolio::PortfolioGroup& group : editor().groups) listed.push_back(group.id);
        EXPECT_EQ(listed, c.left);
        EXPECT_FALSE(shown("grp-row-" + c.group));
        // The lookup gives null when the account has no collapsed group left, so deleting g1 must
        // remove the account's entry and not leave an empty one.
        EXPECT_EQ(view().preferences.collapsed_groups(account_id) != nullptr, c.collapsed_left);
        // Loads the preferences from the file anew, so a change made in memory but not saved would
        // show here.
        EXPECT_EQ(Preferences::load().collapsed_portfolio_groups, view().preferences.collapsed_portfolio_groups)
            << "the file holds what the view holds";
        EXPECT_EQ(std::filesystem::last_write_time(file) != written, c.group == "g1") << "written only when changed";
    }
}

}  // namespace
}  // namespace norvex
