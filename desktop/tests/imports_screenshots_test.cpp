// Screenshots of the imports page with the embedded fonts, in the three
// languages: the list (pending and empty), the positions step of a valid
// proposal and of one whose new records need checking (its whole income source
// country choice shown), the transactions step
// with a duplicate to decide, the rejection's confirmation and the guide.

#include <gtest/gtest.h>

#include <string>

#include "imports_fixture.h"
#include "pages/imports/imports_page.h"

namespace norvex::testing {
namespace {

class ImportsScreenshots : public ImportsHarness, public ::testing::WithParamInterface<Locale> {
protected:
    ImportsScreenshots() : ImportsHarness(true) {}

    std::string suffix() const {
        switch (GetParam()) {
        case Locale::En: return "_en";
        case Locale::Hu: return "_hu";
        case Locale::Ro: return "_ro";
        }
        return "";
    }
    void shot(const std::string& state) { screenshot("imports_" + state + suffix()); }
    // Scrolls the workspace so that `id` sits near the top of the window.
    void scroll_to(std::string_view id) {
        ASSERT_TRUE(shown(id)) << id;
        const float y = ui::testing::find(window(), id).rect().y;
        ASSERT_TRUE(ui::testing::wheel(window(), "imports-page", 0, y - 24));
        ASSERT_TRUE(t_.run_until_idle());
    }
};

TEST_P(ImportsScreenshots, EachStateOfThePage) {
    set_locale(GetParam());
    serve("/api/v1/imports", R"({"imports":[],"next_cursor":null})");
    open_imports_page();
    ASSERT_TRUE(shown("imports-empty"));
    shot("list_empty");

    serve_imports();
    click("imports-list-refresh");
    ASSERT_TRUE(shown("import-proposal-row-1"));
    shot("list_pending");

    click("imports-guide-toggle");
    click("imports-guide-copy-json");
    shot("guide");
    click("imports-guide-toggle");

    // A valid proposal: one existing holding, nothing to create.
    click("import-proposal-row-1");
    ASSERT_TRUE(page().review.prepared) << page().review.review_error;
    shot("review_positions_valid");

    // One that needs choices: a new share at a new broker, its records open.
    click("imports-back-to-list");
    click("import-proposal-row-0");
    ASSERT_TRUE(page().review.prepared) << page().review.review_error;
    click("imp-new-details-toggle-1");
    scroll_to("imp-pos-card-1");
    shot("review_positions_choices");
    // The income source country's choice shows whole, however long it runs.
    const ui::testing::ElementRef country = ui::testing::find(window(), "imp-pos-src-1").child(0).child(0);
    ASSERT_EQ(country.lines().size(), 1u);
    EXPECT_EQ(country.lines()[0], country.text());

    const FakeAccount account = server_.account();
    server_.http().route("PUT", "/api/v1/imports/aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa/mapping",
                         json_response(200, pending_body(account, "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa",
                                                         "transactions", nullptr, R"(,"context_snapshot":"s1")", 1)));
    click("imports-approve-positions-btn");
    ASSERT_EQ(page().review.step, 1) << page().review.error;
    scroll_to("imports-step-title");
    click("imp-tx-details-btn-0-1");
    shot("review_transactions");

    click("imp-tx-dup-0-0");
    shot("review_duplicate_menu");
    click("imp-tx-dup-0-0-opt-1");

    scroll_to("imports-final");
    click("imports-reject-toggle");
    click("imports-reject-consent");
    shot("reject_confirm");
}

INSTANTIATE_TEST_SUITE_P(Locales, ImportsScreenshots, ::testing::Values(Locale::En, Locale::Hu, Locale::Ro));

}  // namespace
}  // namespace norvex::testing
