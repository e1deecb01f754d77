#pragma once
// The updates the root view runs on its input entities, synchronously on the
// UI thread: the placeholder is replaced before the text, and the focus
// moves only after the text, so the caret lands in the new text. A text
// written here raises the input's Change event at once; callers that must
// not react set NorvexView::suppress_input_events around their writes.

#include <string>
#include <string_view>

#include "base/locale.h"
#include "ui.h"

namespace norvex::input_entity_update {

using Input = ui::Entity<ui::TextInput>;

void set_text(const Input& input, std::string_view text, ui::App& app);
void clear(const Input& input, ui::App& app);
// The stored decimal "12.50" as the locale edits it ("12,50" in hu and ro).
void set_decimal(const Input& input, std::string_view stored, Locale locale, ui::App& app);
// Today's local date, "YYYY-MM-DD".
void set_today(const Input& input, ui::App& app);
void set_text_and_focus(const Input& input, std::string_view text, ui::Window& window, ui::App& app);
void clear_and_focus(const Input& input, ui::Window& window, ui::App& app);
// Skipped while the keyboard focus is on the input, so a recomputed value
// never overwrites what the user is typing.
void set_text_unless_focused(const Input& input, std::string_view text, ui::Window& window, ui::App& app);
void set_placeholder(const Input& input, std::string placeholder, ui::App& app);
// "Ticker or fund name" in `locale`.
void set_symbol_placeholder(const Input& input, Locale locale, ui::App& app);
void set_placeholder_and_decimal(const Input& input, std::string placeholder, std::string_view stored, Locale locale,
                                 ui::App& app);
void set_placeholder_decimal_and_focus(const Input& input, std::string placeholder, std::string_view stored,
                                       Locale locale, ui::Window& window, ui::App& app);
void set_placeholder_text_and_focus(const Input& input, std::string placeholder, std::string_view text,
                                    ui::Window& window, ui::App& app);
void set_placeholder_then_text_unless_focused(const Input& input, std::string placeholder, std::string_view text,
                                              ui::Window& window, ui::App& app);

}  // namespace norvex::input_entity_update

namespace norvex {

// The input's text without leading and trailing white space.
std::string read_input_text(const ui::Entity<ui::TextInput>& input);

}  // namespace norvex
