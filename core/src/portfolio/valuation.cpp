/*
 * Estimates what each holding would bring if its open units were all sold on one date, after the
 * broker's fee and tax. A Valuation object works in three passes: it values holdings one by one,
 * settles annual tax across groups of positions, then derives the net figures. Positions and their
 * work entries sit in two vectors linked by index. Gaps that block the estimate are noted as
 * review causes, and a position with a cause ends without sale tax or net figures. The functions
 * after the class keep the cause lists, convert amounts, split cents and condense the result into
 * a portfolio summary.
 */
#include "portfolio/valuation.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

#include "base/text.h"
#include "money/decimal.h"
#include "settings/i18n.h"
#include "tax/calculator.h"

namespace norvex::portfolio {

namespace {

// Percent × 10^8 of 100: a fee rate is applied as value × rate ÷ this.
constexpr i128 PERCENT_DIVISOR = 100 * SCALE;

// Reasons are compared by exact text when duplicates are dropped, and the tax calculator's own
// review items join the same list, so changing a wording here can make one gap appear twice.
constexpr std::string_view SALE_FEE_RATE = "sale fee rate";
constexpr std::string_view INVALID_SALE_FEE_RATE = "invalid sale fee rate";
constexpr std::string_view VALUATION_DATE = "valuation date";
constexpr std::string_view TAX_RESIDENCE = "tax residence";
constexpr std::string_view TAX_RATE = "tax rate";
constexpr std::string_view INVALID_SALE_TAX_SETTINGS = "invalid sale tax settings";
constexpr std::string_view CURRENT_PRICE = "current price";
constexpr std::string_view ACQUISITION_DATES = "acquisition dates";
constexpr std::string_view WITHHOLDING_TREATMENT = "withholding treatment";
constexpr std::string_view ESTIMATED_WITHHOLDING = "estimated withholding";
constexpr std::string_view FILING_EXCHANGE_RATE = "filing exchange rate";
constexpr std::string_view ANNUAL_GROUP_INCOMPLETE = "annual tax group incomplete";
constexpr std::string_view INCOMPATIBLE_ANNUAL_RATES = "incompatible annual tax rates";

// ReviewCauses::list returns a reference, so a position without causes needs an empty list that
// outlives the call.
const std::vector<LiquidationReviewCause>& no_causes() {
    static const std::vector<LiquidationReviewCause> empty;
    return empty;
}

bool non_empty(const std::optional<std::string>& text) { return text && !text->empty(); }

// The four security types share one class so that, under an annual regime, a loss on a share can
// offset a gain on an ETF. Any other type forms a class of its own.
std::string asset_class_of(const std::string& asset_type) {
    if (asset_type == "ETF" || asset_type == "bond" || asset_type == "fund" || asset_type == "share") {
        return "securities";
    }
    return asset_type;
}

// An unknown operand makes the result unknown, which lets chained calls carry a missing price or
// fee through to the net figures instead of counting it as zero.
std::optional<i128> difference(std::optional<i128> a, std::optional<i128> b) {
    if (!a || !b) return std::nullopt;
    return int128::checked_sub(*a, *b);
}

// What the valuation needs of a position beyond its result.
struct PositionWork {
    std::optional<tax::TaxInputs> tax_inputs;  // dropped when the settings are unusable
    // Set only by decide_tax_settings. It keeps the position out of the annual groups, and it
    // yields a zero tax only if no review cause was found before it is read.
    bool tax_free = false;
    std::optional<i128> taxable_gain;  // instrument currency
    std::optional<i128> filing_gain;  // annual regime: the gain in the filing currency
    std::string asset_class;
    // The income country, or else the issuer country; empty when neither is set.
    std::string source;
};

// The fixed inputs of one call.
class Valuation {
public:
    // The object keeps a reference to the inputs, a pointer to the rates and a view of the date,
    // so these must outlive it. For a repeated instrument or broker id the last entry is used.
    Valuation(const ValuationInputs& inputs, Currency display, const DatedRates* rates, std::string_view date)
        : inputs_(inputs), display_(display), rates_(rates), date_(date), date_valid_(tax::is_valid_date(date)) {
        for (const Instrument& instrument : inputs.portfolio.instruments) instruments_[instrument.id] = &instrument;
        for (const Broker& broker : inputs.brokers) brokers_[broker.id] = &broker;
        // Positions are built in place; growing would move every one made so far.
        positions_.reserve(inputs.portfolio.holdings.size());
        work_.reserve(inputs.portfolio.holdings.size());
    }

