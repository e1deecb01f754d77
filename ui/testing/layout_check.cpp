#include "testing/layout_check.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include "scroll_bar_in_view.h"

namespace norvex::ui::testing {
namespace {

// Positions are rounded to whole pixels and text widths are not, so two
// texts set side by side may share a fraction of a pixel.
constexpr float kTolerance = 1.0f;
constexpr std::size_t kShownTextBytes = 48;

struct Step {
    const Node* node;
    std::size_t index;  // among its parent's children
};

// The id of the element, or the path to it from its nearest ancestor with
// an id: "card/2/0".
std::string name_of(const std::vector<Step>& path, std::size_t depth) {
    std::size_t from = depth + 1;
    while (from > 0 && !path[from - 1].node->id) --from;
    std::string name = from > 0 ? *path[from - 1].node->id : std::string("(root)");
    for (std::size_t i = from; i <= depth; ++i) name += "/" + std::to_string(path[i].index);
    return name;
}

std::string shown_text(std::string_view text) {
    if (text.size() > kShownTextBytes) {
        std::size_t cut = kShownTextBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
        return "\"" + std::string(text.substr(0, cut)) + "…\"";
    }
    return "\"" + std::string(text) + "\"";
}

// Where the lines of a text are drawn: each line's own width, placed as
// the painter places it, the whole height of the lines.
std::optional<Bounds> ink_of(const Node& n) {
    const TextLayout& layout = n.layout.text;
    const Bounds& b = n.layout.bounds;
    const TextAlign align = n.layout.text_style->align;
    float left = std::numeric_limits<float>::infinity();
    float right = -left;
    for (const TextLine& line : layout.lines) {
        if (line.width <= 0) continue;
        float x = b.x;
        if (align == TextAlign::Center) x += (b.width - line.width) / 2;
        if (align == TextAlign::Right) x += b.width - line.width;
        left = std::min(left, x);
        right = std::max(right, x + line.width);
    }
    if (right <= left) return std::nullopt;
    return Bounds{left, b.y, right - left, layout.height()};
}

bool overlaps(const Bounds& a, const Bounds& b) {
    const Bounds common = a.intersect(b);
    return common.width > kTolerance && common.height > kTolerance;
}

std::string describe(const Bounds& b) {
    auto n = [](float v) { return std::to_string(static_cast<int>(v)); };
    return "[" + n(b.x) + "," + n(b.y) + " " + n(b.width) + "×" + n(b.height) + "]";
}

// An amount, a count, a date or a rate: digits, their signs and
// separators, and at most a currency code ("HUF 99,549,264,253.15",
// "12,5 %", "2025-03-01"), no word of four letters or more.
bool reads_as_figure(std::string_view text) {
    bool digit = false;
    std::size_t letters_in_a_row = 0;
    for (char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        letters_in_a_row = letter ? letters_in_a_row + 1 : 0;
        if (letters_in_a_row >= 4) return false;
        digit = digit || (c >= '0' && c <= '9');
    }
    return digit;
}

bool cut_with_ellipsis(const Node& n) {
    const std::vector<TextLine>& lines = n.layout.text.lines;
    return std::any_of(lines.begin(), lines.end(), [](const TextLine& line) { return line.ellipsis; });
}

// The host's content box, where a dialog's content is centred.
Bounds content_box(const Node& n) {
    const Style& s = n.style;
    const Bounds& b = n.layout.bounds;
    auto pad = [&](const Length& l) { return l.resolve(b.width).value_or(0.0f); };
    const float left = s.border.left + pad(s.padding.left), right = s.border.right + pad(s.padding.right);
    const float top = s.border.top + pad(s.padding.top), bottom = s.border.bottom + pad(s.padding.bottom);
    return Bounds{b.x + left, b.y + top, b.width - left - right, b.height - top - bottom};
}

// The first element of `n`'s subtree that assistive technology is told is
// a dialog: the card, within what its host centres.
const Node* dialog_card(const Node& n) {
    if (n.role == Role::Dialog) return &n;
    for (const auto& child : n.children) {
        if (const Node* found = dialog_card(*child)) return found;
    }
    return nullptr;
}

// A dialog layer's card (else its content, the last child of its host, the
// layer's one element) stands as far from the host's top as from its
// bottom, unless the content fills the height.
void check_centred_dialog(const Node& layer, std::vector<std::string>& faults) {
    if (layer.children.empty()) return;
    const Node& host = *layer.children.front();
    if (!host.overlay || host.overlay->layer != OverlayLayer::Dialog || host.children.empty()) return;
    const Bounds inside = content_box(host);
    const Node& held = *host.children.back();
    if (held.layout.bounds.height >= inside.height - kTolerance) return;
    const Node* card = dialog_card(held);
    const Bounds content = card != nullptr ? card->layout.bounds : held.layout.bounds;
    const float above = content.y - inside.y, below = inside.bottom() - content.bottom();
    if (std::abs(above - below) <= 2 * kTolerance) return;
    std::string id = host.id ? *host.id : std::string("(dialog)");
    if (card != nullptr && card->id) id += " " + *card->id;
    faults.push_back(id + " " + describe(content) + " is off centre in " + describe(inside) + ": " +
                     std::to_string(static_cast<int>(above)) + " px above, " + std::to_string(static_cast<int>(below)) +
                     " px below");
}

// The nearest ancestor a text must stay inside: one with a border or one
// that clips, less the axes it scrolls on (its content moves there).
struct Frame {
    std::size_t depth = 0;
    Bounds inside;
    bool check_x = true;
    bool check_y = true;
};

struct ShownText {
    Bounds visible;
    std::string name;
};

class LayerCheck {
public:
    LayerCheck(Size viewport, std::vector<std::string>& faults) : viewport_(viewport), faults_(faults) {}

