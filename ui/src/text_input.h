#pragma once
// Text inputs: entities that hold the text, the caret, the selection and the
// undo history across frames; `text_field` draws one and routes the mouse
// and the keyboard to it. Every change of the text emits InputEvent::Change
// at once, also when the program sets the text, so a subscriber sees the
// state of its own view as it was when the change was made.
//
// A focused input's caret blinks on the executor's clock (so tests drive it
// with their fake clock) and stays solid for a while after every edit or
// caret move. A single-line field scrolls sideways to keep the caret in view.
// The field draws its text in the font its element inherits, like any text.
//
// Masked inputs (passwords, keys) keep their text in a SecretString that is
// wiped on clear and release, show one dot per character unless revealed,
// keep no undo history and never put their text on the clipboard.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "base/secret.h"
#include "element.h"
#include "executor.h"

namespace norvex::ui {

struct InputEvent {
    enum class Kind : std::uint8_t { Change, Enter, Focus, Blur };
    Kind kind = Kind::Change;
    // Enter with Ctrl held.
    bool secondary = false;
};

// How long the caret stays shown, then hidden, while the input has the focus.
inline constexpr Duration kCaretBlinkInterval = std::chrono::milliseconds(500);

struct TextInputOptions {
    bool multi_line = false;
    bool masked = false;
    std::string placeholder;
};

class TextInput {
public:
    TextInput(Context<TextInput>& cx, TextInputOptions options = {});
    ~TextInput();
    TextInput(TextInput&&) noexcept = default;
    TextInput& operator=(TextInput&&) noexcept = default;

    // The whole text (a view onto the input's own buffer).
    std::string_view text() const { return buffer_.view(); }
    // Leading and trailing white space removed.
    std::string trimmed_text() const;
    const std::string& placeholder() const { return placeholder_; }
    bool multi_line() const { return multi_line_; }
    bool masked() const { return masked_; }
    bool revealed() const { return revealed_; }
    bool disabled() const { return disabled_; }
    const FocusHandle& focus_handle() const { return focus_; }
    // Byte offsets into text(); equal when nothing is selected.
    std::size_t caret() const { return caret_; }
    std::size_t anchor() const { return anchor_; }
    std::string_view selected_text() const;
    // The text shown: dots for a masked input that is not revealed.
    SecretString display_text() const;
    const std::string& composition() const { return composition_; }
    // Whether the blinking caret is in its shown phase (true while unfocused).
    bool caret_visible() const { return blink_->shown; }
    // The caret's phase, which the drawn caret follows without a frame.
    const std::shared_ptr<BlinkPhase>& blink_phase() const { return blink_; }
    // The sideways scroll of the field's text.
    const ScrollHandle& scroll_handle() const { return scroll_; }

    // Replaces the whole text, caret at the end; emits Change when it differs.
    // Writing the text already there changes nothing, the caret included.
    // A single-line text written here stays the program's until the user
    // edits it: coming into the field (Tab, a click, a focus call) selects it
    // whole, so that typing replaces it instead of running on from its end.
    void set_text(std::string_view text, Context<TextInput>& cx);
    bool holds_program_text() const { return program_text_; }
    void clear(Context<TextInput>& cx) { set_text({}, cx); }
    void set_placeholder(std::string placeholder, Context<TextInput>& cx);
    void set_disabled(bool disabled, Context<TextInput>& cx);
    void set_revealed(bool revealed, Context<TextInput>& cx);
    void focus(Window& window, Context<TextInput>& cx);
    void select_all(Context<TextInput>& cx);
    void move_to(std::size_t offset, bool extend, Context<TextInput>& cx);

    // Input from text_field (and tests).
    void key_down(const KeyDownEvent& event, Window& window, Context<TextInput>& cx);
    // Inserts in place of the selection, as typing does.
    void insert(std::string_view text, Context<TextInput>& cx);
    // The caret offset nearest to `x` pixels from the start of `line`, the
    // text being drawn in `font`.
    std::size_t offset_at(float x, std::size_t line, const FontRef& font, TextMeasurer& measurer) const;

private:
    struct Snapshot {
        std::string text;
        std::size_t caret = 0;
    };
    void replace_selection(std::string_view with, Context<TextInput>& cx);
    // Shows the caret and starts its blinking anew (only while focused).
    void restart_blink(Context<TextInput>& cx);
    static void schedule_blink(WeakEntity<TextInput> weak, std::uint64_t generation, App& app);
    void remember();
    void entered(bool focused);
    void undo(Context<TextInput>& cx);
    std::size_t line_start(std::size_t at) const;
    std::size_t line_end(std::size_t at) const;
    std::size_t vertical(std::size_t at, int lines) const;
    std::size_t selection_start() const { return std::min(caret_, anchor_); }
    std::size_t selection_end() const { return std::max(caret_, anchor_); }

    SecretString buffer_;
    std::string placeholder_;
    bool multi_line_ = false;
    bool masked_ = false;
    bool revealed_ = false;
    bool disabled_ = false;
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    std::string composition_;
    std::vector<Snapshot> undo_;
    FocusHandle focus_;
    ScrollHandle scroll_;
    bool focused_ = false;
    bool program_text_ = false;
    std::shared_ptr<BlinkPhase> blink_ = std::make_shared<BlinkPhase>();
    // A blink timer only acts while its generation is current: focus changes
    // and edits start a new one, so stale timers run out harmlessly.
    std::uint64_t blink_generation_ = 0;
};

// Draws the input with the app's theme colours: border, placeholder, text or
// dots, selection, caret while focused, composition underlined. The caller
// may style the returned element further (size, padding, font).
// What assistive technology calls the reveal control in either state.
struct RevealLabels {
    std::string show;
    std::string hide;
};
struct TextFieldOptions {
    // A masked input gets a control at its end ("{id}-reveal") that shows or
    // hides its characters.
    bool reveal_toggle = false;
    RevealLabels reveal_labels{};
    // Above 0: while the field is not focused, a single-line value too wide
    // for it shows from its start, stepped down in size as far as this,
    // and cut with "…" where even that does not fit, so that a cut value
    // never passes for a whole one. Focused, it scrolls as usual.
    float idle_least_size = 0;
};
Div text_field(const Entity<TextInput>& input, std::string id, Window& window, App& app, TextFieldOptions options = {});

}  // namespace norvex::ui
