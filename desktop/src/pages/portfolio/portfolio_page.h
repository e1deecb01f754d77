#pragma once
// The investments page: the overview of every holding valued after
// estimated sale tax and fees, grouped and filtered by the user's groups,
// with the dark totals bar; or, while a holding is open, that holding's
// detail. Its dialogs are shared with other pages (dialogs/).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/jobs/account_data.h"
#include "main/norvex_view.h"
#include "main/page_hooks.h"
#include "portfolio/position_totals.h"
#include "portfolio/valuation.h"
#include "ui.h"

namespace norvex {

// The valued positions of the loaded portfolio in row order, and what the
// pages derive from them alone; computed again only when the data (a new
// load or a change in place, as a price or a feed saved), the display
// currency or the valuation date change.
struct PortfolioFigures {
    std::vector<portfolio::ValuedPosition> positions;
    // Some listing trades in another currency than the display currency, or
    // than the currency tax is filed in.
    bool conversion_involved = false;
    // Some holding refers to a listing, and one of those has a price feed:
    // what the update-prices button offers.
    bool has_held_listing = false;
    bool held_listing_has_feed = false;
};
PortfolioFigures compute_portfolio_figures(const dashboard::DashboardSnapshot& data, format::Currency display);

// One group of the overview with its positions in row order; the ungrouped
// row has the empty key.
struct PortfolioGroupRow {
    std::string key;
    std::string label;
    std::vector<const portfolio::ValuedPosition*> positions;
};
// The overview's groups of `figures` in the order of the portfolio's groups,
// the ungrouped last when some holding has no group; only those `filter`
// names unless it is empty.
std::vector<PortfolioGroupRow> portfolio_group_rows(const portfolio::ValuationInputs& inputs,
                                                    const PortfolioFigures& figures, Locale locale,
                                                    const std::vector<std::string>& filter = {});

// What the holdings table needs of every row, built or not: each group's
// columns' least widths (its subtotals and its holdings), the least widths
// of every table, and each holding's title and subtitle on one line, which
// tell its row's height at most widths without laying its texts out.
struct HoldingsMeasures {
    std::unordered_map<std::string, std::vector<float>> group_needs;  // by group key
    std::vector<float> table_needs;
    // The columns' fits (ui::ColumnNeeds::fits), by group key: the figures
    // of a column step down together, to one size.
    std::unordered_map<std::string, std::vector<float>> group_fits;
    struct OneLine {
        float title = 0;
        float subtitle = 0;
    };
    using OneLines = std::unordered_map<std::string, OneLine>;  // by holding id
    // Shared with the worker that measures the ticker lines at a new width.
    std::shared_ptr<const OneLines> one_line = std::make_shared<const OneLines>();
};

// The overview's figures with their table's measures, made together on a
// worker for the data, display currency, valuation date and language in
// `key`.
struct OverviewFigures {
    struct Key {
        std::uint64_t data = 0;
        format::Currency display = format::Currency::EUR;
        std::string valuation_date;
        Locale locale = Locale::En;
        bool operator==(const Key&) const = default;
    };
    Key key;
    std::shared_ptr<const PortfolioFigures> figures;
    HoldingsMeasures measures;
    // Counts up with every set taken: what is kept from them is keyed by it.
    std::uint64_t revision = 0;
};
OverviewFigures compute_overview_figures(const dashboard::DashboardSnapshot& data, OverviewFigures::Key key,
                                         ui::TextMeasurer& measurer, const std::string& family);

struct PortfolioPage {
    // The holding whose detail the page shows; none: the overview.
    std::optional<std::string> selected_holding;
    // Group keys chosen as chips on the overview; empty: every group.
    std::vector<std::string> portfolio_group_filter;
    // The last portfolio change's message, shown under the header.
    std::string portfolio_status;
    // The holding detail: its whole activity shown, and the row keys whose
    // panel is open ("trade-{}", "dividend-{}", "act-trade-{}", "act-div-{}").
    bool show_all_activity = false;
    std::vector<std::string> expanded_activity_rows;
    // The holding detail's price block; closing the price history gives the
    // focus back to it.
    ui::FocusHandle holding_detail_focus;
    // Where the scroll area's content stands in this frame, for the tables
    // that build only the rows in view.
    float scroll_offset = 0;
    // The holdings table's row heights by holding id, where a title or a
    // subtitle wraps in the ticker column: measured again only when the
    // figures, the language or the column's width change.
    struct MeasuredRows {
        std::uint64_t figures_revision = 0;
        Locale locale = Locale::En;
        float width = -1;
        std::unordered_map<std::string, float> heights;
        // The figures, language and table width the last extra frame was
        // asked for: the table asks once for each, whatever widths its
        // ticker column takes meanwhile.
        struct FrameKey {
            std::uint64_t figures_revision = 0;
            Locale locale = Locale::En;
            float table_width = -1;
            bool operator==(const FrameKey&) const = default;
        };
        std::optional<FrameKey> extra_frame_for;
        // The ticker lines' heights by holding id at the last few ticker
        // widths, each for the loaded data and language it was measured in:
        // they hold in every display currency, so a switch back to one
        // measures nothing. A width not among them is measured on a worker,
        // one width at a time; until its heights come, the latest kept stand
        // in for them (most rows keep theirs), and the rows are laid out
        // again once they are there.
        struct LinesKey {
            std::uint64_t data = 0;
            Locale locale = Locale::En;
            float width = -1;
            bool operator==(const LinesKey&) const = default;
        };
        using Heights = std::unordered_map<std::string, float>;
        struct LinesAt {
            LinesKey key;
            Heights heights;
        };
        std::vector<LinesAt> lines_at;  // the latest last
        std::optional<LinesKey> lines_pending;
        // The heights are made from lines that stand in for those of their
        // width; made again at the next frame once a worker's lines came.
        bool standing_in = false;
        bool stale = false;
        // The kept lines of `key` (made the latest), or none.
        const Heights* lines_of(const LinesKey& key);
        // The latest lines kept in the language, standing in for others.
        const Heights* stand_in(Locale locale) const;
        void keep_lines(LinesKey key, Heights heights);