    // The order of the passes matters: a group can be settled only when each member's gain and
    // causes are known, and the net figures need the tax that settling assigns. The positions are
    // moved out at the end, which is why run needs an expiring object.
    std::vector<ValuedPosition> run() && {
        for (const PortfolioHolding& holding : inputs_.portfolio.holdings) value_holding(holding);
        settle_annual_groups();
        for (ValuedPosition& position : positions_) final_figures(position);
        return std::move(positions_);
    }

private:
    // Both early returns come before the two emplace_back calls, so a holding adds an entry to
    // both vectors or to neither and one index fits both. A holding without a known instrument or
    // a usable ledger is absent from the result and leaves no cause.
    void value_holding(const PortfolioHolding& holding) {
        const auto instrument_entry = instruments_.find(holding.instrument_id);
        if (instrument_entry == instruments_.end()) return;
        const Instrument& instrument = *instrument_entry->second;
        const auto broker_entry = brokers_.find(holding.broker_id);
        const Broker* broker = broker_entry == brokers_.end() ? nullptr : broker_entry->second;

        const InstrumentExtras& extras = *instrument.extras;
        std::optional<std::string> price;
        // A price without its quote date counts as no price; the ledger then gets none and the
        // position is not given one.
        if (extras.current_price && extras.current_price_quoted_on) price = extras.current_price;
        auto ledger = shared_holding_ledger(holding.trades, price);
        if (!ledger) return;

        ValuedPosition& position = positions_.emplace_back();
        PositionWork& work = work_.emplace_back();
        position.ledger = std::move(*ledger);
        position.holding = holding;
        position.instrument = instrument;
        position.currency = instrument.listing.currency;
        position.units = position.ledger->summary.units;
        if (price) {
            position.current_price = price;
            position.current_price_quoted_on = extras.current_price_quoted_on;
        }
        position.price_source = extras.current_price_source;
        position.price_source_url = extras.current_price_source_url;
        if (broker != nullptr) {
            position.broker_label = text::trim(broker->account_name).empty()
                                        ? broker->display_name
                                        : broker->display_name + " · " + broker->account_name;
        }

        work.asset_class = asset_class_of(instrument.asset_type);
        value_position(position, work, holding, instrument, broker);
    }

