#pragma once
// One transaction's row of the imports transactions step: its cells, the
// duplicate decision, problems, status and details.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pages/imports/imports_parts.h"

namespace norvex::views::imports {

bool has_text(const std::optional<std::string>& text);
// A cell of the transactions table, `width` wide.
ui::Div row_cell(float width, std::string text);
// The duplicate decision's options, built once into `holder` per frame.
const std::vector<theme::ChoiceOption>& duplicate_options(const Frame& f, std::vector<theme::ChoiceOption>& holder);
// Row `k` of position `i`.
ui::Div transaction_row(const Frame& f, const std::vector<theme::ChoiceOption>& options,
                        const norvex::imports::PreparedPosition& p, const norvex::imports::PreparedTransaction& t,
                        std::size_t i, std::size_t k);

}  // namespace norvex::views::imports
