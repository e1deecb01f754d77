// One frame of the imports page on the review's transactions step for a
// proposal at its size limits (1,000 positions, 10,000 rows and 10,000
// unprocessed source rows): build, layout
// and scene of the whole window, then painting it, at the top of the step and
// scrolled to its middle. The preparation runs once, before the frames, as
// the page runs it only when the proposal or a choice changes. Goal: a frame
// under 8 ms on one core (Release).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "imports/preparation.h"
#include "main/desktop_assets.h"
#include "main/font_registration.h"
#include "main/norvex_view.h"
#include "pages/imports/imports_page.h"
#include "security/keychain.h"
#include "testing/ui_testing.h"
#include "theme/theme.h"
#include "ui.h"

namespace {

using namespace norvex;

constexpr int REVIEW_POSITIONS = 1000;
constexpr int REVIEW_ROWS_PER_POSITION = 10;
constexpr int UNPROCESSED = 10000;

std::string review_uuid(unsigned kind, unsigned n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", kind, n);
    return text;
}

imports::DecryptedContext review_account() {
    imports::DecryptedContext context;
    context.detail = "full";
    context.history_complete = true;
    context.account_id = 7;
    context.tax_residence = "RO";
    portfolio::Broker broker;
    broker.id = review_uuid(1, 0);
    broker.display_name = "Broker";
    context.brokers.push_back(broker);
    return context;
}

imports::ImportProposal review_proposal() {
    imports::ImportProposal review_proposal;
    review_proposal.source.name = "Statement";
    imports::ImportBroker broker;
    broker.ref = "b";
    broker.id = review_uuid(1, 0);
    review_proposal.brokers.push_back(broker);
    for (int i = 0; i < REVIEW_POSITIONS; ++i) {
        imports::ImportPosition position;
        position.ref = "p" + std::to_string(i);
        position.broker_ref = "b";
        imports::ImportInstrument instrument;
        instrument.ticker = "T" + std::to_string(i);
        instrument.exchange = "XETRA";
        instrument.currency = "EUR";
        instrument.asset_type = "share";
        instrument.income_country = "DE";
        position.instrument = instrument;
        review_proposal.positions.push_back(position);
        for (int t = 0; t < REVIEW_ROWS_PER_POSITION; ++t) {
            imports::ImportTransaction row;
            row.ref = "r" + std::to_string(i * REVIEW_ROWS_PER_POSITION + t);
            row.position_ref = position.ref;
            row.source_row = "Trades row " + std::to_string(t);
            row.type = portfolio::TradeType::Buy;
            row.traded_on = "2023-0" + std::to_string(1 + t % 9) + "-15";
            row.units = "2." + std::to_string(t);
            row.unit_price = "101.25";
            row.commission = "0.5";
            review_proposal.transactions.push_back(row);
        }
    }
    // The events the proposal could not turn into trades, at their limit too.
    for (int k = 0; k < UNPROCESSED; ++k) {
        imports::ImportUnprocessed event;
        event.source_row = "Cash row " + std::to_string(k);
        event.event_type = k % 2 == 0 ? "dividend" : "interest";
        event.reason = "Dividends and interest are recorded separately on the holding page, not as trades.";
        review_proposal.unprocessed.push_back(event);
    }
    return review_proposal;
}

// The unlocked workspace on the imports page with the proposal open on its
// transactions step, in a headless window of the program's size with the
// embedded fonts.
struct ReviewWindow {
    ui::testing::TestApp t{&ui::desktop_text_measurer()};
    ui::Entity<NorvexView> view;
    ui::Window* window = nullptr;
    bool prepared = false;