    // The fee comes first because the taxable gain is what remains after it. Under an annual
    // regime the work stops at the gain in the filing currency, and settle_annual_groups sets the
    // tax later; otherwise estimate_sale_tax sets it at once, provided no cause has been noted.
    void value_position(ValuedPosition& position, PositionWork& work, const PortfolioHolding& holding,
                        const Instrument& instrument, const Broker* broker) {
        const PositionSummary& summary = position.ledger->summary;
        const Currency currency = position.currency;
        position.display_basis = exchange_rates::convert_cents(summary.basis_cents, currency, display_, rates_);
        if (summary.market_value_cents) {
            position.display_market_value =
                exchange_rates::convert_cents(*summary.market_value_cents, currency, display_, rates_);
        }

        // With no open units the fee and tax are known to be zero, not missing. Returning before
        // tax_inputs is set also keeps the position out of the annual groups.
        if (summary.units.value() == 0) {
            position.sale_fee = 0;
            position.sale_tax = 0;
            position.display_sale_fee = 0;
            position.display_sale_tax = 0;
            return;
        }

        const std::string_view fee_rate = broker != nullptr ? std::string_view(broker->sale_fee_rate) : "";
        std::optional<std::string_view> fee_reason;
        position.sale_fee = sale_fee(summary.market_value_cents, fee_rate, fee_reason);
        if (position.sale_fee) {
            // A missing display rate leaves this empty without a review cause, so the display net
            // figures stay blank while those in the instrument's currency can still be complete.
            position.display_sale_fee = convert_with_rates(*position.sale_fee, currency, display_, rates_);
            // An unrealized gain of 300.00 with a fee of 10.00 leaves 290.00 to tax.
            work.taxable_gain = difference(summary.unrealized_cents, position.sale_fee);
        }
        if (fee_reason) add_review_cause(position, *fee_reason);
        if (!date_valid_) add_review_cause(position, VALUATION_DATE);

        if (non_empty(instrument.extras->income_country)) {
            work.source = *instrument.extras->income_country;
        } else if (non_empty(instrument.extras->issuer_country)) {
            work.source = *instrument.extras->issuer_country;
        }
        // This is a flag and not a review cause: the estimate still goes ahead without a source
        // country.
        position.needs_source_country = work.asset_class == "securities" && work.source.empty();

        static const std::vector<tax::BrokerSalePeriod> no_periods;
        tax::TaxInputs inputs =
            tax::tax_inputs(inputs_.tax_settings, inputs_.profile_residence, holding.broker_id, work.source, date_,
                            tax::TaxEventKind::Sale, currency, broker != nullptr ? broker->sale_periods : no_periods,
                            broker != nullptr ? std::string_view(broker->legal_entity) : "",
                            tax::TaxScope{instrument.id, instrument.asset_type});
        // On failure work.tax_inputs stays empty, so settle_annual_groups passes over the position
        // and the cause noted here stands.
        if (!decide_tax_settings(position, work, inputs)) {
            add_review_cause(position, INVALID_SALE_TAX_SETTINGS);
            return;
        }
        work.tax_inputs = std::move(inputs);
        const tax::TaxInputs& kept = *work.tax_inputs;

        if (!summary.market_value_cents) add_review_cause(position, CURRENT_PRICE);
        // A zero tax is accepted only while no cause is noted. With an unknown price, fee or
        // residence the position goes on to the further checks and ends without a tax figure.
        if (work.tax_free && position.review_causes.empty()) {
            position.sale_tax = 0;
            position.display_sale_tax = 0;
            return;
        }
        // Checked after the tax-free exit, so trade dates do not hold back a position whose tax is
        // zero anyway.
        if (!trades_dated_by(holding.trades, date_)) add_review_cause(position, ACQUISITION_DATES);
        const std::string& treatment = kept.policy.withholding;
        const bool annual = kept.policy.regime == tax::Regime::Annual;
        // An annual group is taxed on its net gain with no withholding step, so any withholding
        // needs review there. In the other case "foreign" passes, because estimate_sale_tax can
        // work it out from a rate.
        if (treatment == "mixed" || treatment == "unknown" || (annual && treatment != "none")) {
            add_review_cause(position, WITHHOLDING_TREATMENT);
        }
        if (annual) {
            if (work.taxable_gain) {
                // Members of a group may trade in different currencies, so their gains must be in
                // the filing currency before they can be netted.
                work.filing_gain = convert_with_rates(*work.taxable_gain, currency, kept.filing, rates_);
                if (!work.filing_gain) add_review_cause(position, FILING_EXCHANGE_RATE);
            }
            return;
        }
        if (position.review_causes.empty()) estimate_sale_tax(position, work, kept);
    }

    // The broker's fee for selling every open unit; a reason when it cannot
    // be known.
    static std::optional<i128> sale_fee(std::optional<i128> market_value, std::string_view rate_text,
                                        std::optional<std::string_view>& reason) {
        // This test comes before the rate check, so a worthless position has a zero fee even when
        // the broker's rate is missing or invalid.
        if (market_value && *market_value == 0) return i128(0);
        if (!valid_sale_fee_rate(rate_text)) {
            reason = rate_text.empty() ? SALE_FEE_RATE : INVALID_SALE_FEE_RATE;
            return std::nullopt;
        }
        const i128 rate = *scaled(rate_text);
        // The rate is a percentage scaled by 10^8: 100000 cents at "0.25" is 100000 × 25000000 ÷
        // 10^10 = 250 cents.
        if (market_value) return mul_div_round(*market_value, rate, PERCENT_DIVISOR);
        // A zero rate needs no price. Otherwise the fee is unknown and no reason is given here,
        // because value_position reports the missing price itself.
        if (rate == 0) return i128(0);
        return std::nullopt;
    }

