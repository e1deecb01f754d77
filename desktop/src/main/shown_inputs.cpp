/*
 * Keeps text inputs in a map from row id to a row of four optional slots, filled on demand. While
 * a frame is drawn, input() marks each row it is asked for and makes the slot's input on first
 * request. sweep() then erases the unmarked rows and clears the marks of the rest, so it has to
 * run after the drawing, not in the middle of it. The lookups and translate() only read the map
 * and mark nothing.
 */
#include "main/shown_inputs.h"

#include "main/input_updates.h"
#include "settings/i18n.h"

namespace norvex {

// The slot must be below 4, since at() throws beyond that. The reference stays good while other
// rows come and go, until this row is erased.
const NorvexView::Input& ShownInputs::input(std::string_view row_id, std::size_t slot,
                                            const std::function<Start()>& start, NorvexView& view, NorvexView::Cx& cx) {
    auto found = rows_.find(row_id);
    if (found == rows_.end()) found = rows_.emplace(std::string(row_id), Row{}).first;
    Row& row = found->second;
    row.drawn = true;
    if (std::optional<Held>& held = row.slots.at(slot)) return held->input;
    Start made = start();
    // The placeholder key is kept as a view, so its characters must outlive the input.
    Held held{make_input(made.options, view.preferences.locale, cx.app()),
              {},
              made.options.translated ? made.options.placeholder : std::string_view()};
    ui::App& app = cx.app();
    // The row's own text: nobody reacts to it being written.
    if (!made.text.empty()) input_entity_update::set_text(held.input, made.text, app);
    if (made.disabled) {
        held.input.update(app, [](ui::TextInput& in, ui::Context<ui::TextInput>& icx) { in.set_disabled(true, icx); });
    }
    held.subscription = cx.subscribe<ui::InputEvent>(
        held.input, [on_event = std::move(made.on_event)](NorvexView& v, const ui::InputEvent& event,
                                                          NorvexView::Cx& vcx) { on_event(v, event, vcx); });
    row.slots[slot] = std::move(held);
    return row.slots[slot]->input;
}

void ShownInputs::sweep() {
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!it->second.drawn) {
            it = rows_.erase(it);
        } else {
            it->second.drawn = false;
            ++it;
        }
    }
}

void ShownInputs::sweep_rows(const std::function<bool(std::string_view)>& keep) {
    std::erase_if(rows_, [&](const auto& entry) { return !keep(entry.first); });
}

const NorvexView::Input* ShownInputs::find(std::string_view row_id, std::size_t slot) const {
    const auto found = rows_.find(row_id);
    // A slot out of range gives null here, where input() would throw.
    if (found == rows_.end() || found->second.slots.size() <= slot || !found->second.slots[slot]) return nullptr;
    return &found->second.slots[slot]->input;
}

void ShownInputs::each(const std::function<void(std::string_view, std::size_t, const NorvexView::Input&)>& f) const {
    for (const auto& [id, row] : rows_) {
        for (std::size_t slot = 0; slot < row.slots.size(); ++slot) {
            if (row.slots[slot]) f(id, slot, row.slots[slot]->input);
        }
    }
}

void ShownInputs::translate(Locale locale, ui::App& app) const {
    for (const auto& [id, row] : rows_) {
        for (const std::optional<Held>& held : row.slots) {
            // An untranslated placeholder was stored as empty, so it stays as first written.
            if (held && !held->placeholder.empty()) {
                input_entity_update::set_placeholder(held->input, i18n::tr(locale, held->placeholder), app);
            }
        }
    }
}

}  // namespace norvex
