#pragma once
// The text inputs of a long list's rows in view: made when a frame first
// draws a row, from the text its row holds, kept by the row's id while the
// row is drawn, and let go with their subscriptions once a frame no longer
// draws it. The row's state keeps the text (every change reaches its
// handler), so a row that comes back into view gets an input holding what
// was typed, and a list of any length holds inputs for a screenful only.

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "main/norvex_view.h"
#include "main/view_inputs.h"

namespace norvex {

class ShownInputs {
public:
    using Handler = std::function<void(NorvexView&, const ui::InputEvent&, NorvexView::Cx&)>;
    // What a new input starts with.
    struct Start {
        InputOptions options;
        std::string text;
        bool disabled = false;
        Handler on_event;
    };

    // The input `slot` of the row `row_id`, made from `start` when the row
    // has none; marks it drawn in this frame.
    const NorvexView::Input& input(std::string_view row_id, std::size_t slot, const std::function<Start()>& start,
                                   NorvexView& view, NorvexView::Cx& cx);
    // Lets go of the inputs of the rows no frame asked for since the last
    // sweep.
    void sweep();
    void clear() { rows_.clear(); }
    // Lets go of the inputs of the rows `keep` says no to.
    void sweep_rows(const std::function<bool(std::string_view)>& keep);
    // The input while its row is drawn.
    const NorvexView::Input* find(std::string_view row_id, std::size_t slot) const;
    std::size_t size() const { return rows_.size(); }
    // Every input held, as the row's id and the slot.
    void each(const std::function<void(std::string_view, std::size_t, const NorvexView::Input&)>& f) const;
    // The translated placeholders again, in `locale`.
    void translate(Locale locale, ui::App& app) const;

private:
    struct Held {
        NorvexView::Input input;
        ui::Subscription subscription;
        std::string_view placeholder;  // the key, when translated
    };
    struct Row {
        std::array<std::optional<Held>, 4> slots;
        bool drawn = true;
    };
    std::map<std::string, Row, std::less<>> rows_;
};

}  // namespace norvex