    // Normalises the withholding, notes a missing residence or rate and
    // decides whether the sale is tax-free. False when a setting cannot be
    // used at all.
    bool decide_tax_settings(ValuedPosition& position, PositionWork& work, tax::TaxInputs& inputs) {
        tax::TaxPolicy& policy = inputs.policy;
        // An "unknown" treatment becomes "none" when its rate is empty or zero, and stays unknown
        // only with a rate other than zero. The change is made in the inputs themselves, so the
        // later withholding checks see the settled value.
        if (policy.withholding == "unknown") {
            if (policy.withholding_rate.empty()) {
                policy.withholding = "none";
            } else {
                const auto rate = scaled(policy.withholding_rate);
                if (!rate) return false;
                if (*rate == 0) policy.withholding = "none";
            }
        }
        if (inputs.residence.empty()) add_review_cause(position, TAX_RESIDENCE);
        if (policy.rate.empty()) {
            add_review_cause(position, TAX_RATE);
            // A missing rate is a gap and not an invalid setting: the inputs are kept and the
            // cause alone blocks the estimate.
            return true;
        }
        // Taxing zero is a trial run that rejects an unusable rate text before the rate is
        // dereferenced further down.
        if (!tax::tax_at_rate(0, policy.rate)) return false;
        // Withholding can take money even at a zero tax rate, so a positive withholding rate, or
        // "mixed" or "foreign" without any rate, returns before tax_free can be set.
        if (policy.withholding != "none") {
            if (!policy.withholding_rate.empty()) {
                const auto rate = scaled(policy.withholding_rate);
                if (!rate) return false;
                if (*rate > 0) return true;
            } else if (policy.withholding == "mixed" || policy.withholding == "foreign") {
                return true;
            }
        }
        if (*scaled(policy.rate) != 0) return true;
        // Without bands a zero rate settles the question. With bands the long rate must be zero as
        // well: rate 0 with long rate 10 is not tax-free, and an empty long rate leaves the sale
        // taxable.
        if (policy.band_days.empty()) {
            work.tax_free = true;
            return true;
        }
        if (policy.long_rate.empty()) return true;
        const auto long_rate = scaled(policy.long_rate);
        if (!long_rate) return false;
        work.tax_free = *long_rate == 0;
        return true;
    }

    // The per-sale tax of selling every open unit now, with the estimated
    // withholding where the broker withholds.
    void estimate_sale_tax(ValuedPosition& position, const PositionWork& work, const tax::TaxInputs& kept) {
        const i128 gain = work.taxable_gain.value_or(0);
        tax::TaxEvent event;
        event.kind = tax::TaxEventKind::Sale;
        event.date = std::string(date_);
        event.currency = position.currency;
        event.base = int128::to_string(gain);
        event.cash = *event.base;
        event.withheld = "0";
        std::vector<tax::Acquisition> lots;
        lots.reserve(position.ledger->open_lots.size());
        // Every open lot goes in with its acquisition date and units, since the sale being
        // estimated covers the whole position.
        for (const OpenLot& lot : position.ledger->open_lots)
            lots.push_back(tax::Acquisition{lot.acquired_on, lot.units().text()});
        event.matches = std::move(lots);

        tax::TaxInputs inputs = kept;
        // Filing in the position's own currency at a rate of 1 removes the need for an exchange
        // rate here, and the amounts read back below are in that currency.
        inputs.filing = position.currency;
        inputs.fx = "1";
        auto snapshot = tax::calculate_tax(event, inputs);
        if (!snapshot) {
            add_review_cause(position, INVALID_SALE_TAX_SETTINGS);
            return;
        }
        const std::string& treatment = inputs.policy.withholding;
        const std::string& withholding_rate = inputs.policy.withholding_rate;
        if (treatment == "foreign" && withholding_rate.empty()) {
            add_review_cause(position, ESTIMATED_WITHHOLDING);
        } else if (treatment != "none" && !withholding_rate.empty()) {
            // The first calculation assumed nothing withheld. The withholding is now estimated
            // from the gain and the calculation is repeated, so that the amount due reflects it.
            auto withheld = tax::tax_at_rate(gain, withholding_rate);
            if (!withheld) {
                add_review_cause(position, INVALID_SALE_TAX_SETTINGS);
                return;
            }
            event.withheld = int128::to_string(*withheld);
            snapshot = tax::calculate_tax(event, inputs);
            if (!snapshot) {
                add_review_cause(position, INVALID_SALE_TAX_SETTINGS);
                return;
            }
        }
        for (const std::string& item : snapshot->review) {
            // A missing source country does not block the estimate; value_position reports it
            // through needs_source_country.
            if (item != "source country") add_review_cause(position, item);
        }
        if (!snapshot->due || !position.review_causes.empty()) return;
        const i128 withheld = tax::parse_cents(*event.withheld).value_or(0);
        const i128 due = tax::parse_cents(*snapshot->due).value_or(0);
        // The cost of the sale is what the broker withholds plus what is still due: 20.00 withheld
        // and 30.00 due make 50.00.
        position.sale_tax = int128::checked_add(withheld, due);
        if (position.sale_tax) {
            position.display_sale_tax = convert_with_rates(*position.sale_tax, position.currency, display_, rates_);
        }
    }