    void run(const Node& root) {
        path_.push_back({&root, 0});
        // Clipping ancestors cut what is drawn; the window's edge does not
        // cut a text, it leaves it.
        constexpr float far = 1e9f;
        walk(root, Bounds{-far, -far, 2 * far, 2 * far}, std::nullopt);
        path_.pop_back();
        check_overlaps();
        check_bars();
        check_column_sizes();
    }

private:
    void walk(const Node& n, Bounds clip, std::optional<Frame> frame) {
        if (n.kind == NodeKind::Text) {
            text(n, clip, frame);
            return;
        }
        const Style& s = n.style;
        const Bounds& b = n.layout.bounds;
        const Bounds inside{b.x + s.border.left, b.y + s.border.top, b.width - s.border.left - s.border.right,
                            b.height - s.border.top - s.border.bottom};
        const bool bordered = s.border.top > 0 || s.border.right > 0 || s.border.bottom > 0 || s.border.left > 0;
        if (bordered || n.clips()) frame = Frame{path_.size() - 1, inside, !n.scrolls_x(), !n.scrolls_y()};
        const bool choice = n.role == Role::ComboBox;
        choices_open_ += choice ? 1 : 0;
        if (s.overflow_x != Overflow::Visible) {
            const float l = std::max(clip.x, inside.x), r = std::min(clip.right(), inside.right());
            clip.x = l;
            clip.width = std::max(0.0f, r - l);
        }
        if (s.overflow_y != Overflow::Visible) {
            const float t = std::max(clip.y, inside.y), bottom = std::min(clip.bottom(), inside.bottom());
            clip.y = t;
            clip.height = std::max(0.0f, bottom - t);
        }
        for (std::size_t i = 0; i < n.children.size(); ++i) {
            path_.push_back({n.children[i].get(), i});
            walk(*n.children[i], clip, frame);
            path_.pop_back();
        }
        choices_open_ -= choice ? 1 : 0;
        if (n.scrolls_x()) sideways_bar(n, clip);
    }

    // Where the window draws an area's sideways bar: along the whole of its
    // track, as the thumb moves there.
    void sideways_bar(const Node& n, const Bounds& clip) {
        const Bounds shown = clip.intersect(Bounds{0, 0, viewport_.width, viewport_.height});
        const std::optional<ScrollThumb> thumb = scroll_thumb_in_view(n, false, shown);
        if (!thumb) return;
        const Bounds track = thumb->track.intersect(shown);
        if (!track.empty()) bars_.push_back({track, name_of(path_, path_.size() - 1) + "'s sideways bar"});
    }

