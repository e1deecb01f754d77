// Screenshots of both tax pages in every language, with the program's fonts.

#include <gtest/gtest.h>

#include <string>

#include "pages/tax/tax_page.h"
#include "pages/tax_settings/tax_settings_page.h"
#include "shell/shell_actions.h"
#include "support/view_harness.h"
#include "tax_fixture.h"
#include "testing/ui_testing.h"

namespace norvex {
namespace {

// Walks through both tax pages once per language and takes a picture at each stop. The three
// passes share one unlocked view, so each begins by undoing what the last one left on the tax
// page, then goes from the empty year to 2024, into the settings and on to a rule that fails to
// save.
class TaxScreenshots : public testing::TaxViewTest {
protected:
    TaxScreenshots() : TaxViewTest({.account = testing::tax_account(), .real_fonts = true}) {}
};

std::string suffix(Locale locale) { return locale == Locale::En ? "en" : locale == Locale::Hu ? "hu" : "ro"; }

TEST_F(TaxScreenshots, AnnualTaxAndTaxSettings) {
    unlock();
    for (Locale locale : {Locale::En, Locale::Hu, Locale::Ro}) {
        const std::string s = suffix(locale);
        // The year picked in one pass would otherwise still be chosen in the next, and its "empty"
        // picture would show 2024.
        act([locale](NorvexView& v, NorvexView::Cx& cx) {
            v.set_locale(locale, cx);
            v.tax_page->tax_year.reset();
            v.tax_page->expanded_tax_groups.clear();
            // The year is set back as fresh data would set it, which starts
            // the figures.
            jobs::AccountData same;
            v.tax_page->account_data_loaded(v, same, cx);
        });
        visit(Page::Tax);
        screenshot("tax_annual_empty_" + s);
        tap("tax-year-trigger");
        tap("tax-yr-opt-2024");
        tap("tax-metric-still due");
        screenshot("tax_annual_sales_" + s);

        tap("tax-open-settings-btn");
        screenshot("tax_settings_periods_" + s);
        tap("tax-flt-sale rules");
        tap("tax-add-rule-02");
        // The add button appends its row, and the row's id is part of the element ids used below.
        const std::string id = std::to_string(view().tax_settings_page->tax_settings.rules.back().id);
        tap("tax-rl-reg-" + id + "-trig");
        tap("tax-rl-reg-" + id + "-opt-1");
        replace("tax-rl-rate-" + id, "15");
        replace("tax-rl-bd-" + id, "365");
        replace("tax-rl-lr-" + id, "10");
        reveal("tax-rule-sum-" + id);
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(ui::testing::wheel(window(), "workspace-main-scroll-8", 0, -120));
        screenshot("tax_settings_rules_" + s);
        tap("tax-rl-wh-" + id + "-trig");
        screenshot("tax_settings_menu_" + s);
        // A second tap closes the menu before the next field is typed into.
        tap("tax-rl-wh-" + id + "-trig");
        // The band counts whole days, so this value makes the save end in an error.
        replace("tax-rl-bd-" + id, ".5");
        tap("tax-save-settings-btn");
        screenshot("tax_settings_error_" + s);
    }
}

}  // namespace
}  // namespace norvex