    void settle_annual_groups() {
        std::unordered_map<std::string, std::vector<std::size_t>> groups;
        // Pointers to the keys stay valid while the map grows, because unordered_map does not move
        // its elements on a rehash.
        std::vector<const std::string*> order;  // keys in the order groups appear
        for (std::size_t i = 0; i < positions_.size(); ++i) {
            const PositionWork& work = work_[i];
            if (!work.tax_inputs || work.tax_free || work.tax_inputs->policy.regime != tax::Regime::Annual) continue;
            const tax::TaxInputs& inputs = *work.tax_inputs;
            // Gains and losses are netted only between positions that agree on residence, source
            // country, filing currency and asset class. A position without a source country uses
            // its holding id instead, so it is not netted with another whose source is also
            // unknown.
            std::string key = inputs.residence + "/" +
                              (work.source.empty() ? "holding:" + positions_[i].holding.id : work.source) + "/" +
                              std::string(format::currency_code(inputs.filing)) + "/" + work.asset_class;
            auto [entry, created] = groups.try_emplace(std::move(key));
            if (created) order.push_back(&entry->first);
            entry->second.push_back(i);
        }
        for (const std::string* key : order) settle_annual_group(groups[*key]);
    }

    // Replaces each member's own causes with one list held in common, so causes worth keeping must
    // already be in the list passed in. ReviewCauses::add copies a shared list before changing it.
    void share_causes(const std::vector<std::size_t>& members, std::vector<LiquidationReviewCause> causes) {
        const ReviewCauses shared = ReviewCauses::shared(std::move(causes));
        for (std::size_t i : members) positions_[i].review_causes = shared;
    }

    // The cause names the holding it comes from, so a reader of the shared list can tell which
    // member holds up the group.
    LiquidationReviewCause cause_for(std::size_t member, std::string_view reason) const {
        const ValuedPosition& position = positions_[member];
        return LiquidationReviewCause{position.holding.id, position.instrument.listing.ticker, std::string(reason)};
    }