    // A bar drawn over a text hides it.
    void check_bars() {
        for (const ShownText& bar : bars_) {
            for (const ShownText& text : shown_) {
                if (overlaps(bar.visible, text.visible)) {
                    faults_.push_back(bar.name + " " + describe(bar.visible) + " is drawn over " + text.name + " " +
                                      describe(text.visible));
                }
            }
        }
    }

    // The figures of a table column that step down take one size: a column
    // reads in one type, whichever of its cells needs the most room.
    void note_column_size(const Node& n, const std::string& name) {
        const TextStyle& declared = n.layout.memo.declared_style ? *n.layout.memo.declared_style : *n.layout.text_style;
        if (!declared.least_size || *declared.least_size >= declared.size) return;
        for (std::size_t i = path_.size(); i-- > 0;) {
            const Node& cell = *path_[i].node;
            if (!cell.columns) continue;
            if (cell.column_span == 1) {
                column_sizes_[{cell.columns.get(), cell.column_first}].push_back({n.layout.text_style->size, name});
            }
            return;
        }
    }

    void check_column_sizes() {
        for (const auto& [column, sizes] : column_sizes_) {
            const auto [least, most] = std::minmax_element(
                sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            if (most->first - least->first <= kTolerance) continue;
            faults_.push_back(most->second + " at " + std::to_string(most->first) + " px and " + least->second +
                              " at " + std::to_string(least->first) + " px step down apart in one column");
        }
    }

    // A figure, or the value a select shows, is read whole: it may step down
    // or wrap, never end in "…".
    void check_cut_value(const Node& n, const std::string& name) {
        if (!cut_with_ellipsis(n) || (choices_open_ == 0 && !reads_as_figure(n.text))) return;
        faults_.push_back(name + " is cut with \"…\" " + describe(n.layout.bounds));
    }

    void text(const Node& n, const Bounds& clip, const std::optional<Frame>& frame) {
        if (n.text.find_first_not_of(" \t\n") == std::string::npos) return;
        const std::optional<Bounds> ink = ink_of(n);
        if (!ink) return;
        const Bounds drawn = ink->intersect(clip);
        const Bounds window{0, 0, viewport_.width, viewport_.height};
        const Bounds visible = drawn.intersect(window);
        if (visible.empty()) return;  // scrolled or clipped out of sight
        std::string name = name_of(path_, path_.size() - 1) + " " + shown_text(n.text);
        check_cut_value(n, name);
        note_column_size(n, name);
        if (n.layout.text_style->overflow != TextOverflow::Ellipsis) {
            if (frame && leaves(*ink, frame->inside, frame->check_x, frame->check_y)) {
                faults_.push_back(name + " " + describe(*ink) + " leaves " + name_of(path_, frame->depth) + " " +
                                  describe(frame->inside));
            } else if (leaves(drawn, window, true, true)) {
                faults_.push_back(name + " " + describe(drawn) + " leaves the window " + describe(window));
            }
        }
        shown_.push_back({visible, std::move(name)});
    }

    static bool leaves(const Bounds& ink, const Bounds& box, bool check_x, bool check_y) {
        const bool out_x = ink.x < box.x - kTolerance || ink.right() > box.right() + kTolerance;
        const bool out_y = ink.y < box.y - kTolerance || ink.bottom() > box.bottom() + kTolerance;
        return (check_x && out_x) || (check_y && out_y);
    }

    // Sorted by their tops, each text meets only those that start above
    // its bottom.
    void check_overlaps() {
        std::stable_sort(shown_.begin(), shown_.end(),
                         [](const ShownText& a, const ShownText& b) { return a.visible.y < b.visible.y; });
        for (std::size_t i = 0; i < shown_.size(); ++i) {
            const Bounds& a = shown_[i].visible;
            for (std::size_t j = i + 1; j < shown_.size() && shown_[j].visible.y < a.bottom() - kTolerance; ++j) {
                if (overlaps(a, shown_[j].visible)) {
                    faults_.push_back(shown_[i].name + " " + describe(a) + " overlaps " + shown_[j].name + " " +
                                      describe(shown_[j].visible));
                }
            }
        }
    }

    Size viewport_;
    std::vector<std::string>& faults_;
    std::vector<Step> path_;
    std::vector<ShownText> shown_;
    std::vector<ShownText> bars_;
    // The sizes the stepping texts of each table column were drawn at.
    std::map<std::pair<const TableColumns::State*, std::size_t>, std::vector<std::pair<float, std::string>>>
        column_sizes_;
    std::size_t choices_open_ = 0;  // select boxes around the element walked
};

// Walks the tree keeping the nearest area that scrolls sideways.
class SidewaysCheck {
public:
    SidewaysCheck(Size viewport, std::vector<std::string>& faults) : viewport_(viewport), faults_(faults) {}

