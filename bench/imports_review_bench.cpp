// One frame of the import review's transactions step for a proposal at its
// size limits (1,000 positions, 10,000 rows): building the step's element
// tree from the prepared import the review keeps, and laying it out. The
// preparation runs once, before the frames, as the page runs it only when
// the proposal or a choice changes. Goal: a frame under 8 ms on one core
// (Release).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "imports/preparation.h"
#include "main/norvex_view.h"
#include "pages/imports/imports_page.h"
#include "pages/imports/imports_parts.h"
#include "security/keychain.h"
#include "testing/ui_testing.h"

namespace {

using namespace norvex;

constexpr int POSITIONS = 1000;
constexpr int ROWS_PER_POSITION = 10;

std::string uuid(unsigned kind, unsigned n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", kind, n);
    return text;
}

imports::DecryptedContext account() {
    imports::DecryptedContext context;
    context.detail = "full";
    context.history_complete = true;
    context.account_id = 7;
    context.tax_residence = "RO";
    portfolio::Broker broker;
    broker.id = uuid(1, 0);
    broker.display_name = "Broker";
    context.brokers.push_back(broker);
    return context;
}

imports::ImportProposal proposal() {
    imports::ImportProposal proposal;
    proposal.source.name = "Statement";
    imports::ImportBroker broker;
    broker.ref = "b";
    broker.id = uuid(1, 0);
    proposal.brokers.push_back(broker);
    for (int i = 0; i < POSITIONS; ++i) {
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
        proposal.positions.push_back(position);
        for (int t = 0; t < ROWS_PER_POSITION; ++t) {
            imports::ImportTransaction row;
            row.ref = "r" + std::to_string(i * ROWS_PER_POSITION + t);
            row.position_ref = position.ref;
            row.source_row = "Trades row " + std::to_string(t);
            row.type = portfolio::TradeType::Buy;
            row.traded_on = "2023-0" + std::to_string(1 + t % 9) + "-15";
            row.units = "2." + std::to_string(t);
            row.unit_price = "101.25";
            row.commission = "0.5";
            proposal.transactions.push_back(row);
        }
    }
    return proposal;
}

void BM_TransactionsStepFrame(benchmark::State& state) {
    ui::testing::TestApp t;
    auto environment = std::make_shared<ViewEnvironment>();
    environment->keychain = std::make_shared<keychain::MemoryStore>();
    ui::Entity<NorvexView> view = t.app().new_entity<NorvexView>([&](NorvexView::Cx& cx) {
        return NorvexView::build_state({"Figtree", "Rubik"}, Preferences{}, environment, cx);
    });
    ui::Window& window = t.open_window(view);
    bool prepared = false;
    t.app().update(view, [&](NorvexView& v, NorvexView::Cx&) {
        ImportReview& review = v.imports_page->review;
        review.proposal = proposal();
        review.context = account();
        auto made = imports::prepare_import(*review.proposal, *review.context, review.choices);
        prepared = made && made->importable_transaction_count == POSITIONS * ROWS_PER_POSITION;
        if (made) review.prepared = std::move(*made);
        review.step = 1;
    });
    if (!prepared) {
        state.SkipWithError("the proposal does not prepare cleanly");
        return;
    }
    for (auto _ : state) {
        t.app().update(view, [&](NorvexView& v, NorvexView::Cx& cx) {
            const views::imports::Frame frame{v, v.imports_page->review, Locale::En, cx.weak_entity(), window, cx};
            ui::testing::LaidOut laid(views::imports::render_transactions_step(frame));
            benchmark::DoNotOptimize(laid.root().rect());
        });
    }
}
BENCHMARK(BM_TransactionsStepFrame)->Unit(benchmark::kMillisecond);

}  // namespace
