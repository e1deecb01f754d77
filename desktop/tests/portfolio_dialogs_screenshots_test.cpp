// Screenshots of the portfolio dialogs in every language, drawn with the
// program's fonts: the trade dialog (purchase, sale with its tax section,
// edit with deletion, an error, its holding menu while its entries are
// made), the holding dialog (new and edit), the
// dividend dialog (new, its filled credited amount selected, and edit) and
// the groups dialog with several groups, also with a notice.

#include <gtest/gtest.h>

#include <string>

#include "dialogs/dividend_dialog.h"
#include "dialogs/groups_dialog.h"
#include "dialogs/holding_dialog.h"
#include "dialogs/portfolio_dialogs.h"
#include "dialogs/portfolio_modals.h"
#include "dialogs/trade_dialog.h"
#include "portfolio_dialogs_fixture.h"
#include "settings/i18n.h"

namespace norvex {
namespace {

class PortfolioDialogsScreenshots : public testing::ViewHarness {
protected:
    PortfolioDialogsScreenshots() : ViewHarness({.account = testing::dialogs_account(), .real_fonts = true}) {}

    PortfolioDialogs& dialogs() { return *view().portfolio_dialogs; }
    void set(const NorvexView::Input& input, std::string_view text) {
        act([&](NorvexView&, NorvexView::Cx& cx) { set_input_text(input, text, cx.app()); });
    }
    const portfolio::PortfolioHolding& h1() { return view().dashboard->portfolio->portfolio.holdings.front(); }
    void scroll(std::string_view id, float dy) {
        ASSERT_TRUE(ui::testing::wheel(window(), id, 0, dy));
        ASSERT_TRUE(t_.run_until_idle());
    }
    // Opens a dialog select and clicks its option at `index`.
    void choose(const std::string& select, int index) {
        click(select);
        click(select + "-opt-" + std::to_string(index));
    }
};

TEST_F(PortfolioDialogsScreenshots, EveryDialogInEveryLanguage) {
    unlock();
    for (Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
        const std::string suffix = locale == Locale::En ? "en" : locale == Locale::Hu ? "hu" : "ro";
        SCOPED_TRACE(suffix);
        act([locale](NorvexView& v, NorvexView::Cx& cx) { v.set_locale(locale, cx); });

        act([](NorvexView& v, NorvexView::Cx& cx) { open_trade_modal(v, std::nullopt, std::nullopt, cx); });
        set(dialogs().trade_form->date_input, "2025-02-10");
        set(dialogs().trade_form->units_input, "4");
        set(dialogs().trade_form->price_input, locale == Locale::En ? "110.5" : "110,5");
        screenshot("trade_purchase_" + suffix);

        click("trade-chip-sell");
        set(dialogs().trade_form->units_input, "12");
        set(dialogs().trade_form->price_input, "150");
        // The tax choices as a user makes them: foreign withholding, a
        // limited credit, and forints as the filing currency, whose rate the
        // user has yet to type.
        scroll("trade-modal-scroll", 900);
        choose("tx-tax-wh-dd", 3);
        choose("tx-tax-credit-dd", 3);
        scroll("trade-modal-scroll", 400);
        choose("tx-tax-filing-dd", 5);
        set(dialogs().trade_form->tax.withholding_rate_input, "15");
        scroll("trade-modal-scroll", -1300);
        screenshot("trade_sale_" + suffix);
        scroll("trade-modal-scroll", 900);
        screenshot("trade_sale_tax_" + suffix);
        scroll("trade-modal-scroll", 2000);
        screenshot("trade_sale_filing_" + suffix);
        // The refusal's line is scrolled into view by itself, also in the
        // smallest window.
        set(dialogs().trade_form->units_input, "40");
        click("trade-submit-save");
        screenshot("trade_error_" + suffix);
        if (locale == Locale::En) {
            window().resize({960, 640});
            set(dialogs().trade_form->units_input, "41");
            click("trade-submit-save");
            screenshot("trade_error_960x640_en");
            window().resize({1320, 880});
        }
        act([](NorvexView& v, NorvexView::Cx& cx) { close_trade_modal(v, true, cx); });

        // The holding menu opened before its entries are made says it loads.
        act([](NorvexView& v, NorvexView::Cx& cx) { open_trade_modal(v, std::nullopt, std::nullopt, cx); });
        act_now([](NorvexView& v, NorvexView::Cx& cx) {
            v.portfolio_dialogs->trade_holding_choices = {};
            v.open_popup = portfolio_modals::modal_popup(portfolio_modals::ModalSelect::TradeHolding);
            cx.notify();
        });
        window().draw();
        ASSERT_TRUE(shown("trade-holding-dd-loading"));
        screenshot_now("trade_holding_loading_" + suffix);
        ASSERT_TRUE(t_.run_until_idle());
        act([](NorvexView& v, NorvexView::Cx& cx) { close_trade_modal(v, true, cx); });

        act([&](NorvexView& v, NorvexView::Cx& cx) { open_trade_modal(v, std::string("h1"), h1().trades[1], cx); });
        screenshot("trade_edit_" + suffix);
        click("trade-delete-trigger");
        screenshot("trade_edit_delete_" + suffix);
        act([](NorvexView& v, NorvexView::Cx& cx) { close_trade_modal(v, true, cx); });

        act([](NorvexView& v, NorvexView::Cx& cx) { open_holding_modal(v, std::nullopt, cx); });
        screenshot("holding_new_" + suffix);
        act([](NorvexView& v, NorvexView::Cx& cx) { close_holding_modal(v, true, cx); });
        act([&](NorvexView& v, NorvexView::Cx& cx) { open_holding_modal(v, h1(), cx); });
        screenshot("holding_edit_" + suffix);
        click("hold-delete-trigger");
        screenshot("holding_delete_" + suffix);
        act([](NorvexView& v, NorvexView::Cx& cx) { close_holding_modal(v, true, cx); });

        act([](NorvexView& v, NorvexView::Cx& cx) { open_dividend_modal(v, "h2", std::nullopt, cx); });
        set(dialogs().dividend_form->gross_input, "100");
        scroll("dividend-modal-scroll", 700);
        choose("tx-tax-wh-dd", 3);
        set(dialogs().dividend_form->tax.withholding_rate_input, "15");
        scroll("dividend-modal-scroll", -700);
        screenshot("dividend_new_" + suffix);
        // Coming into the filled credited amount selects it for typing over.
        click("div-credited-input");
        screenshot("dividend_new_credited_" + suffix);
        scroll("dividend-modal-scroll", 700);
        screenshot("dividend_new_tax_" + suffix);
        act([](NorvexView& v, NorvexView::Cx& cx) { close_dividend_modal(v, true, cx); });
        portfolio::Dividend paid;
        paid.id = "d1";
        paid.revision = 2;
        paid.received_on = "2025-06-20";
        paid.gross = "42.10";
        paid.withheld = "6.32";
        paid.fees = "0.50";
        paid.amount = "35.28";
        paid.rate = "1";
        act([&](NorvexView& v, NorvexView::Cx& cx) { open_dividend_modal(v, "h1", paid, cx); });
        screenshot("dividend_edit_" + suffix);
        act([](NorvexView& v, NorvexView::Cx& cx) { close_dividend_modal(v, true, cx); });

        act([](NorvexView& v, NorvexView::Cx& cx) { open_groups_modal(v, cx); });
        act([](NorvexView& v, NorvexView::Cx& cx) {
            cx.notify();
            auto& groups = v.portfolio_dialogs->groups_editor->groups;
            groups.push_back({"g3", "Dividend shares", 1, 3});
            groups.push_back({"g4", "Bonds", 1, 4});
        });
        click("grp-actions-btn-g3");
        screenshot("groups_" + suffix);
        // A notice goes beneath the card, clear of its buttons.
        click("grp-actions-btn-g3");
        act([locale](NorvexView& v, NorvexView::Cx& cx) {
            v.show_notice(
                i18n::tr_count(locale, "Group deleted. {count} holdings moved to Ungrouped.", "1", 1.0), cx,
                {.dialog = std::string(GROUPS_CARD_ID), .instance = v.portfolio_dialogs->groups_editor->instance});
        });
        screenshot("groups_notice_" + suffix);
        window().resize({960, 640});
        screenshot("groups_notice_960_" + suffix);
        act([](NorvexView& v, NorvexView::Cx& cx) { v.dismiss_notice(cx); });
        screenshot("groups_960_" + suffix);
        window().resize({1320, 880});
        act([](NorvexView& v, NorvexView::Cx& cx) { close_groups_modal(v, cx); });
    }
}

}  // namespace
}  // namespace norvex
