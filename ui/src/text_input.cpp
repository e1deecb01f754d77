#include "text_input.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/text.h"
#include "window.h"

namespace norvex::ui {
namespace {

constexpr std::string_view kDot = "\u2022";
constexpr std::size_t kUndoDepth = 100;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t next_boundary(std::string_view s, std::size_t at) {
    if (at >= s.size()) return s.size();
    ++at;
    while (at < s.size() && is_continuation(s[at])) ++at;
    return at;
}

std::size_t previous_boundary(std::string_view s, std::size_t at) {
    if (at == 0) return 0;
    --at;
    while (at > 0 && is_continuation(s[at])) --at;
    return at;
}

bool is_word(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) || c == '_';
}

std::size_t next_word(std::string_view s, std::size_t at) {
    while (at < s.size() && !is_word(s[at])) ++at;
    while (at < s.size() && is_word(s[at])) ++at;
    return at;
}

std::size_t previous_word(std::string_view s, std::size_t at) {
    while (at > 0 && !is_word(s[at - 1])) --at;
    while (at > 0 && is_word(s[at - 1])) --at;
    return at;
}

std::size_t code_points(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return !is_continuation(c); }));
}

std::string dots(std::size_t count) {
    std::string out;
    out.reserve(count * kDot.size());
    for (std::size_t i = 0; i < count; ++i) out.append(kDot);
    return out;
}

}  // namespace

TextInput::TextInput(Context<TextInput>& cx, TextInputOptions options)
    : placeholder_(std::move(options.placeholder)), multi_line_(options.multi_line), masked_(options.masked) {
    WeakEntity<TextInput> weak = cx.weak_entity();
    focus_.state()->on_change = [weak](bool focused, Window&, App& app) {
        weak.update(app, [focused](TextInput& input, Context<TextInput>& c) {
            if (!focused) input.composition_.clear();
            input.entered(focused);
            input.focused_ = focused;
            input.restart_blink(c);
            c.notify();
            c.emit(InputEvent{focused ? InputEvent::Kind::Focus : InputEvent::Kind::Blur, false});
        });
    };
}

// The secret buffer wipes itself; the history of a plain input is ordinary text.
TextInput::~TextInput() = default;

std::string TextInput::trimmed_text() const { return std::string(norvex::text::trim(text())); }

std::string_view TextInput::selected_text() const {
    return text().substr(selection_start(), selection_end() - selection_start());
}

SecretString TextInput::display_text() const {
    if (masked_ && !revealed_) return SecretString(std::string_view(dots(code_points(text()))));
    return SecretString(text());
}

void TextInput::set_text(std::string_view value, Context<TextInput>& cx) {
    if (value == text()) return;
    composition_.clear();
    remember();
    buffer_.clear();
    buffer_.append(value);
    caret_ = anchor_ = text().size();
    program_text_ = !multi_line_ && !value.empty();
    restart_blink(cx);
    cx.notify();
    cx.emit(InputEvent{InputEvent::Kind::Change, false});
}

void TextInput::set_placeholder(std::string placeholder, Context<TextInput>& cx) {
    placeholder_ = std::move(placeholder);
    cx.notify();
}

void TextInput::set_disabled(bool disabled, Context<TextInput>& cx) {
    if (disabled_ == disabled) return;
    disabled_ = disabled;
    // A locked input's caret stops blinking; unlocked, it shows at once.
    restart_blink(cx);
    cx.notify();
}

void TextInput::set_revealed(bool revealed, Context<TextInput>& cx) {
    revealed_ = revealed;
    cx.notify();
}

void TextInput::focus(Window& window, Context<TextInput>& cx) {
    if (disabled_) return;
    window.focus(focus_);
    // Also when it had the focus already: the caret shows at once.
    restart_blink(cx);
    cx.notify();
}

void TextInput::select_all(Context<TextInput>& cx) {
    anchor_ = 0;
    caret_ = text().size();
    restart_blink(cx);
    cx.notify();
}

void TextInput::move_to(std::size_t offset, bool extend, Context<TextInput>& cx) {
    caret_ = std::min(offset, text().size());
    if (!extend) anchor_ = caret_;
    restart_blink(cx);
    cx.notify();
}

void TextInput::restart_blink(Context<TextInput>& cx) {
    ++blink_generation_;
    blink_->shown = true;
    if (focused_ && !disabled_) schedule_blink(cx.weak_entity(), blink_generation_, cx.app());
}