    ReviewWindow() {
        t.app().set_asset_source(std::make_shared<DesktopAssets>());
        const FontPair fonts = register_fonts(t.app());
        theme::apply_ui_theme(t.app(), fonts.ui_font_family);
        auto environment = std::make_shared<ViewEnvironment>();
        environment->keychain = std::make_shared<keychain::MemoryStore>();
        Preferences preferences;
        preferences.locale = Locale::En;
        view = t.app().new_entity<NorvexView>(
            [&](NorvexView::Cx& cx) { return NorvexView::build_state(fonts, preferences, environment, cx); });
        t.app().update(view, [&](NorvexView& v, NorvexView::Cx&) {
            v.session_phase = SessionPhase::Unlocked;
            v.page = Page::Imports;
            v.account = account::AccountSession{};
            ImportReview& review = v.imports_page->review;
            PendingImport import;
            import.id = review_uuid(9, 1);
            import.state = "transactions";
            import.draft_revision = 1;
            import.payload_encrypted = "sealed";
            import.created_at = "2026-01-05T10:00:00Z";
            import.expires_at = "2026-01-12T10:00:00Z";
            review.import = import;
            review.proposal = review_proposal();
            review.context = review_account();
            auto made = imports::prepare_import(*review.proposal, *review.context, review.choices);
            prepared = made && made->importable_transaction_count == REVIEW_POSITIONS * REVIEW_ROWS_PER_POSITION;
            if (made) review.prepared = std::move(*made);
            ++review.rows_revision;
            review.step = 1;
        });
        window = &t.open_window(view);
        // The first frames measure the rows they built; later ones reuse it.
        for (int i = 0; i < 3; ++i) window->draw();
    }

    bool scroll_by(float dy) {
        const bool scrolled = ui::testing::wheel(*window, "imports-page", 0, dy);
        for (int i = 0; i < 3; ++i) window->draw();
        return scrolled;
    }
};

// The id of the first transaction row the frame built, or "".
std::string first_built_row(ui::Window& window) {
    for (int p = 0; p < REVIEW_POSITIONS; ++p) {
        for (int k = 0; k < REVIEW_ROWS_PER_POSITION; ++k) {
            const std::string id = "imp-tx-row-" + std::to_string(p) + "-" + std::to_string(k);
            if (ui::testing::find(window, id)) return id;
        }
    }
    return "";
}

void frames(benchmark::State& state, ReviewWindow& w) {
    if (!w.prepared) {
        state.SkipWithError("the proposal does not prepare cleanly");
        return;
    }
    const std::string first_row = first_built_row(*w.window);
    if (first_row.empty()) {
        state.SkipWithError("no transaction row is drawn");
        return;
    }
    state.SetLabel("from " + first_row + " at " +
                   std::to_string(static_cast<int>(w.window->scroll_offset("workspace-main-scroll-11").y)) + " px");
    ui::OffscreenCanvas canvas(w.window->viewport());
    for (auto _ : state) {
        w.window->draw();
        canvas.paint(w.window->scene());
    }
    state.counters["commands"] = static_cast<double>(w.window->scene().commands.size());
}

void BM_TransactionsStepFrame(benchmark::State& state) {
    ReviewWindow w;
    frames(state, w);
}

void BM_TransactionsStepFrameScrolled(benchmark::State& state) {
    ReviewWindow w;
    // Halfway down the ten thousand rows.
    for (int i = 0; i < 20; ++i) {
        if (!w.scroll_by(20000)) {
            state.SkipWithError("the page does not scroll");
            return;
        }
    }
    frames(state, w);
}

// Below the cards, among the ten thousand unprocessed source rows.
void BM_TransactionsStepFrameUnprocessed(benchmark::State& state) {
    ReviewWindow w;
    for (int i = 0; i < 55; ++i) {
        if (!w.scroll_by(20000)) {
            state.SkipWithError("the page does not scroll");
            return;
        }
    }
    if (!ui::testing::find(*w.window, "imp-unproc-above")) {
        state.SkipWithError("the unprocessed rows are not in view");
        return;
    }
    ui::OffscreenCanvas canvas(w.window->viewport());
    for (auto _ : state) {
        w.window->draw();
        canvas.paint(w.window->scene());
    }
    state.SetLabel("at " + std::to_string(static_cast<int>(w.window->scroll_offset("workspace-main-scroll-11").y)) +
                   " px");
}

BENCHMARK(BM_TransactionsStepFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransactionsStepFrameUnprocessed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransactionsStepFrameScrolled)->Unit(benchmark::kMillisecond);

}  // namespace
