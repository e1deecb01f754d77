// The transactions step of a long proposal builds only the cards and rows
// near the visible part of the page. Scrolling through it must never show
// the empty space standing in for the others, and a row must sit at the same
// place whenever it is built again, including after a details toggle and in
// another language.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "imports_fixture.h"
#include "pages/imports/imports_page.h"

namespace norvex::testing {
namespace {

constexpr int POSITIONS = 24;
constexpr int ROWS = 9;
constexpr int UNPROCESSED = 80;
const std::string SCROLL_AREA = "workspace-main-scroll-11";

// New shares at the known broker, each with a run of purchases; in every
// third position a sale of more than was bought, whose problem lines make
// its rows taller.
imports::ImportProposal long_proposal() {
    imports::ImportProposal proposal = proposal_a();
    proposal.source.name = "Long statement";
    proposal.brokers = {proposal.brokers[0]};
    proposal.positions.clear();
    proposal.transactions.clear();
    for (int p = 0; p < POSITIONS; ++p) {
        imports::ImportPosition position;
        position.ref = "pos_" + std::to_string(p);
        position.broker_ref = "brk";
        position.group_ref = "grp";
        imports::ImportInstrument share;
        share.ticker = "T" + std::to_string(p);
        share.exchange = "XETRA";
        share.currency = "EUR";
        share.asset_type = "share";
        share.income_country = "DE";
        position.instrument = share;
        proposal.positions.push_back(position);
        for (int k = 0; k < ROWS; ++k) {
            imports::ImportTransaction t;
            t.ref = "tx_" + std::to_string(p) + "_" + std::to_string(k);
            t.position_ref = position.ref;
            t.source_row = "Trades row " + std::to_string(p * ROWS + k + 2);
            const bool oversold = p % 3 == 0 && k == 4;
            t.type = oversold ? portfolio::TradeType::Sell : portfolio::TradeType::Buy;
            t.traded_on = "2025-0" + std::to_string(1 + k) + "-1" + std::to_string(p % 10);
            t.units = oversold ? "5000" : std::to_string(1 + k);
            t.unit_price = "10" + std::to_string(k) + ".25";
            t.commission = "1";
            proposal.transactions.push_back(t);
        }
    }
    proposal.unprocessed.clear();
    for (int k = 0; k < UNPROCESSED; ++k) {
        imports::ImportUnprocessed event;
        event.source_row = "Cash row " + std::to_string(k + 1);
        event.event_type = "interest";
        event.reason = k % 4 == 0 ? "Interest is recorded on the income page; this statement row lists the "
                                    "interest the broker paid on the cash balance of the account in the month."
                                  : "Interest is recorded on the income page.";
        proposal.unprocessed.push_back(event);
    }
    return proposal;
}

// (position, row) of an id "imp-tx-row-{position}-{row}".
std::pair<int, int> row_index(const std::string& id) {
    const std::size_t dash = id.rfind('-');
    const std::size_t start = std::string("imp-tx-row-").size();
    return {std::stoi(id.substr(start, dash - start)), std::stoi(id.substr(dash + 1))};
}

class ImportsRowsTest : public ImportsHarness {
protected:
    ImportsRowsTest() : ImportsHarness(true) {}

    void open_long_proposal() {
        serve_imports();
        serve("/api/v1/imports/" + std::string(IMPORT_C),
              pending_body(server_.account(), IMPORT_C, "transactions", &proposal, R"(,"context_snapshot":"s1")", 1));
        open_imports_page();
        act([](NorvexView& v, NorvexView::Cx& cx) { v.imports_page->open_import(v, std::string(IMPORT_C), cx); });
        ASSERT_TRUE(page().review.prepared) << page().review.error << page().review.review_error;
        ASSERT_EQ(page().review.step, 1);
    }

    float offset() { return window().scroll_offset(SCROLL_AREA).y; }

    // Scrolls by `dy`; false once the page moves no further.
    bool scroll_by(float dy) {
        const float before = offset();
        EXPECT_TRUE(ui::testing::wheel(window(), "imports-page", 0, dy));
        EXPECT_TRUE(t_.run_until_idle());
        return offset() != before;
    }