void TextInput::schedule_blink(WeakEntity<TextInput> weak, std::uint64_t generation, App& app) {
    // Not kept: a newer generation makes this timer do nothing, and an
    // executor that goes first takes its timers along.
    TimerHandle timer = app.executor().run_after(kCaretBlinkInterval, [weak, generation, &app] {
        weak.update(app, [&](TextInput& input, Context<TextInput>&) {
            if (input.blink_generation_ != generation || !input.focused_ || input.disabled_) return;
            input.blink_->shown = !input.blink_->shown;
            // Only the caret's pixels change: no frame is built for it.
            app.repaint_blinking();
            schedule_blink(weak, generation, app);
        });
    });
    timer.detach();
}

// The program's text is selected while the focus is here, and only then:
// an unfocused field shows no selection.
void TextInput::entered(bool focused) {
    if (!program_text_) return;
    caret_ = text().size();
    anchor_ = focused ? 0 : caret_;
}

void TextInput::remember() {
    if (masked_) return;  // a secret leaves no copies behind
    undo_.push_back({std::string(text()), caret_});
    if (undo_.size() > kUndoDepth) undo_.erase(undo_.begin());
}

void TextInput::undo(Context<TextInput>& cx) {
    if (undo_.empty()) return;
    Snapshot last = std::move(undo_.back());
    undo_.pop_back();
    buffer_.clear();
    buffer_.append(last.text);
    caret_ = anchor_ = std::min(last.caret, text().size());
    program_text_ = false;
    restart_blink(cx);
    cx.notify();
    cx.emit(InputEvent{InputEvent::Kind::Change, false});
}

void TextInput::replace_selection(std::string_view with, Context<TextInput>& cx) {
    const std::size_t start = selection_start(), end = selection_end();
    if (start == end && with.empty()) return;
    remember();
    SecretString next;
    next.reserve(text().size() - (end - start) + with.size());
    next.append(text().substr(0, start));
    next.append(with);
    next.append(text().substr(end));
    buffer_ = std::move(next);
    caret_ = anchor_ = start + with.size();
    program_text_ = false;
    restart_blink(cx);
    cx.notify();
    cx.emit(InputEvent{InputEvent::Kind::Change, false});
}

void TextInput::insert(std::string_view typed, Context<TextInput>& cx) {
    if (disabled_) return;
    std::string clean;
    // Lines pasted into a single-line field read as one: each break between
    // them becomes one space (none where a space is already there), and a
    // break at either end goes.
    bool pending_space = false;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        char c = typed[i];
        if (c == '\r' && i + 1 < typed.size() && typed[i + 1] == '\n') continue;  // one break, not two
        if (c == '\r') c = '\n';
        if (c == '\n' && !multi_line_) {
            pending_space = !clean.empty();
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') continue;
        const bool blank = c == ' ' || c == '\t';
        if (pending_space && !blank && clean.back() != ' ' && clean.back() != '\t') clean.push_back(' ');
        pending_space = false;
        clean.push_back(c);
    }
    composition_.clear();
    replace_selection(clean, cx);
    // The plain copy of what was typed goes too.
    std::fill(clean.begin(), clean.end(), '\0');
}

std::size_t TextInput::line_start(std::size_t at) const {
    const std::size_t nl = text().rfind('\n', at == 0 ? 0 : at - 1);
    return at == 0 || nl == std::string_view::npos ? 0 : nl + 1;
}

std::size_t TextInput::line_end(std::size_t at) const {
    const std::size_t nl = text().find('\n', at);
    return nl == std::string_view::npos ? text().size() : nl;
}

// Up or down by lines, keeping the column in characters.
std::size_t TextInput::vertical(std::size_t at, int lines) const {
    const std::size_t start = line_start(at);
    const std::size_t column = code_points(text().substr(start, at - start));
    std::size_t target;
    if (lines < 0) {
        if (start == 0) return 0;
        target = line_start(start - 1);
    } else {
        const std::size_t end = line_end(at);
        if (end == text().size()) return text().size();
        target = end + 1;
    }
    const std::size_t target_end = line_end(target);
    std::size_t offset = target;
    for (std::size_t i = 0; i < column && offset < target_end; ++i) offset = next_boundary(text(), offset);
    return offset;
}