        // Whether the heights must be measured again for this frame (the
        // figures, the language or the ticker column's width changed), and
        // whether one more frame is to be asked for, to lay the rows out at
        // their new heights: once for each figures, language and table width,
        // however the ticker column's width moves meanwhile, so that frames
        // never ask for each other without end.
        struct Remeasure {
            bool heights = false;
            bool extra_frame = false;
        };
        Remeasure remeasure(const FrameKey& frame, float ticker_width);
        // After a frame laid the table out: whether one more frame is to be
        // asked for, the ticker column now `drawn_width` wide where its rows
        // were measured at another width (new figures that move the
        // columns). Under the same once-for-each rule as remeasure's.
        bool frame_for_drawn_width(const FrameKey& frame, float drawn_width);
    };
    MeasuredRows measured_rows;
    // The holdings table's columns for the overview figures and the groups
    // they were combined for.
    struct ColumnNeedsCache {
        std::uint64_t overview_revision = 0;
        std::string groups;  // the groups shown, by key
        float ticker_room = 0;
        std::vector<float> needs;
        std::vector<float> fits;
    };
    std::optional<ColumnNeedsCache> column_needs;

    static PortfolioPage create(NorvexView& view, NorvexView::Cx& cx);
    ui::Element render(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
    // The dark totals bar under the overview of a loaded portfolio.
    std::optional<ui::Element> render_footer(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
    void account_data_loaded(NorvexView& view, jobs::AccountData& data, NorvexView::Cx& cx);
    // Entered through `door`: from the menu on the overview, or on a holding
    // with one of its activity rows unfolded.
    void enter(const page_hooks::PageDoor& door);
    // A shared dialog's save or opening: the status line and the holding
    // shown follow it.
    void dialog_news(NorvexView& view, const page_hooks::DialogNews& news, NorvexView::Cx& cx);

    // The holding shown still exists in the loaded portfolio, and the price
    // history shown is its instrument's.
    bool has_selected_holding(const NorvexView& view) const;

    // The figures the page shows now (the view holds account data), and
    // their count of computations, which what is kept from them is keyed by.
    const PortfolioFigures& figures(const NorvexView& view);
    std::uint64_t figures_revision() const { return figures_revision_; }
    // The overview's group choices (key, label), the groups the filter
    // shows with their totals, and the totals of every position they show:
    // made once for the frames that show the same overview figures, language
    // and filter.
    struct OverviewGroups {
        std::uint64_t overview_revision = 0;
        Locale locale = Locale::En;
        std::vector<std::string> filter;
        std::vector<std::pair<std::string, std::string>> choices;
        std::vector<PortfolioGroupRow> groups;
        std::vector<portfolio::PositionTotals> group_totals;  // in the order of `groups`
        portfolio::PositionTotals shown_totals;
        std::size_t shown_count = 0;
    };
    const OverviewGroups& overview_groups(const NorvexView& view, const OverviewFigures& overview);

    // What the overview shows: the figures and measures for the data and
    // choices as they are now once a worker made them, and until then the
    // last ones, in their own currency (none before the first). Starts the
    // worker when they are not there and not on their way.
    const OverviewFigures* overview_figures(NorvexView& view, ui::Window& window, NorvexView::Cx& cx);
    // A worker's result: taken when it is the one asked for last.
    void on_overview_figures(OverviewFigures::Key key, ui::JobOutcome<OverviewFigures> outcome, NorvexView::Cx& cx);
    // The ticker lines a worker measured at a width: kept, and the rows laid
    // out again when they stood in for them.
    void on_ticker_lines(MeasuredRows::LinesKey key, ui::JobOutcome<MeasuredRows::Heights> outcome, NorvexView::Cx& cx);

    // ---- actions ----------------------------------------------------------
    void open_holding(NorvexView& view, std::string holding_id, NorvexView::Cx& cx);
    void close_holding(NorvexView& view, NorvexView::Cx& cx);
    void show_all_groups(NorvexView& view, NorvexView::Cx& cx);
    void toggle_group_chip(NorvexView& view, std::string key, NorvexView::Cx& cx);
    void toggle_group_folded(NorvexView& view, std::string key, NorvexView::Cx& cx);
    void toggle_expanded_row(NorvexView& view, std::string key, NorvexView::Cx& cx);
    void toggle_all_activity(NorvexView& view, NorvexView::Cx& cx);
    void show_brokers(NorvexView& view, NorvexView::Cx& cx);
    void show_market_data(NorvexView& view, NorvexView::Cx& cx);
    void retry_load(NorvexView& view, NorvexView::Cx& cx) { view.load_account_data(false, cx); }
    // A net value review line: the holding's page, the brokers page or the
    // tax settings.
    void open_review_fix(NorvexView& view, std::string holding_id, Page target, NorvexView::Cx& cx);

private:
    struct FiguresKey {
        std::uint64_t data = 0;  // the loaded data's version
        format::Currency display = format::Currency::EUR;
        std::string valuation_date;
        bool operator==(const FiguresKey&) const = default;
    };
    std::optional<FiguresKey> figures_key_;
    std::shared_ptr<const PortfolioFigures> figures_;
    std::uint64_t figures_revision_ = 0;
    std::optional<OverviewFigures> overview_;
    std::optional<OverviewGroups> overview_groups_;
    std::optional<OverviewFigures::Key> pending_overview_;
    std::uint64_t overview_revision_ = 0;
    void take_overview(OverviewFigures made, ui::App& app);
};

}  // namespace norvex
