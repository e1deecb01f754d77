// The columns a table's rows share: what each needs, and the widths they
// take in a row.

#include "layout_engine.h"

namespace norvex::ui::layout_engine {
namespace {

void collect_cells(Node& n, std::vector<Node*>& out) {
    if (n.columns) out.push_back(&n);
    for (auto& child : n.children) collect_cells(*child, out);
}

// What each column takes at least in a row `avail` wide (less its gaps):
// its preferred width where the row has room for all of them, else its
// need for those that give up the most, one after another.
std::vector<float> least_in_row(const TableColumns::State& st, float avail) {
    std::vector<float> least = st.least;
    float total = 0;
    for (std::size_t i = 0; i < least.size(); ++i) {
        if (i < st.preferred.size()) least[i] = std::max(least[i], st.preferred[i]);
        total += least[i];
    }
    while (total > avail) {
        std::size_t most = least.size();
        float given = 0;
        for (std::size_t i = 0; i < least.size(); ++i) {
            if (least[i] - st.least[i] > given) {
                given = least[i] - st.least[i];
                most = i;
            }
        }
        if (most == least.size()) break;
        total -= given;
        least[most] = st.least[most];
    }
    return least;
}

// The widths of the columns in a row whose inner width is `row_inner`: the
// shares of what is left once the columns held at their need have it.
// Without a width (the row measured for its content) every column takes
// its need.
const std::vector<float>& solve_columns(TableColumns::State& st, std::optional<float> row_inner) {
    const std::size_t n = st.shares.size();
    if (st.least.size() != n) st.least.assign(n, 0);
    if (!row_inner) return st.least;
    if (st.solved_for == *row_inner && st.widths.size() == n) return st.widths;
    const float avail = *row_inner - st.gap * static_cast<float>(n > 0 ? n - 1 : 0);
    const std::vector<float> least = least_in_row(st, avail);
    st.widths.assign(n, 0);
    std::vector<bool> held(n, false);
    while (true) {
        float shares = 0, left = avail;
        for (std::size_t i = 0; i < n; ++i) {
            if (held[i]) {
                left -= st.widths[i];
            } else {
                shares += st.shares[i];
            }
        }
        auto share_of = [&](std::size_t i) { return shares > 0 ? left * st.shares[i] / shares : 0.0f; };
        bool clamped = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (!held[i] && share_of(i) < least[i]) {
                st.widths[i] = least[i];
                held[i] = true;
                clamped = true;
            }
        }
        if (clamped) continue;
        for (std::size_t i = 0; i < n; ++i) {
            if (!held[i]) st.widths[i] = share_of(i);
        }
        break;
    }
    st.solved_for = *row_inner;
    return st.widths;
}

}  // namespace

float cell_width(const Node& cell, std::optional<float> row_inner) {
    TableColumns::State& st = *cell.columns;
    const std::vector<float>& widths = solve_columns(st, row_inner);
    const std::size_t first = std::min<std::size_t>(cell.column_first, widths.size());
    const std::size_t end = std::min<std::size_t>(first + cell.column_span, widths.size());
    float width = 0;
    for (std::size_t i = first; i < end; ++i) width += widths[i];
    if (end > first) width += st.gap * static_cast<float>(end - first - 1);
    return width;
}

// Every column's need: the widest min-content of its cells, and no less
// than the columns' own needs; a cell that spans several columns widens
// them by their shares where they fall short.
void Engine::measure_columns(Node& root) {
    std::vector<Node*> cells;
    collect_cells(root, cells);
    for (Node* cell : cells) {
        TableColumns::State& st = *cell->columns;
        st.least = st.needs;
        st.least.resize(st.shares.size(), 0);
        st.solved_for = -1;
    }
    for (const bool spanning : {false, true}) {
        for (Node* cell : cells) {
            if ((cell->column_span > 1) != spanning) continue;
            TableColumns::State& st = *cell->columns;
            const std::size_t first = cell->column_first;
            const std::size_t end = std::min<std::size_t>(first + cell->column_span, st.least.size());
            if (first >= end) continue;
            Input in;
            in.avail_w = Avail::min_content();
            const float need = compute(*cell, in).width;
            float have = st.gap * static_cast<float>(end - first - 1), shares = 0;
            for (std::size_t i = first; i < end; ++i) {
                have += st.least[i];
                shares += st.shares[i];
            }
            if (need <= have) continue;
            for (std::size_t i = first; i < end; ++i) {
                const float part = shares > 0 ? st.shares[i] / shares : 1.0f / static_cast<float>(end - first);
                st.least[i] += (need - have) * part;
            }
        }
    }
}

}  // namespace norvex::ui::layout_engine