    void settle_annual_group(const std::vector<std::size_t>& members) {
        // One unresolved member blocks the whole group: the tax falls on the net gain, so a
        // missing gain or loss would alter every other member's share.
        const bool incomplete = std::any_of(members.begin(), members.end(), [&](std::size_t i) {
            return !positions_[i].review_causes.empty() || !work_[i].filing_gain;
        });
        if (incomplete) {
            std::vector<LiquidationReviewCause> causes;
            for (std::size_t i : members) {
                const ReviewCauses& own = positions_[i].review_causes;
                if (!own.empty()) {
                    causes.insert(causes.end(), own.begin(), own.end());
                } else if (!work_[i].filing_gain) {
                    // Reached by a member that has no cause of its own but whose gain could not be
                    // computed. Members that are complete add nothing to the list.
                    causes.push_back(cause_for(i, ANNUAL_GROUP_INCOMPLETE));
                }
            }
            share_causes(members, std::move(causes));
            return;
        }

        std::optional<i128> rate;
        bool compatible = true;
        for (std::size_t i : members) {
            const auto member_rate = scaled(work_[i].tax_inputs->policy.rate);
            // The group is taxed once at a single rate, so the members' rates must match. They are
            // compared as scaled numbers and not as text.
            if (!member_rate || (rate && *rate != *member_rate)) compatible = false;
            if (member_rate) rate = *member_rate;
        }
        if (!compatible) {
            std::vector<LiquidationReviewCause> causes;
            for (std::size_t i : members) causes.push_back(cause_for(i, INCOMPATIBLE_ANNUAL_RATES));
            share_causes(members, std::move(causes));
            return;
        }

        const auto group_tax = annual_group_tax(members);
        if (!group_tax) {
            for (std::size_t i : members) add_review_cause(positions_[i], INVALID_SALE_TAX_SETTINGS);
            return;
        }
        std::vector<std::pair<std::string, i128>> weights;
        weights.reserve(members.size());
        for (std::size_t i : members) {
            // Members with a loss get weight zero, so the tax is borne by those with gains. With
            // gains of 300.00 and 100.00 and a loss of 200.00, a group tax of 40.00 is split into
            // 30.00, 10.00 and 0.
            weights.emplace_back(positions_[i].holding.id, std::max(*work_[i].filing_gain, i128(0)));
        }
        const Currency filing = work_[members.front()].tax_inputs->filing;
        // The total is converted before it is split. Converting finished shares one by one would
        // round each of them, and their sum could drift from the converted tax.
        const auto allocate_in = [&](Currency currency) -> std::optional<CentShares> {
            const auto converted = convert_with_rates(*group_tax, filing, currency, rates_);
            if (!converted) return std::nullopt;
            return allocate_cents(*converted, weights);
        };
        const std::optional<CentShares> display_shares = allocate_in(display_);
        std::map<Currency, std::optional<CentShares>> currency_shares;
        for (std::size_t i : members) {
            const Currency currency = positions_[i].currency;
            // The split is made once per currency and covers the whole group, but a position reads
            // just its own share from the split in its own currency.
            if (!currency_shares.contains(currency)) currency_shares[currency] = allocate_in(currency);
        }
        for (std::size_t i : members) {
            ValuedPosition& position = positions_[i];
            const auto share_of = [&](const std::optional<CentShares>& shares) -> std::optional<i128> {
                if (!shares) return std::nullopt;
                const auto found = shares->find(position.holding.id);
                if (found == shares->end()) return std::nullopt;
                return found->second;
            };
            position.sale_tax = share_of(currency_shares[position.currency]);
            position.display_sale_tax = share_of(display_shares);
            // Without a share in its own currency the position has no usable tax and gets a cause.
            // A missing display share leaves only the display figures blank.
            if (!position.sale_tax) add_review_cause(position, FILING_EXCHANGE_RATE);
        }
    }

    // The group's net gain taxed once, in the filing currency.
    std::optional<i128> annual_group_tax(const std::vector<std::size_t>& members) const {
        // Gains and losses are summed apart because a loss counts only if its member's policy
        // makes it deductible. Gains of 500.00, a deductible loss of 200.00 and a non-deductible
        // one of 100.00 give a taxable net of 300.00. Each member's filing_gain must be set, which
        // settle_annual_group checks first.
        i128 gains = 0;
        i128 losses = 0;
        for (std::size_t i : members) {
            const i128 gain = *work_[i].filing_gain;
            std::optional<i128> sum = gain > 0 ? int128::checked_add(gains, gain) : gains;
            if (!sum) return std::nullopt;
            gains = *sum;
            if (gain < 0 && work_[i].tax_inputs->policy.deductible) {
                const auto loss = int128::checked_neg(gain);
                sum = loss ? int128::checked_add(losses, *loss) : std::nullopt;
                if (!sum) return std::nullopt;
                losses = *sum;
            }
        }
        // Both sums are zero or more, so the subtraction cannot overflow. The first member's rate
        // stands for the group because the rates were found equal.
        auto tax = tax::tax_at_rate(gains - losses, work_[members.front()].tax_inputs->policy.rate);
        if (!tax) return std::nullopt;
        return *tax;
    }