void TextInput::key_down(const KeyDownEvent& e, Window& window, Context<TextInput>& cx) {
    if (disabled_) return;
    const bool shift = e.modifiers.shift, ctrl = e.modifiers.control;
    const std::string_view s = text();
    const bool selection = caret_ != anchor_;
    auto go = [&](std::size_t to) { move_to(to, shift, cx); };
    switch (e.key) {
    case Key::Compose:
        composition_ = e.text;
        restart_blink(cx);
        cx.notify();
        return;
    case Key::Enter:
        if (multi_line_ && !ctrl) {
            insert("\n", cx);
        } else {
            cx.emit(InputEvent{InputEvent::Kind::Enter, ctrl});
        }
        window.stop_propagation();
        return;
    case Key::Backspace:
        if (!selection) anchor_ = ctrl ? previous_word(s, caret_) : previous_boundary(s, caret_);
        replace_selection({}, cx);
        break;
    case Key::Delete:
        if (!selection) anchor_ = ctrl ? next_word(s, caret_) : next_boundary(s, caret_);
        replace_selection({}, cx);
        break;
    case Key::Left:
        if (selection && !shift)
            go(selection_start());
        else
            go(ctrl ? previous_word(s, caret_) : previous_boundary(s, caret_));
        break;
    case Key::Right:
        if (selection && !shift)
            go(selection_end());
        else
            go(ctrl ? next_word(s, caret_) : next_boundary(s, caret_));
        break;
    case Key::Home: go(ctrl ? 0 : line_start(caret_)); break;
    case Key::End: go(ctrl ? s.size() : line_end(caret_)); break;
    case Key::Up:
        if (!multi_line_) return;
        go(vertical(caret_, -1));
        break;
    case Key::Down:
        if (!multi_line_) return;
        go(vertical(caret_, 1));
        break;
    case Key::Character:
        if (ctrl && e.text.size() == 1) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(e.text[0])));
            Clipboard* clipboard = cx.app().services().clipboard.get();
            if (c == 'a') {
                select_all(cx);
            } else if ((c == 'c' || c == 'x') && !masked_) {
                if (selection && clipboard) clipboard->write_text(selected_text());
                if (c == 'x') replace_selection({}, cx);
            } else if (c == 'v') {
                if (clipboard) {
                    if (auto pasted = clipboard->read_text()) insert(*pasted, cx);
                }
            } else if (c == 'z') {
                undo(cx);
            } else {
                return;
            }
        } else if (!ctrl) {
            insert(e.text, cx);
        } else {
            return;
        }
        break;
    default: return;
    }
    window.stop_propagation();
}

std::size_t TextInput::offset_at(float x, std::size_t line, const FontRef& font, TextMeasurer& measurer) const {
    std::size_t start = 0;
    for (std::size_t i = 0; i < line && start < text().size(); ++i) start = line_end(start) + 1;
    start = std::min(start, text().size());
    const std::size_t end = line_end(start);
    std::size_t best = start;
    float best_distance = x < 0 ? 0 : x;
    for (std::size_t at = start; at < end;) {
        at = next_boundary(text(), at);
        // Measured in place: a revealed secret is never copied out.
        const std::string_view piece = text().substr(start, at - start);
        const float width =
            masked_ && !revealed_ ? measurer.width(font, dots(code_points(piece))) : measurer.width(font, piece);
        const float d = std::abs(width - x);
        if (d < best_distance) best = at, best_distance = d;
    }
    return best;
}

}  // namespace norvex::ui

namespace norvex::ui {
namespace {

constexpr float kPadX = 10, kPadY = 6;

// The lines of the shown text as byte ranges of `shown`.
std::vector<std::pair<std::size_t, std::size_t>> split_lines(std::string_view shown) {
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = shown.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.emplace_back(start, shown.size());
            return lines;
        }
        lines.emplace_back(start, nl);
        start = nl + 1;
    }
}

// Maps a byte offset of the text to one of the shown text (dots are three bytes).
std::size_t shown_offset(const TextInput& input, std::size_t offset) {
    if (!input.masked() || input.revealed()) return offset;
    return code_points(input.text().substr(0, offset)) * kDot.size();
}

// The caret offset under a window point, measured in the font the field's
// text was drawn with in the last frame.
std::size_t offset_under(const TextInput& input, const std::string& id, Point p, Window& w, App& a) {
    const std::string lines_id = id + "-lines";
    const std::optional<Bounds> lines = w.bounds_of(lines_id);
    const std::shared_ptr<const TextStyle> style = w.text_style_of(lines_id);
    if (!lines || !style) return input.caret();
    const Point scroll = input.scroll_handle().offset();
    const float y = p.y - lines->y + scroll.y;
    const auto line = static_cast<std::size_t>(std::max(0.0f, y / style->line_height_px()));
    return input.offset_at(p.x - lines->x + scroll.x, line, font_of(*style), a.text_measurer());
}

