/*
 * Small writes to text inputs, built in layers: `on_input` opens an update on the entity, the
 * single setters each run one such update, and the combined setters call those in a fixed order. A
 * combined setter is therefore several updates in a row, not one. The Change event of a new text
 * comes before any focus move that follows it.
 */
#include "main/input_updates.h"

#include "api/jobs/account_data.h"
#include "money/format.h"
#include "settings/i18n.h"

namespace norvex::input_entity_update {

namespace {

// Takes the entity's update and passes its two arguments on to `f`. Everything is captured by
// reference, which holds because the update runs before this call returns.
template <class F>
void on_input(const Input& input, ui::App& app, F&& f) {
    app.update(input, [&](ui::TextInput& t, ui::Context<ui::TextInput>& cx) { f(t, cx); });
}

void focus(const Input& input, ui::Window& window, ui::App& app) {
    on_input(input, app, [&](ui::TextInput& t, ui::Context<ui::TextInput>& cx) { t.focus(window, cx); });
}

}  // namespace

void set_text(const Input& input, std::string_view text, ui::App& app) {
    // `text` may view storage that a Change handler rewrites while the update runs; the copy keeps
    // the new text intact until the call ends.
    const std::string owned(text);
    on_input(input, app, [&](ui::TextInput& t, ui::Context<ui::TextInput>& cx) { t.set_text(owned, cx); });
}

void clear(const Input& input, ui::App& app) { set_text(input, {}, app); }

// The formatted value may be a temporary: it lives until `set_text` returns, and `set_text` copies
// it first.
void set_decimal(const Input& input, std::string_view stored, Locale locale, ui::App& app) {
    set_text(input, format::editable_decimal(stored, locale), app);
}

void set_today(const Input& input, ui::App& app) { set_text(input, jobs::date_text(jobs::local_today()), app); }

void set_text_and_focus(const Input& input, std::string_view text, ui::Window& window, ui::App& app) {
    set_text(input, text, app);
    focus(input, window, app);
}

void clear_and_focus(const Input& input, ui::Window& window, ui::App& app) {
    set_text_and_focus(input, {}, window, app);
}

// The focus is asked of the given window at the moment of the call; a skipped text is not kept for
// later, so the caller has to write it again once the focus has left.
void set_text_unless_focused(const Input& input, std::string_view text, ui::Window& window, ui::App& app) {
    if (window.is_focused(input.read().focus_handle())) return;
    set_text(input, text, app);
}

void set_placeholder(const Input& input, std::string placeholder, ui::App& app) {
    // The placeholder is moved out inside the callback, so the callback is good for one run only.
    on_input(input, app,
             [&](ui::TextInput& t, ui::Context<ui::TextInput>& cx) { t.set_placeholder(std::move(placeholder), cx); });
}

void set_symbol_placeholder(const Input& input, Locale locale, ui::App& app) {
    set_placeholder(input, i18n::tr(locale, "Ticker or fund name"), app);
}

void set_placeholder_and_decimal(const Input& input, std::string placeholder, std::string_view stored, Locale locale,
                                 ui::App& app) {
    set_placeholder(input, std::move(placeholder), app);
    set_decimal(input, stored, locale, app);
}

// The focus comes last, as a third update, so a Change handler run by the new text still sees the
// focus where it was before.
void set_placeholder_decimal_and_focus(const Input& input, std::string placeholder, std::string_view stored,
                                       Locale locale, ui::Window& window, ui::App& app) {
    set_placeholder_and_decimal(input, std::move(placeholder), stored, locale, app);
    focus(input, window, app);
}

void set_placeholder_text_and_focus(const Input& input, std::string placeholder, std::string_view text,
                                    ui::Window& window, ui::App& app) {
    set_placeholder(input, std::move(placeholder), app);
    set_text_and_focus(input, text, window, app);
}

// Only the text depends on the focus: the placeholder is replaced even while the user is typing in
// the input.
void set_placeholder_then_text_unless_focused(const Input& input, std::string placeholder, std::string_view text,
                                              ui::Window& window, ui::App& app) {
    set_placeholder(input, std::move(placeholder), app);
    set_text_unless_focused(input, text, window, app);
}

}  // namespace norvex::input_entity_update

namespace norvex {

// Returns a string of its own, so the caller may change or clear the input and still use what it
// read.
std::string read_input_text(const ui::Entity<ui::TextInput>& input) { return input.read().trimmed_text(); }

}  // namespace norvex