    static void final_figures(ValuedPosition& position) {
        // Figures set before a later cause appeared are cleared, so a doubtful estimate is not
        // shown as a result. The sale fee is kept.
        if (!position.review_causes.empty()) {
            position.sale_tax.reset();
            position.display_sale_tax.reset();
            position.net_value.reset();
            position.net_profit.reset();
            position.display_net_value.reset();
            position.display_net_profit.reset();
            return;
        }
        // A market value of 1,000.00 less a fee of 10.00 and a tax of 58.00 is 932.00 net; with a
        // basis of 700.00 the profit is 232.00. The display figures are worked out from the
        // converted amounts, so they may differ slightly from a conversion of these results.
        position.net_value =
            difference(difference(position.ledger->summary.market_value_cents, position.sale_fee), position.sale_tax);
        position.net_profit = difference(position.net_value, position.ledger->summary.basis_cents);
        position.display_net_value =
            difference(difference(position.display_market_value, position.display_sale_fee), position.display_sale_tax);
        position.display_net_profit = difference(position.display_net_value, position.display_basis);
    }

    const ValuationInputs& inputs_;
    const Currency display_;
    const DatedRates* rates_;
    const std::string_view date_;
    const bool date_valid_;
    std::unordered_map<std::string_view, const Instrument*> instruments_;
    std::unordered_map<std::string_view, const Broker*> brokers_;
    std::vector<ValuedPosition> positions_;
    std::vector<PositionWork> work_;  // one per position
};

}  // namespace

// A null pointer stands for an empty list, so a position without causes allocates nothing.
const std::vector<LiquidationReviewCause>& ReviewCauses::list() const {
    return causes_ != nullptr ? *causes_ : no_causes();
}

bool ReviewCauses::contains_reason(std::string_view reason) const {
    const auto& causes = list();
    return std::any_of(causes.begin(), causes.end(),
                       [&](const LiquidationReviewCause& cause) { return cause.reason == reason; });
}

void ReviewCauses::add(LiquidationReviewCause cause) {
    if (causes_ == nullptr) {
        causes_ = std::make_shared<std::vector<LiquidationReviewCause>>();
    } else if (causes_.use_count() > 1) {
        // The list may belong to other members of an annual group, so it is copied before the
        // change and the new cause stays with this position.
        causes_ = std::make_shared<std::vector<LiquidationReviewCause>>(*causes_);
    }
    causes_->push_back(std::move(cause));
}

ReviewCauses ReviewCauses::shared(std::vector<LiquidationReviewCause> causes) {
    ReviewCauses list;
    list.causes_ = std::make_shared<std::vector<LiquidationReviewCause>>(std::move(causes));
    return list;
}

void add_review_cause(ValuedPosition& position, std::string_view reason) {
    // The match is on the reason alone, so a reason already present in a shared list is not added
    // again, even if it names another holding.
    if (position.review_causes.contains_reason(reason)) return;
    position.review_causes.add(
        LiquidationReviewCause{position.holding.id, position.instrument.listing.ticker, std::string(reason)});
}

std::optional<i128> convert_with_rates(i128 amount, Currency from, Currency to, const DatedRates* rates) {
    // Equal currencies or a zero amount need no rates, so a null table is accepted for them.
    // Otherwise both currencies must have an entry that parses and is not zero, and a gap gives an
    // empty result instead of a converted amount.
    if (from != to && amount != 0) {
        if (rates == nullptr) return std::nullopt;
        for (Currency currency : {from, to}) {
            const auto entry = rates->rates.find(currency);
            if (entry == rates->rates.end()) return std::nullopt;
            const auto rate = scaled(entry->second);
            if (!rate || *rate == 0) return std::nullopt;
        }
    }
    return exchange_rates::convert_cents(amount, from, to, rates);
}

// Splits the total in proportion to the weights so that the shares add up to it exactly. Each
// share is rounded down, and the cents left over go one by one to the largest remainders, with
// ties in key order. A total of 100 over equal weights for a, b and c gives 33 each, and the last
// cent makes a's share 34. A negative total or weight, or a weight sum that overflows, gives no
// result.
std::optional<CentShares> allocate_cents(i128 total, const std::vector<std::pair<std::string, i128>>& weights) {
    if (total < 0) return std::nullopt;
    i128 weight_sum = 0;
    for (const auto& [key, weight] : weights) {
        if (weight < 0) return std::nullopt;
        const auto sum = int128::checked_add(weight_sum, weight);
        if (!sum) return std::nullopt;
        weight_sum = *sum;
    }

    struct Entry {
        const std::string* key;
        // The remainders share the divisor weight_sum, so they can be compared directly as the
        // fractions of a cent that were cut off.
        u128 remainder;
    };
    CentShares shares;
    std::vector<Entry> entries;
    entries.reserve(weights.size());
    for (const auto& [key, weight] : weights) {
        i128 share = 0;
        u128 remainder = 0;
        if (weight_sum > 0) {
            // total × weight needs up to 254 bits; the quotient never exceeds
            // the total.
            const Wide320 product = *wide_mul(Wide320::from_u128(static_cast<u128>(total)), static_cast<u128>(weight));
            const WideDivision division = *wide_divmod(product, weight_sum);
            share = *wide_to_i128(division.quotient);
            remainder = division.remainder;
        }
        shares.insert_or_assign(key, share);
        entries.push_back(Entry{&key, remainder});
    }
    // With no positive weight there is nobody to charge, so the shares stay zero even if the total
    // is not.
    if (weight_sum == 0) return shares;

    i128 left = total;
    for (const auto& [key, share] : shares) left -= share;
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.remainder != b.remainder) return a.remainder > b.remainder;
        return *a.key < *b.key;
    });
    for (const Entry& entry : entries) {
        // Rounding down loses less than one cent per entry, so the cents run out before the
        // entries do.
        if (left == 0) break;
        shares[*entry.key] += 1;
        left -= 1;
    }
    return shares;
}

