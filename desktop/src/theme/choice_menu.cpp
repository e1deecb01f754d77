#include "theme/choice_menu.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "theme/containers.h"
#include "theme/tokens.h"

namespace norvex::theme {

namespace {

// The list's frame: popup_menu's padding and gap, its border, the cap on its
// width; a long list's rows are one line of this height.
constexpr float LIST_PADDING = 4;
constexpr float LIST_GAP = 2;
constexpr float LIST_BORDER = 1;
constexpr float LIST_MAX_WIDTH = 360;
constexpr float LONG_ROW_HEIGHT = 32;
// Rows built beyond each end of the visible part, so that a wheel step or
// an arrow key shows rows already there.
constexpr std::size_t OVERSCAN_ROWS = 8;

// Keeps a press on a row from reaching the select box or whatever lies
// behind the list.
void keep_press_in_menu(const ui::MouseDownEvent&, ui::Window& window, ui::App&) { window.stop_propagation(); }

// A row's label wraps, so that no option is cut; a long list's rows are one
// line each, as the rows not built are counted at one row's height.
ui::Div row_label(std::string label, bool one_line) {
    ui::Div cell = ui::div().flex_1().min_w(0);
    cell = one_line ? std::move(cell).truncate() : std::move(cell).overflow_x_hidden();
    return std::move(cell).child(ui::text(std::move(label)));
}

ui::Div choice_row(std::string row_id, ChoiceOption option, bool chosen, std::shared_ptr<const ChooseHandler> choose,
                   bool one_line = false) {
    ui::Div row = ui::div()
                      .id(std::move(row_id))
                      .flex_row()
                      .items_center()
                      .justify_between()
                      .gap(12)
                      .px(10)
                      .py(7)
                      .rounded(radius::sm)
                      .text_size(text_size::label)
                      .text_color(option.muted ? muted() : ink())
                      .on_mouse_down(ui::MouseButton::Left, keep_press_in_menu)
                      .on_click([choose, id = option.id](const ui::ClickEvent&, ui::Window& window, ui::App& app) {
                          if (*choose) (*choose)(id, window, app);
                      })
                      .child(row_label(std::move(option.label), one_line));
    if (one_line) row = std::move(row).h(LONG_ROW_HEIGHT).flex_shrink_0();
    return choice_entry(std::move(row), chosen);
}

std::string long_row_id(const std::string& id, std::size_t k) { return id + "-opt-" + std::to_string(k); }

float long_row_pitch() { return LONG_ROW_HEIGHT + LIST_GAP; }

struct RowSpan {
    std::size_t first = 0;
    std::size_t last = 0;  // one past
};

// The rows of a long list near its visible part, as the last frame scrolled
// it; the frame that opens it shows the chosen row.
RowSpan long_rows_in_view(const ChoiceMenuOptions& options, std::size_t count, std::size_t chosen) {
    const float pitch = long_row_pitch();
    const float view = options.max_height - 2 * (LIST_BORDER + LIST_PADDING);
    const std::string menu_id = options.id + "-menu";
    float offset = 0;
    if (options.window && options.window->has_state(menu_id)) {
        offset = options.window->scroll_offset(menu_id).y;
    } else if (chosen < count) {
        offset = std::max(0.0f, static_cast<float>(chosen) * pitch - view / 2);
    }
    const auto row_at = [&](float y) { return static_cast<std::size_t>(std::max(0.0f, y) / pitch); };
    RowSpan span;
    span.first = std::min(count, row_at(offset));
    span.last = std::min(count, row_at(offset + view) + 1);
    span.first = span.first > OVERSCAN_ROWS ? span.first - OVERSCAN_ROWS : 0;
    span.last = std::min(count, span.last + OVERSCAN_ROWS);
    return span;
}

// Stands for `rows` rows not built, less the gap the list puts beside it.
ui::Div rows_spacer(std::size_t rows) {
    return ui::div().w_full().flex_shrink_0().h(static_cast<float>(rows) * long_row_pitch() - LIST_GAP);
}

// The press-outside handler of the list, minus presses on the select box.
ui::MouseDownHandler outside_box(std::string box_id, ui::MouseDownHandler on_press_outside) {
    return [box_id = std::move(box_id), close = std::move(on_press_outside)](const ui::MouseDownEvent& event,
                                                                             ui::Window& window, ui::App& app) {
        const std::optional<ui::Bounds> box = window.bounds_of(box_id);
        if (box && box->contains(event.position)) return;
        if (close) close(event, window, app);
    };
}

ui::Div list_frame(ChoiceMenuOptions& options, ui::MouseDownHandler on_press_outside,
                   std::string_view id_suffix = "-menu") {
    const std::string& box_id = options.box_id.empty() ? options.id : options.box_id;
    return popup_menu({.id = options.id + std::string(id_suffix),
                       .offset = {0, 5},
                       .min_width = options.min_width,
                       .padding = LIST_PADDING,
                       .gap = LIST_GAP},
                      outside_box(box_id, std::move(on_press_outside)))
        .max_w(LIST_MAX_WIDTH)
        .max_h(options.max_height)
        .overflow_y_scroll()
        .occlude();
}

// A long list's rows are one line each: the list is as wide as the widest
// menu, or as its select box where that is wider, so that it cuts no entry a
// box of that width shows.
float long_list_width(const ChoiceMenuOptions& options) {
    float width = std::max(options.min_width, LIST_MAX_WIDTH);
    const std::string& box_id = options.box_id.empty() ? options.id : options.box_id;
    if (options.window) {
        if (const std::optional<ui::Bounds> box = options.window->bounds_of(box_id))
            width = std::max(width, box->width);
    }
    return width;
}

ui::Div long_choice_rows(ChoiceMenuOptions& options, ChooseHandler on_choose, ui::MouseDownHandler on_press_outside) {
    const LongChoiceList& long_list = *options.long_list;
    const std::vector<ChoiceOption>& all = long_list.options;
    const std::size_t count = all.size();
    std::size_t chosen = count;
    for (std::size_t k = 0; k < count && chosen == count; ++k) {
        if (all[k].id == options.chosen) chosen = k;
    }
    const bool opening = !options.window || !options.window->has_state(options.id + "-menu");
    const RowSpan span = long_rows_in_view(options, count, chosen);
    const float width = long_list_width(options);
    ui::Div list =
        list_frame(options, std::move(on_press_outside)).w(width).max_w(width).menu_entries(long_list.entries);
    if (span.first > 0) list = std::move(list).child(rows_spacer(span.first));
    const auto choose = std::make_shared<const ChooseHandler>(std::move(on_choose));
    for (std::size_t k = span.first; k < span.last; ++k) {
        ui::Div row = choice_row(long_row_id(options.id, k), all[k], k == chosen, choose, true);
        if (k == chosen && opening) row = std::move(row).reveal_when_shown();
        list = std::move(list).child(std::move(row));
    }
    if (span.last < count) list = std::move(list).child(rows_spacer(count - span.last));
    return list;
}

// A muted line where the rows will be, no entry the keys could reach. A
// list of its own: the one with the rows opens afresh when they come, on
// its chosen row, which takes the focus.
ui::Div loading_rows(ChoiceMenuOptions& options, ui::MouseDownHandler on_press_outside) {
    const float width = long_list_width(options);
    return list_frame(options, std::move(on_press_outside), "-menu-loading")
        .w(width)
        .max_w(width)
        .child(ui::div()
                   .id(options.id + "-loading")
                   .h(LONG_ROW_HEIGHT)
                   .px(10)
                   .flex_row()
                   .items_center()
                   .text_size(text_size::label)
                   .text_color(muted())
                   .child(ui::text(options.loading_label)));
}

ui::Div choice_list(ChoiceMenuOptions& options, ChooseHandler on_choose, ui::MouseDownHandler on_press_outside) {
    if (options.long_list) return long_choice_rows(options, std::move(on_choose), std::move(on_press_outside));
    if (!options.loading_label.empty()) return loading_rows(options, std::move(on_press_outside));
    ui::Div list = list_frame(options, std::move(on_press_outside));
    const auto choose = std::make_shared<const ChooseHandler>(std::move(on_choose));
    for (std::size_t k = 0; k < options.options.size(); ++k) {
        ChoiceOption& option = options.options[k];
        const bool chosen = option.id == options.chosen;
        std::string row_id = !option.element_id.empty()       ? option.element_id
                             : !options.row_id_prefix.empty() ? options.row_id_prefix + option.id
                                                              : options.id + "-opt-" + std::to_string(k);
        list = std::move(list).child(choice_row(std::move(row_id), std::move(option), chosen, choose));
    }
    return list;
}

}  // namespace

std::shared_ptr<const LongChoiceList> long_choice_list(const std::string& id, std::vector<ChoiceOption> options,
                                                       std::vector<std::string> lowered_labels) {
    auto entries = std::make_shared<ui::MenuEntries>();
    entries->first_top = LIST_PADDING;
    entries->pitch = long_row_pitch();
    entries->ids.reserve(options.size());
    for (std::size_t k = 0; k < options.size(); ++k) entries->ids.push_back(long_row_id(id, k));
    if (lowered_labels.size() != options.size()) {
        lowered_labels.clear();
        for (const ChoiceOption& option : options) lowered_labels.push_back(text::to_lower(option.label));
    }
    entries->lowered_labels = std::move(lowered_labels);
    auto list = std::make_shared<LongChoiceList>();
    list->options = std::move(options);
    list->entries = std::move(entries);
    return list;
}

ui::Div choice_menu(ChoiceMenuOptions options, ui::Div select_box, ChooseHandler on_choose,
                    ui::MouseDownHandler on_press_outside) {
    // Reached by Tab like the typed fields; Enter or Space opens it.
    if (!options.disabled) select_box = std::move(select_box).tab_stop();
    ui::Div popup = ui::div().id(options.id + "-popup").relative().child(std::move(select_box));
    if (options.full_width) popup = std::move(popup).w_full();
    if (!options.open || options.disabled) return popup;
    return std::move(popup).child(choice_list(options, std::move(on_choose), std::move(on_press_outside)));
}

}  // namespace norvex::theme
