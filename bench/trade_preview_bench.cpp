// Typing into the trade dialog of a holding with 5,000 trades: each change
// runs the dialog's preview, which replays the holding's whole ledger with
// the typed trade in place and calculates the sale's tax. Goal: the preview
// and one frame under 8 ms (Release, one core); the frame itself is measured
// by ui_bench.

#include <benchmark/benchmark.h>

#include <string>

#include "dialogs/trade_preview.h"
#include "main/view_inputs.h"
#include "testing/ui_testing.h"

namespace norvex {
namespace {

// Times the trade dialog's preview alone, without a window or a frame, once for a buy and once for
// a sale. A made-up holding and a filled-in form are prepared before the loop, and each iteration
// passes the same two to the preview, so the setup is not counted. The typed trade is dated 2030,
// after the whole generated ledger, and the holding has far more units than the sale asks for.
portfolio::ValuationInputs holding_with_trades(std::size_t count) {
    portfolio::ValuationInputs data;
    portfolio::Instrument instrument;
    instrument.id = "i1";
    instrument.listing = {"VWCE", "XETR", format::Currency::EUR};
    instrument.asset_type = "ETF";
    data.portfolio.instruments = {instrument};
    portfolio::PortfolioHolding holding;
    holding.id = "h1";
    holding.broker_id = "b1";
    holding.instrument_id = "i1";
    std::vector<portfolio::Trade> trades;
    for (std::size_t i = 0; i < count; ++i) {
        portfolio::Trade trade;
        trade.id = "t" + std::to_string(i);
        // Four buys for every sale, a few a day from 2010 on.
        trade.type = i % 5 == 4 ? portfolio::TradeType::Sell : portfolio::TradeType::Buy;
        // Three trades share a day, in a calendar of 28-day months and 336-day years, so dates are
        // valid and never go backwards. Trade 4999 falls on day 1666, which is 2014-12-15. The
        // zero is added below 9 because one is added to the number printed: 8 becomes 09 and 9
        // becomes 10.
        const std::size_t day = i / 3;
        trade.traded_on = std::to_string(2010 + day / 336) + "-" + (day / 28 % 12 < 9 ? "0" : "") +
                          std::to_string(day / 28 % 12 + 1) + "-" + (day % 28 < 9 ? "0" : "") +
                          std::to_string(day % 28 + 1);
        // Numbers the trades within their day from 1 to 3, then starts again with the next day.
        trade.sequence = static_cast<std::int64_t>(i % 3 + 1);
        // Every five trades add 10 units and sell 1, so no sale exceeds what is held; 5,000 trades
        // leave 9,000 units.
        trade.units = trade.type == portfolio::TradeType::Buy ? "2.5" : "1";
        trade.unit_price = "101.25";
        trade.commission = "1";
        trades.push_back(std::move(trade));
    }
    holding.trades = std::move(trades);
    data.portfolio.holdings = {std::move(holding)};
    data.tax_settings.periods = {tax::Residence{"2000-01-01", "DE", format::Currency::EUR, "25", "25"}};
    return data;
}

void BM_TradePreviewOfALongHolding(benchmark::State& state) {
    ui::testing::TestApp t;
    ui::App& app = t.app();
    const portfolio::ValuationInputs data = holding_with_trades(5000);
    // The text is set in a separate update because the input has to exist as an entity of the app
    // first.
    auto input = [&](std::string_view text) {
        NorvexView::Input made = make_input({}, Locale::En, app);
        made.update(app, [&](ui::TextInput& in, ui::Context<ui::TextInput>& cx) { in.set_text(text, cx); });
        return made;
    };
    TradeForm form;
    form.holding_id = "h1";
    // Matches none of the ledger's ids, t0 to t4999, so the typed trade is an additional one.
    form.trade_id = "new-trade";
    form.is_sale = state.range(0) == 1;
    form.date_input = input("2030-01-02");
    // These fields stay blank, but each still gets an input of its own.
    for (NorvexView::Input* made : {&form.sequence_input, &form.settled_input, &form.withheld_input,
                                    &form.reference_input, &form.extra_fee_input}) {
        *made = input("");
    }
    form.units_input = input("3");
    form.price_input = input("120.5");
    form.commission_input = input("0");
    form.exec_rate_input = input("1");
    form.extra_fee_rate_input = input("1");
    for (NorvexView::Input* made :
         {&form.tax.rate_input, &form.tax.band_days_input, &form.tax.long_rate_input, &form.tax.withholding_rate_input,
          &form.tax.credit_rate_input, &form.tax.domestic_portion_input, &form.tax.credit_limit_input,
          &form.tax.fx_input}) {
        *made = input("");
    }
    form.tax.inputs.policy.withholding = "domestic";
    for (auto _ : state) {
        std::optional<portfolio_modals::TradePreview> preview = portfolio_modals::trade_preview(data, form, Locale::En);
        benchmark::DoNotOptimize(preview);
    }
}
// The argument becomes the form's sale flag: 0 previews a buy, 1 a sale.
BENCHMARK(BM_TradePreviewOfALongHolding)->Arg(0)->Arg(1)->ArgNames({"sale"})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvex
