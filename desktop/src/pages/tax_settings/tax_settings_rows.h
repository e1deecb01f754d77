#pragma once
// Finding a row of the tax settings form and a loaded broker, and the rate
// placeholders, for the form's building and its listeners. Internal to the page.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "main/norvex_view.h"

namespace norvex::tax_settings_rows {

// The rate input's placeholder: a per-sale rule asks for its rate, others
// fall back to the residence's.
constexpr std::string_view RATE_PLACEHOLDER_PER_SALE = "enter rate";
constexpr std::string_view RATE_PLACEHOLDER_RESIDENCE = "use residence rate";

template <class Row>
Row* find_row(std::vector<Row>& rows, std::uint64_t id) {
    auto found = std::find_if(rows.begin(), rows.end(), [id](const Row& row) { return row.id == id; });
    return found == rows.end() ? nullptr : &*found;
}

inline const portfolio::Broker* loaded_broker(const NorvexView& view, std::string_view id) {
    if (!view.dashboard || !view.dashboard->portfolio) return nullptr;
    for (const portfolio::Broker& broker : view.dashboard->portfolio->brokers) {
        if (broker.id == id) return &broker;
    }
    return nullptr;
}

}  // namespace norvex::tax_settings_rows
