/*
 * Turns the dialog's form into the trade that would be saved and works out what it does to its
 * holding. trade_preview finds the holding and its instrument, then runs a fixed order of steps on
 * one TradePreview: build the trade, run the ledger, read the tax inputs, settle the withheld
 * amount, calculate the sale's tax. Later steps read what earlier ones left there, so the order
 * matters. Failures become texts in error or tax_error, or leave an optional unset. Amounts are
 * 128-bit fixed-point numbers or whole cents, and conversions between them go through
 * mul_div_round_checked.
 */
#include "dialogs/trade_preview.h"

#include <charconv>
#include <utility>
#include <vector>

#include "base/text.h"
#include "dialogs/tax_inputs.h"
#include "forms/options.h"
#include "money/decimal.h"
#include "money/format.h"
#include "tax/calculator.h"

namespace norvex::portfolio_modals {

namespace {

using int128::i128;

// The fixed-point factor: portfolio::scaled holds an amount of 1 as this many units, so the
// product of two scaled numbers has to be divided by it once.
constexpr i128 E8 = portfolio::SCALE;
constexpr i128 E10 = E8 * 100;

std::string trade_canonical(const NorvexView::Input& input, Locale locale) {
    return format::canonical_decimal(forms::read_trimmed(input), locale);
}

// numerator / divisor rounded half away from zero; none on overflow or a
// divisor that is not positive.
std::optional<i128> div_round(i128 numerator, i128 divisor) {
    if (divisor <= 0) return std::nullopt;
    // Half of an odd divisor is cut down, which still rounds correctly: with divisor 3 the half is
    // 1, so 4 gives 5 / 3 = 1 and 5 gives 6 / 3 = 2.
    const i128 half = divisor >> 1;
    i128 shifted = 0;
    // Integer division cuts toward zero, so the half is added to a positive numerator and
    // subtracted from a negative one: 7 / 2 becomes 8 / 2 = 4, and -7 / 2 becomes -8 / 2 = -4.
    const bool overflow = numerator >= 0 ? __builtin_add_overflow(numerator, half, &shifted)
                                         : __builtin_sub_overflow(numerator, half, &shifted);
    if (overflow) return std::nullopt;
    return shifted / divisor;
}

// The full product is formed first, so a product beyond 128 bits gives none even where the
// quotient would have fitted.
std::optional<i128> mul_div_round_checked(i128 a, i128 b, i128 divisor) {
    i128 product = 0;
    if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
    return div_round(product, divisor);
}

// Decimal digits with an optional leading "+", below 2^32.
std::int64_t read_sequence(std::string_view text) {
    // std::from_chars takes no leading plus, so one is removed here. A second one, as in "++5",
    // stays and is refused below.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return INVALID_SEQUENCE;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters such as "12a", and a minus sign fails because the
    // target is unsigned. 4294967295 is the last number accepted.
    if (error != std::errc() || end != text.data() + text.size() || value > 0xFFFF'FFFFull) return INVALID_SEQUENCE;
    return static_cast<std::int64_t>(value);
}

// A linear search whose result points into the list, so it is good only while that vector is
// neither changed nor destroyed. Of duplicate ids the first wins.
template <class T>
const T* find_by_id(const std::vector<T>& list, std::string_view id) {
    for (const T& item : list) {
        if (item.id == id) return &item;
    }
    return nullptr;
}

// Refuses nothing itself: unusable texts go into the trade and run_ledger turns the resulting
// failure into a message. The tax snapshot and the final withheld amount are filled in later by
// trade_preview.
portfolio::Trade trade_from_form(const TradeForm& form, const portfolio::PortfolioHolding& holding,
                                 const portfolio::Instrument& instrument, Locale locale) {
    const format::Currency trading = instrument.listing.currency;
    portfolio::Trade trade;
    trade.id = form.trade_id;
    trade.type = form.is_sale ? portfolio::TradeType::Sell : portfolio::TradeType::Buy;
    trade.revision = form.revision;
    trade.traded_on = forms::read_trimmed(form.date_input);
    trade.settled_on = forms::read_trimmed(form.settled_input);
    const std::string sequence = forms::read_trimmed(form.sequence_input);
    // An empty field means the sequence is chosen from the holding's trades, which needs the trade
    // date and so has to come after traded_on is set.
    trade.sequence = sequence.empty() ? portfolio::sequence_for_trade(holding.trades, form.trade_id, trade.traded_on)
                                      : read_sequence(sequence);
    trade.units = trade_canonical(form.units_input, locale);
    trade.unit_price = trade_canonical(form.price_input, locale);
    trade.commission = trade_canonical(form.commission_input, locale);
    // An empty commission counts as zero, while empty units or price stay empty, because
    // run_ledger tells an unfinished form by them.
    if (trade.commission.empty()) trade.commission = "0";
    trade.reference = forms::read_trimmed(form.reference_input);
    trade.withheld = form.withheld_override && !form.withheld_override->empty() ? *form.withheld_override : "0";
    if (form.is_sale) trade.execution_currency = form.execution_currency;
    // In the trading currency the rate is 1 whatever text the rate input still holds, since the
    // dialog does not show that input then.
    trade.execution_rate =
        form.execution_currency == trading ? std::string("1") : trade_canonical(form.exec_rate_input, locale);
    if (form.extra_fee_enabled) {
        trade.extra_fee_currency = form.extra_fee_currency;
        trade.extra_fee = trade_canonical(form.extra_fee_input, locale);
        trade.extra_fee_rate =
            form.extra_fee_currency == trading ? std::string("1") : trade_canonical(form.extra_fee_rate_input, locale);
    } else {
        // With the fee switched off, texts left in its inputs must not reach the trade.
        trade.extra_fee = "0";
        trade.extra_fee_rate = "1";
    }
    return trade;
}

// Needs preview.sale to be set. All amounts are texts of whole cents in the trading currency, and
// a withheld of none means unknown, which differs from "0".
tax::TaxEvent sale_event(const TradePreview& preview, std::optional<std::string> withheld) {
    const portfolio::SaleRecord& sale = *preview.sale;
    tax::TaxEvent event;
    event.kind = tax::TaxEventKind::Sale;
    event.date = preview.trade.traded_on;
    event.currency = preview.instrument.listing.currency;
    event.base = int128::to_string(sale.realized_cents);
    event.cash = int128::to_string(sale.realized_cents);
    event.withheld = std::move(withheld);
    event.matches = sale.acquisitions;
    event.proceeds = int128::to_string(sale.proceeds_cents);
    event.cost = int128::to_string(sale.sold_basis_cents);
    event.fees = int128::to_string(sale.fee_cents);
    return event;
}

// The tax the broker is expected to have withheld, in cents of the trading
// currency; none when it cannot be told.
std::optional<i128> expected_withholding(const TradePreview& preview) {
    const tax::TaxPolicy& policy = preview.tax_inputs.policy;
    // A rate in the policy comes before the calculation by regime below, and is applied to the
    // realized gain.
    if (!policy.withholding_rate.empty()) {
        Result<i128, std::string> tax = tax::tax_at_rate(preview.sale->realized_cents, policy.withholding_rate);
        return tax ? std::optional<i128>(*tax) : std::nullopt;
    }
    if (policy.withholding == "domestic" && policy.regime == tax::Regime::PerSale) {
        // The event carries "0" as withheld because the withheld amount is the very figure being
        // looked for.
        Result<tax::TaxSnapshot, std::string> snapshot =
            tax::calculate_tax(sale_event(preview, std::string("0")), preview.tax_inputs);
        if (!snapshot || !snapshot->calculated) return std::nullopt;
        return tax::parse_cents(*snapshot->calculated);
    }
    return std::nullopt;
}

// The amount is in the execution currency, as the input shows it. An empty result means it cannot
// be told, while "0" means nothing is withheld.
std::string suggested_withholding(const TradePreview& preview, const TradeForm& form) {
    // The user's text wins even when it is empty, so a cleared field is not filled again by the
    // calculation.
    if (form.withheld_override) return *form.withheld_override;
    const std::string& treatment = preview.tax_inputs.policy.withholding;
    if (treatment == "none") return "0";
    if (!preview.sale || treatment == "unknown") return "";
    const std::optional<i128> tax = expected_withholding(preview);
    if (!tax) return "";
    Result<i128, std::string> rate = portfolio::scaled(preview.trade.execution_rate);
    if (!rate || *rate <= 0) return "";
    // The rate is trading currency per unit of execution currency, so going back divides by it:
    // 1100 cents at a rate of 1.10 give 1100 * E8 / (1.10 * E8) = 1000 cents.
    const std::optional<i128> converted = mul_div_round_checked(*tax, E8, *rate);
    return converted ? format::decimal_amount(*converted) : "";
}

// The sale's tax with the withheld amount converted into the trading currency.
void calculate_sale_tax(TradePreview& preview) {
    // Stays none when there is no suggestion, so the calculation is told that the amount is
    // unknown and not that it is zero.
    std::optional<std::string> withheld;
    if (!preview.withheld_suggestion.empty()) {
        Result<i128, std::string> amount = portfolio::scaled(preview.withheld_suggestion);
        Result<i128, std::string> rate = portfolio::scaled(preview.trade.execution_rate);
        if (!amount || !rate) {
            preview.tax_error = !amount ? amount.error() : rate.error();
            return;
        }
        // Two roundings, first to a scaled trading amount and then to cents: 10.00 at 1.10 gives
        // 11 * E8, and 11 * E8 * 100 / E8 gives 1100 cents.
        const std::optional<i128> in_trading = mul_div_round_checked(*amount, *rate, E8);
        const std::optional<i128> cents = in_trading ? mul_div_round_checked(*in_trading, 100, E8) : std::nullopt;
        if (!cents) {
            preview.tax_error = std::string(portfolio::RANGE_MESSAGE);
            return;
        }
        withheld = int128::to_string(*cents);
    }
    Result<tax::TaxSnapshot, std::string> snapshot =
        tax::calculate_tax(sale_event(preview, std::move(withheld)), preview.tax_inputs);
    if (snapshot) {
        preview.tax = std::move(*snapshot);
    } else {
        preview.tax_error = snapshot.error();
    }
}

void run_ledger(TradePreview& preview, const portfolio::PortfolioHolding& holding) {
    const portfolio::Trade& trade = preview.trade;
    // Checked before the ledger runs, so INVALID_SEQUENCE from read_sequence stops here with the
    // check's own message.
    Result<void, std::string> sequence = portfolio::validate_trade_sequence(holding.trades, trade.id, trade.traded_on,
                                                                            static_cast<std::uint64_t>(trade.sequence));
    std::string failure;
    if (!sequence) {
        failure = sequence.error();
    } else {
        std::vector<portfolio::Trade> trades;
        trades.reserve(holding.trades.size() + 1);
        for (const portfolio::Trade& stored : holding.trades) {
            // The stored version of an edited trade is left out, since the form's version is added
            // below and its units would otherwise count twice.
            if (stored.id != trade.id) trades.push_back(stored);
        }
        trades.push_back(trade);
        Result<portfolio::HoldingLedger, std::string> ledger =
            portfolio::holding_ledger(portfolio::TradeList(std::move(trades)), std::nullopt);
        if (!ledger) {
            failure = ledger.error();
        } else {
            for (const portfolio::PurchaseRecord& purchase : ledger->purchases) {
                if (purchase.trade->id != trade.id) continue;
                preview.units_before = purchase.units_before.text();
                preview.units_after = portfolio::DecimalText(purchase.after.units).text();
                const portfolio::PositionSummary summary = purchase.summary();
                if (summary.average_cost) preview.average_cost = summary.average_cost->text();
                // The cost added is that of this purchase valued alone, not a difference between
                // two ledger states. If that fails, the cost stays unset and the other figures
                // remain.
                Result<portfolio::PositionSummary, std::string> bought =
                    portfolio::value_single_buy(trade.units, trade.unit_price, trade.commission);
                if (bought) preview.cost_added = bought->basis_cents;
            }
            for (const portfolio::SaleRecord& sale : ledger->sales) {
                if (sale.trade->id == trade.id) preview.sale = sale;
            }
            return;
        }
    }
    // While units or price are still blank the failure is dropped, so a form that is being filled
    // in shows no error, just missing figures.
    if (!trade.units.empty() && !trade.unit_price.empty()) preview.error = std::move(failure);
}

}  // namespace

// The parts are views into the instrument and the broker and must not outlive them.
std::vector<std::string_view> holding_label_parts(const portfolio::Instrument* instrument,
                                                 const portfolio::Broker* broker) {
    std::vector<std::string_view> parts;
    auto add = [&](std::string_view part) {
        // Trimming serves the blank test only; the part itself is kept with its spaces.
        if (!text::trim(part).empty()) parts.push_back(part);
    };
    if (instrument) {
        add(instrument->listing.ticker);
        add(instrument->listing.exchange);
        add(instrument->name);
    }
    if (broker) {
        add(broker->display_name);
        add(broker->account_name);
    }
    return parts;
}

std::string holding_label(const portfolio::Instrument* instrument, const portfolio::Broker* broker) {
    std::string label;
    for (std::string_view part : holding_label_parts(instrument, broker)) {
        if (!label.empty()) label += HOLDING_LABEL_SEPARATOR;
        label += part;
    }
    return label;
}

// An id that is not found gives a null pointer, whose parts are then left out of the label.
std::string holding_label(const portfolio::ValuationInputs& data, const portfolio::PortfolioHolding& holding) {
    return holding_label(find_by_id(data.portfolio.instruments, holding.instrument_id),
                         find_by_id(data.brokers, holding.broker_id));
}

std::optional<TradePreview> trade_preview(const portfolio::ValuationInputs& data, const TradeForm& form,
                                          Locale locale) {
    const portfolio::PortfolioHolding* holding = find_by_id(data.portfolio.holdings, form.holding_id);
    if (holding == nullptr) return std::nullopt;
    const portfolio::Instrument* instrument = find_by_id(data.portfolio.instruments, holding->instrument_id);
    if (instrument == nullptr) return std::nullopt;

    TradePreview preview;
    preview.holding = *holding;
    preview.instrument = *instrument;
    preview.label = holding_label(data, *holding);
    preview.trade = trade_from_form(form, *holding, *instrument, locale);
    // Has to run before the withholding is suggested, because preview.sale supplies the realized
    // gain for it.
    run_ledger(preview, *holding);
    preview.tax_inputs = read_tax_inputs(form.tax, locale);
    if (!form.is_sale) {
        // An edited purchase keeps what it was stored with.
        const bool stored = form.editing && form.editing->type == portfolio::TradeType::Buy;
        preview.withheld_suggestion =
            form.withheld_override.value_or(stored ? std::string(form.editing->withheld_or_zero()) : "0");
    } else {
        preview.withheld_suggestion = suggested_withholding(preview, form);
        // Without a sale from the ledger there is no gain to tax, and sale_event would read an
        // unset optional.
        if (preview.sale) calculate_sale_tax(preview);
    }
    // Replaces the provisional amount from trade_from_form. An unknown amount is saved as "0",
    // while withheld_suggestion stays empty and keeps the difference for the dialog.
    preview.trade.withheld = preview.withheld_suggestion.empty() ? "0" : preview.withheld_suggestion;
    preview.trade.tax_snapshot = preview.tax;
    return preview;
}

}  // namespace norvex::portfolio_modals