Div caret_bar(const std::string& id, const TextInput& input, const Theme& theme) {
    return div().id(id + "-caret").w(1).mr(-1).my(2).flex_shrink_0().blink(input.blink_phase(), theme.caret);
}

// What one line of the field shows: its text in runs split at the selection
// and the caret. The caret takes no room (a 1 px bar pulled back by its
// margin), so the text never moves when it appears; the row's 1 px right
// padding keeps a caret at the end inside the scrollable extent.
struct LineParts {
    std::string_view line;
    std::size_t start = 0;  // of the line in the shown text
    std::size_t sel_a = 0, sel_b = 0, caret = 0;
    bool caret_here = false;
};

Div line_row(const LineParts& l, const std::string& id, const TextInput& input, bool focused, const Theme& theme) {
    // An empty text gives the row a line's height whatever it holds.
    Div row = div().flex_row().whitespace_nowrap().pr(1).child(std::string());
    auto run = [&](Div r, std::size_t a, std::size_t b) {
        if (a >= b) return r;
        const std::string_view piece = l.line.substr(a - l.start, b - a);
        // A masked input's runs (dots, or the revealed text) are wiped with
        // the frame.
        Element part = input.masked() ? Element(secret_text(piece)) : Element(std::string(piece));
        const bool selected = l.sel_a < l.sel_b && a >= l.sel_a && b <= l.sel_b;
        if (selected) return std::move(r).child(div().bg(theme.selection).child(std::move(part)));
        return std::move(r).child(std::move(part));
    };
    const std::size_t end = l.start + l.line.size();
    std::vector<std::size_t> cuts{l.start, end};
    for (std::size_t at : {l.sel_a, l.sel_b}) {
        if (at > l.start && at < end) cuts.push_back(at);
    }
    if (l.caret_here) cuts.push_back(l.caret);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const std::size_t a = cuts[i];
        if (l.caret_here && a == l.caret) {
            if (!input.composition().empty()) {
                row = std::move(row).child(
                    div().border_b(1).mb(-1).border_color(theme.foreground).child(input.composition()));
            }
            if (focused) row = std::move(row).child(caret_bar(id, input, theme));
        }
        if (i + 1 < cuts.size()) row = run(std::move(row), a, cuts[i + 1]);
    }
    return row;
}

// An eye: open (with its pupil) while the characters are shown. A press on
// it leaves the caret and the focus where they are.
Div reveal_control(const Entity<TextInput>& entity, const std::string& id, bool disabled, const Theme& theme,
                   const RevealLabels& labels) {
    const bool revealed = entity.read().revealed();
    Div eye = div()
                  .id(id + "-reveal")
                  .role(Role::Button)
                  .accessible_label(revealed ? labels.hide : labels.show)
                  .accessible_states({.disabled = disabled, .checked = revealed})
                  .flex_shrink_0()
                  .ml(6)
                  .w(18)
                  .h(12)
                  .rounded(6)
                  .border(1)
                  .border_color(theme.muted_foreground)
                  .flex()
                  .items_center()
                  .justify_center();
    if (revealed) eye = std::move(eye).child(div().size(4).rounded(2).bg(theme.muted_foreground));
    if (disabled) return eye;
    WeakEntity<TextInput> weak = entity.downgrade();
    return std::move(eye)
        .cursor_pointer()
        .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
        .on_click([weak](const ClickEvent&, Window&, App& a) {
            weak.update(a, [](TextInput& in, Context<TextInput>& cx) { in.set_revealed(!in.revealed(), cx); });
        });
}

}  // namespace

