/*
 * Builds a text input from its options and rewrites the translated placeholders of a set in
 * another language.
 */
#include "main/view_inputs.h"

#include "main/input_updates.h"

namespace norvex {

ui::Entity<ui::TextInput> make_input(const InputOptions& options, Locale locale, ui::App& app) {
    ui::TextInputOptions made;
    made.multi_line = options.multi_line;
    made.masked = options.masked;
    made.placeholder = options.translated ? i18n::tr(locale, options.placeholder) : std::string(options.placeholder);
    return app.new_entity<ui::TextInput>([&](ui::Context<ui::TextInput>& icx) { return ui::TextInput(icx, made); });
}

// Looks up each stored key again rather than the text shown, so switching languages repeatedly
// loses nothing.
void InputSet::apply_placeholders(Locale locale, ui::App& app) const {
    for (const auto& [input, key] : translated_) {
        input_entity_update::set_placeholder(input, i18n::tr(locale, key), app);
    }
}

}  // namespace norvex