    void run(const Node& root) {
        path_.push_back({&root, 0});
        walk(root, std::nullopt);
        path_.pop_back();
    }

private:
    struct Area {
        std::size_t depth;
        Bounds inside;
    };

    void walk(const Node& n, std::optional<Area> area) {
        if (n.kind == NodeKind::Text) {
            text(n, area);
            return;
        }
        // A field whose bars are hidden scrolls its own text to follow the
        // caret: that text is meant to run past its edges.
        if (n.scrolls_x() && n.scroll_bars) {
            const Style& s = n.style;
            const Bounds& b = n.layout.bounds;
            area = Area{path_.size() - 1,
                        Bounds{b.x + s.border.left, b.y + s.border.top, b.width - s.border.left - s.border.right,
                               b.height - s.border.top - s.border.bottom}};
        }
        for (std::size_t i = 0; i < n.children.size(); ++i) {
            path_.push_back({n.children[i].get(), i});
            walk(*n.children[i], area);
            path_.pop_back();
        }
    }

    void text(const Node& n, const std::optional<Area>& area) {
        if (!area || n.text.find_first_not_of(" \t\n") == std::string::npos) return;
        const std::optional<Bounds> ink = ink_of(n);
        if (!ink) return;
        // Only what the window shows of the area's height.
        const float top = std::max({ink->y, area->inside.y, 0.0f});
        const float bottom = std::min({ink->bottom(), area->inside.bottom(), viewport_.height});
        if (bottom - top <= kTolerance) return;
        if (ink->x >= area->inside.x - kTolerance && ink->right() <= area->inside.right() + kTolerance) return;
        faults_.push_back(name_of(path_, path_.size() - 1) + " " + shown_text(n.text) + " " + describe(*ink) +
                          " hidden in part or whole by " + name_of(path_, area->depth) + " " + describe(area->inside) +
                          ", which scrolls sideways");
    }

    Size viewport_;
    std::vector<std::string>& faults_;
    std::vector<Step> path_;
};

}  // namespace

std::vector<std::string> sideways_hidden_texts(Window& window) {
    std::vector<std::string> faults;
    if (window.root()) SidewaysCheck(window.viewport(), faults).run(*window.root());
    return faults;
}

std::vector<std::string> layout_faults(const Node& root, Size viewport) {
    std::vector<std::string> faults;
    LayerCheck(viewport, faults).run(root);
    return faults;
}

std::vector<std::string> layout_faults(Window& window) {
    std::vector<std::string> faults;
    if (!window.root()) return faults;
    LayerCheck(window.viewport(), faults).run(*window.root());
    for (const Node* layer : window.layers()) {
        const std::size_t before = faults.size();
        LayerCheck(window.viewport(), faults).run(*layer);
        check_centred_dialog(*layer, faults);
        // A layer's faults read as such: its root has no id of its own.
        for (std::size_t i = before; i < faults.size(); ++i) faults[i] = "layer: " + faults[i];
    }
    return faults;
}

}  // namespace norvex::ui::testing
