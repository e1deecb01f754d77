// The imports page's waits and outcomes as a user meets them on the sample
// account, against the stand-in server: the list while it loads and when it
// fails, a proposal the assistant has not delivered yet, a sale's detail
// lines, the commit while it is under way, and the result cards of a saved
// and of a rejected import.

#include <gtest/gtest.h>

#include <string>

#include "imports/drafts.h"
#include "imports/pending.h"
#include "imports/records.h"
#include "pages/imports/imports_page.h"
#include "support/view_harness.h"

namespace norvex::testing {
namespace {

constexpr std::string_view WAITING_IMPORT = "0f6b2e4a-7c1d-4a93-8e25-b4d0c9a3f718";
constexpr std::string_view SALE_IMPORT = "e1a7c3d5-9b2f-4e64-a0c8-3d5f7b9e1a2c";

imports::ImportTransaction statement_row(std::string ref, portfolio::TradeType type, std::string day, std::string units,
                                         std::string price) {
    imports::ImportTransaction row;
    row.ref = ref;
    row.position_ref = "pos_nrdq";
    row.source_row = "Statement row " + ref;
    row.type = type;
    row.traded_on = std::move(day);
    row.units = std::move(units);
    row.unit_price = std::move(price);
    row.commission = "3.20";
    return row;
}

// A new listing bought and partly sold in dollars at a new broker: the sale
// carries every detail a statement can give (settlement, reference,
// sequence, withholding, execution rate and an extra fee).
imports::ImportProposal proposal_with_a_sale() {
    imports::ImportProposal proposal;
    proposal.schema_version = 1;
    proposal.source.name = "Harbour Brokerage statement, 2026";
    imports::ImportBroker broker;
    broker.ref = "harbour";
    broker.name = "Harbour Brokerage";
    broker.account_name = "HB-5521";
    broker.base_currency = "EUR";
    broker.legal_entity = "Harbour Brokerage Ltd";
    broker.entity_country = "IE";
    proposal.brokers = {broker};
    imports::ImportPosition position;
    position.ref = "pos_nrdq";
    position.broker_ref = "harbour";
    position.instrument = imports::ImportInstrument{
        "NRDQ", "XETR", "EUR", "ETF", std::nullopt, "IE", "IE", "Nordic Quality Equity UCITS ETF", "last_trade"};
    proposal.positions = {position};
    imports::ImportTransaction sale = statement_row("tx_2", portfolio::TradeType::Sell, "2026-10-12", "12", "61.35");
    sale.settled_on = "2026-10-14";
    sale.reference = "HB-884120";
    sale.sequence = 1;
    sale.execution_currency = "USD";
    sale.execution_rate = "1.0842";
    sale.withheld = "0";
    sale.extra_fee_currency = "USD";
    sale.extra_fee = "1.75";
    sale.extra_fee_rate = "1.0842";
    proposal.transactions = {statement_row("tx_1", portfolio::TradeType::Buy, "2026-06-03", "30", "58.90"), sale};
    return proposal;
}

class ImportsStates : public SampleView {
protected:
    ImportsStates() : SampleView(sample_options(true)) {}

    // Scrolls the page until `id` is in the window, as a user reaches a
    // control further down.
    void bring_into_view(std::string_view id) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            const ui::testing::ElementRef element = ui::testing::find(window(), id);
            ASSERT_TRUE(element) << id;
            const ui::Bounds rect = element.rect();
            if (rect.y >= 0 && rect.y + rect.height <= 860) return;
            ASSERT_TRUE(ui::testing::wheel(window(), "imports-page", 0, rect.y - 120));
            ASSERT_TRUE(t_.run_until_idle());
            window().draw();
        }
    }
    void press(std::string_view id) {
        bring_into_view(id);
        click(id);
    }
    // The row of the import `id` in the list as it is shown.
    std::string row_of(std::string_view id) {
        const std::vector<pending_imports::PendingImport>& listed = view().imports_page->review.pending_imports;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            if (listed[i].id == id) return "import-open-link-" + std::to_string(i);
        }
        ADD_FAILURE() << id << " is not listed";
        return "";
    }
    void add_import(std::string_view id, const imports::ImportProposal* proposal) {
        server_.edit([&](FakeAccount& account) {
            pending_imports::PendingImport pending;
            pending.id = std::string(id);
            pending.state = std::string(pending_imports::STATE_DRAFT);
            pending.draft_revision = proposal ? 1 : 0;
            if (proposal) {
                auto payload = imports::encrypt_import_proposal(account.key, account.id, id, 1, *proposal);
                ASSERT_TRUE(payload) << payload.error();
                pending.payload_encrypted = *payload;
            }
            pending.created_at = "2026-12-01T08:30:00Z";
            pending.expires_at = "2026-12-31T08:30:00Z";
            account.imports.push_back(std::move(pending));
        });
    }
    const ImportReview& review() { return view().imports_page->review; }
};

TEST_F(ImportsStates, WaitsFailuresDetailsAndResults) {
    // The list while it comes, then when the server cannot give it.
    click("user-menu-trigger");
    ASSERT_TRUE(click_until_held("menu-imports", "GET", "/api/v1/imports"));
    ASSERT_TRUE(shown("imports-page"));
    screenshot_now("imports_list_loading_en");
    release_held("GET", "/api/v1/imports");
    ASSERT_TRUE(shown("import-proposal-row-1")) << review().error;

    server_.fail_route("GET", "/api/v1/imports", 503);
    click("imports-list-refresh");
    ASSERT_TRUE(shown("imports-error-reload"));
    screenshot_each_language("imports_list_failed");

    // A proposal the assistant has not delivered yet.
    add_import(WAITING_IMPORT, nullptr);
    const imports::ImportProposal sale_proposal = proposal_with_a_sale();
    add_import(SALE_IMPORT, &sale_proposal);
    click("imports-error-reload");
    ASSERT_TRUE(review().error.empty()) << review().error;
    press(row_of(WAITING_IMPORT));
    ASSERT_TRUE(shown("imports-refresh-waiting")) << review().review_error;
    screenshot_each_language("imports_waiting");

    // A sale's detail lines, on the second step.
    press("imports-back-to-list");
    press(row_of(SALE_IMPORT));
    ASSERT_TRUE(review().prepared) << review().error << review().review_error;
    press("imports-approve-positions-btn");
    ASSERT_EQ(review().step, 1) << review().error;
    press("imp-tx-details-btn-0-1");
    bring_into_view("imp-tx-details-btn-0-1");
    screenshot("imports_sale_details_en");

    // The commit while the server works on it, then its result.
    press("imports-final-consent");
    bring_into_view("imports-commit-btn");
    ASSERT_TRUE(click_until_held("imports-commit-btn", "POST", "/api/v1/imports/*/commit"));
    EXPECT_FALSE(enabled("imports-commit-btn"));
    screenshot_now("imports_commit_saving_en");
    release_held("POST", "/api/v1/imports/*/commit");
    ASSERT_TRUE(shown("imports-view-portfolio")) << review().error;
    screenshot_each_language("imports_result_committed");

    // A rejected one ends on its own result card.
    press("imports-back-to-list");
    press("import-open-link-0");
    ASSERT_TRUE(review().import);
    press("imports-reject-toggle");
    press("imports-reject-consent");
    press("imports-confirm-reject-btn");
    ASSERT_TRUE(shown("imports-view-portfolio")) << review().error;
    screenshot_each_language("imports_result_rejected");
}

}  // namespace
}  // namespace norvex::testing