    // Checks the frame on screen: no stand-in reaches into the visible part,
    // fewer rows are built than the proposal holds, and every built row sits
    // where it sat when first seen.
    void check_frame(const std::string& where) {
        const ui::Bounds area = ui::testing::find(window(), SCROLL_AREA).rect();
        const float page_top = ui::testing::find(window(), "imports-page").rect().y;
        const ui::testing::ElementRef cards = ui::testing::find(window(), "imp-tx-cards");
        ASSERT_TRUE(cards) << where;
        std::size_t built = 0;
        auto outside = [&](const ui::testing::ElementRef& e) {
            const ui::Bounds r = e.rect();
            return r.height == 0 || r.bottom() <= area.y || r.y >= area.bottom();
        };
        for (std::size_t c = 0; c < cards.child_count(); ++c) {
            const ui::testing::ElementRef card = cards.child(c);
            const std::string& card_id = *card.node().id;
            if (card_id.starts_with("imp-tx-cards-")) {
                EXPECT_TRUE(outside(card)) << card_id << " shows at " << where;
                continue;
            }
            const std::string index = card_id.substr(std::string("imp-tx-card-").size());
            const ui::testing::ElementRef rows = ui::testing::find(card.node(), "imp-tx-rows-" + index);
            ASSERT_TRUE(rows) << card_id;
            for (std::size_t r = 0; r < rows.child_count(); ++r) {
                const ui::testing::ElementRef row = rows.child(r);
                const std::string& row_id = *row.node().id;
                if (!row_id.starts_with("imp-tx-row-")) {
                    EXPECT_TRUE(outside(row)) << row_id << " shows at " << where;
                    continue;
                }
                ++built;
                const float top = row.rect().y - page_top;
                const auto [seen, added] = places.try_emplace(row_id, top);
                if (!added) {
                    EXPECT_NEAR(seen->second, top, 1.0f) << row_id << " moved, at " << where;
                }
            }
        }
        EXPECT_LT(built, static_cast<std::size_t>(POSITIONS * ROWS)) << where;
        for (const char* id : {"imp-unproc-above", "imp-unproc-below"}) {
            if (const ui::testing::ElementRef gap = ui::testing::find(window(), id)) {
                EXPECT_TRUE(outside(gap)) << id << " shows at " << where;
            }
        }
        for (int k = 0; k < UNPROCESSED; ++k) {
            const std::string id = "imp-unproc-" + std::to_string(k);
            if (const ui::testing::ElementRef line = ui::testing::find(window(), id)) {
                const auto [seen, added] = places.try_emplace(id, line.rect().y - page_top);
                if (!added) {
                    EXPECT_NEAR(seen->second, line.rect().y - page_top, 1.0f) << id << " moved, at " << where;
                }
            }
        }
    }

    // Down to the end and back to the top, checking every frame.
    void scroll_through(const std::string& label) {
        int steps = 0;
        while (scroll_by(430) && steps < 400) check_frame(label + " down " + std::to_string(++steps));
        EXPECT_TRUE(shown("imports-final")) << label;
        while (scroll_by(-610) && steps < 800) check_frame(label + " up " + std::to_string(++steps));
        EXPECT_EQ(offset(), 0.0f) << label;
    }

    const imports::ImportProposal proposal = long_proposal();
    std::map<std::string, float> places;  // row id → its top in the page
};

TEST_F(ImportsRowsTest, ScrollingALongProposalShowsEveryRowInItsPlace) {
    open_long_proposal();
    check_frame("the top");
    EXPECT_TRUE(shown("imp-tx-cards-below"));
    EXPECT_FALSE(shown("imp-tx-row-23-8"));
    scroll_through("first pass");
    EXPECT_EQ(places.size(), static_cast<std::size_t>(POSITIONS * ROWS + UNPROCESSED))
        << "every row was built on the way";

    // Opening a row's details moves what follows it, and nothing before it.
    while (!shown("imp-tx-details-btn-10-3") && scroll_by(400)) {}
    click("imp-tx-details-btn-10-3");
    ASSERT_TRUE(shown("imp-tx-details-10-3"));
    for (auto it = places.begin(); it != places.end();) {
        const bool after = !it->first.starts_with("imp-tx-row-") || row_index(it->first) >= std::pair{10, 3};
        it = after ? places.erase(it) : std::next(it);
    }
    check_frame("details open");
    ASSERT_TRUE(scroll_by(-100000) || offset() == 0.0f);
    scroll_through("details open");

    // Another language wraps other texts: the heights are taken again.
    set_locale(Locale::Hu);
    places.clear();
    ASSERT_TRUE(t_.run_until_idle());
    window().draw();
    check_frame("hu top");
    scroll_through("hu");
}

TEST_F(ImportsRowsTest, ScreenshotsInTheMiddleOfALongProposal) {
    for (const Locale locale : {Locale::En, Locale::Hu}) {
        set_locale(locale);
        open_long_proposal();
        for (int i = 0; i < 12; ++i) ASSERT_TRUE(scroll_by(700));
        window().draw();
        check_frame("middle");
        screenshot(std::string("imports_review_long_middle_") + (locale == Locale::En ? "en" : "hu"));
        click("imports-back-to-list");
        places.clear();
    }
}

}  // namespace
}  // namespace norvex::testing