Div text_field(const Entity<TextInput>& entity, std::string id, Window& window, App& app, TextFieldOptions options) {
    const TextInput& input = entity.read();
    const Theme& theme = app.theme();
    // A locked input keeps the focus it holds but shows neither the ring nor
    // the caret: nothing typed reaches it.
    const bool focused = window.is_focused(input.focus_handle()) && !input.disabled();
    // The input's own buffer is drawn from, not a copy of it.
    const bool dotted = input.masked() && !input.revealed();
    const std::string dots_shown = dotted ? dots(code_points(input.text())) : std::string();
    const std::string_view shown = dotted ? std::string_view(dots_shown) : input.text();
    const std::size_t caret = shown_offset(input, input.caret());
    const std::size_t sel_a = shown_offset(input, std::min(input.caret(), input.anchor()));
    const std::size_t sel_b = shown_offset(input, std::max(input.caret(), input.anchor()));

    // The text scrolls sideways inside the field, following the caret.
    Div lines = div()
                    .id(id + "-lines")
                    .flex_col()
                    .items_start()
                    .overflow_x_scroll()
                    .hide_scroll_bars()
                    .track_scroll(input.scroll_handle());
    if (focused) lines = std::move(lines).keep_in_view(id + "-caret");
    const bool fitted = !focused && options.idle_least_size > 0 && !input.multi_line() && !dotted;
    if (fitted && !shown.empty()) {
        // As wide as the field, so that nothing is left to scroll: the
        // offset goes back to the start, where a press places the caret.
        lines = std::move(lines).child(
            div().w_full().min_w(0).pr(1).truncate().text_fit(options.idle_least_size).child(std::string(shown)));
    } else if (shown.empty() && input.composition().empty() && !input.placeholder().empty()) {
        // The placeholder is as wide as the field shows, so that a long one
        // can step down to fit it; it starts where a typed value does.
        Div placeholder = div()
                              .id(id + "-placeholder")
                              .flex_1()
                              .min_w(0)
                              .text_left()
                              .text_color(theme.muted_foreground)
                              .child(input.placeholder());
        if (theme.placeholder_least_size > 0)
            placeholder = std::move(placeholder).text_fit(theme.placeholder_least_size);
        Div row = div().w_full().flex_row().whitespace_nowrap().pr(1);
        if (focused) row = std::move(row).child(caret_bar(id, input, theme));
        row = std::move(row).child(std::move(placeholder));
        lines = std::move(lines).child(std::move(row));
    } else {
        for (const auto& [start, end] : split_lines(shown)) {
            LineParts parts;
            parts.line = shown.substr(start, end - start);
            parts.start = start;
            parts.sel_a = sel_a;
            parts.sel_b = sel_b;
            parts.caret = caret;
            parts.caret_here = caret >= start && caret <= end;
            lines = std::move(lines).child(line_row(parts, id, input, focused, theme));
        }
    }

    WeakEntity<TextInput> weak = entity.downgrade();
    Div field = div()
                    .id(id)
                    .relative()
                    .px(kPadX)
                    .py(kPadY)
                    .border(1)
                    .border_color(focused ? theme.ring : theme.input_border)
                    .rounded(theme.radius)
                    .bg(theme.background)
                    .text_color(theme.foreground)
                    .overflow_hidden()
                    .role(Role::TextField)
                    // A secret is told as its dots, whether or not revealed.
                    .accessible_value(input.masked() ? dots(code_points(input.text())) : std::string(input.text()))
                    .accessible_states(
                        {.disabled = input.disabled(), .masked = input.masked(), .multi_line = input.multi_line()});
    if (!input.placeholder().empty()) field = std::move(field).accessible_description(input.placeholder());
    if (options.reveal_toggle && input.masked()) {
        field = std::move(field)
                    .flex_row()
                    .items_center()
                    .child(std::move(lines).flex_1().min_w(0))
                    .child(reveal_control(entity, id, input.disabled(), theme, options.reveal_labels));
    } else {
        field = std::move(field).child(std::move(lines));
    }
    field = std::move(field).track_focus(input.focus_handle());
    if (input.disabled()) return std::move(field).opacity(0.5f).cursor(Cursor::NotAllowed);
    return std::move(field)
        .cursor_text()
        .on_mouse_down(MouseButton::Left,
                       [weak, id](const MouseDownEvent& e, Window& w, App& a) {
                           weak.update(a, [&](TextInput& in, Context<TextInput>& cx) {
                               const std::size_t at = offset_under(in, id, e.position, w, a);
                               const bool entering = !w.is_focused(in.focus_handle());
                               in.focus(w, cx);
                               // Coming in selected the program's text; the
                               // next press places the caret.
                               if (entering && in.holds_program_text()) return;
                               if (e.click_count >= 2) {
                                   in.move_to(previous_word(in.text(), at), false, cx);
                                   in.move_to(next_word(in.text(), at), true, cx);
                               } else {
                                   in.move_to(at, e.modifiers.shift, cx);
                               }
                           });
                           w.stop_propagation();
                       })
        .on_drag([weak, id](Point p, Window& w, App& a) {
            weak.update(
                a, [&](TextInput& in, Context<TextInput>& cx) { in.move_to(offset_under(in, id, p, w, a), true, cx); });
        })
        .on_key_down([weak](const KeyDownEvent& e, Window& w, App& a) {
            weak.update(a, [&](TextInput& in, Context<TextInput>& cx) { in.key_down(e, w, cx); });
        });
}

}  // namespace norvex::ui