std::optional<PortfolioAssetSummary> summarize_portfolio_asset(Locale locale, const ValuationInputs* inputs,
                                                               bool unavailable, Currency display_currency,
                                                               const DatedRates* rates,
                                                               std::string_view valuation_date) {
    if (unavailable) return PortfolioAssetSummary{std::nullopt, i18n::tr(locale, "Portfolio unavailable")};
    // An empty result means there is nothing to summarise, unlike an unavailable portfolio, which
    // still gets a text.
    if (inputs == nullptr || inputs->portfolio.holdings.empty()) return std::nullopt;

    std::size_t total = 0;
    std::size_t valued = 0;
    // One open position without a net value, or an overflow, empties the total for good, so a
    // partial sum is not presented as the whole.
    std::optional<i128> net_total = 0;
    for (const ValuedPosition& position : value_portfolio_positions(*inputs, display_currency, rates, valuation_date)) {
        // Positions that are fully sold count neither as open nor as valued.
        if (position.units.value() == 0) continue;
        ++total;
        if (position.display_net_value) ++valued;
        net_total = net_total && position.display_net_value
                        ? int128::checked_add(*net_total, *position.display_net_value)
                        : std::nullopt;
    }
    PortfolioAssetSummary summary;
    summary.net_total = net_total;
    // With five open positions of which three have a display net value, the text starts with "3/5"
    // and the total is empty.
    if (valued < total) {
        const std::string valued_text = std::to_string(valued);
        const std::string total_text = std::to_string(total);
        summary.text =
            i18n::tr_params(locale, "{valued}/{total} net values estimated · price, FX, tax or fee details missing",
                            {{"valued", valued_text}, {"total", total_text}});
    } else {
        summary.text = i18n::tr_count(locale, "{count} open holdings · after estimated sale tax and fees",
                                      std::to_string(total), static_cast<double>(total));
    }
    return summary;
}

std::vector<ValuedPosition> value_portfolio_positions(const ValuationInputs& inputs, Currency display_currency,
                                                      const DatedRates* rates, std::string_view valuation_date) {
    return Valuation(inputs, display_currency, rates, valuation_date).run();
}

}  // namespace norvex::portfolio
