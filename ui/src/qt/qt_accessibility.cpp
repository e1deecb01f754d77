/*
 * Shows a window's elements to screen readers and other assistive clients through Qt's
 * accessibility interfaces. AccessibleBridge holds a snapshot of the window's accessible tree, in
 * which node 0 is the window and the other nodes are elements identified by key. The interface
 * objects store no element data: each call looks its key up in the current snapshot, so one object
 * serves an element from frame to frame. When a frame is drawn and a client is active, the bridge
 * takes a new snapshot, drops the interfaces of vanished elements and sends events for the
 * differences. Requests from clients travel the other way, from an element's action to the window.
 */
#include "qt_accessibility.h"

#include <QAccessibleInterface>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <unordered_set>

#include "window.h"

namespace norvex::ui::qt {
namespace {

// Bridges by native window, entered by the AccessibleBridge constructor and removed by its
// destructor. Qt creates window interfaces from a bare QObject, so this map is how they find their
// bridge.
std::unordered_map<const QObject*, AccessibleBridge*>& bridges() {
    static std::unordered_map<const QObject*, AccessibleBridge*> all;
    return all;
}

// The length is passed on, so text containing a null character is not cut short there.
QString qstring(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QAccessible::Role to_qt(Role role) {
    switch (role) {
    case Role::Window: return QAccessible::Window;
    case Role::Dialog: return QAccessible::Dialog;
    case Role::Alert: return QAccessible::AlertMessage;
    case Role::Heading: return QAccessible::Heading;
    case Role::StaticText: return QAccessible::StaticText;
    case Role::Image: return QAccessible::Graphic;
    case Role::Button: return QAccessible::Button;
    case Role::Link: return QAccessible::Link;
    case Role::CheckBox: return QAccessible::CheckBox;
    case Role::RadioButton: return QAccessible::RadioButton;
    case Role::ComboBox: return QAccessible::ComboBox;
    case Role::TextField: return QAccessible::EditableText;
    case Role::List: return QAccessible::List;
    case Role::ListItem: return QAccessible::ListItem;
    case Role::Menu: return QAccessible::PopupMenu;
    case Role::MenuItem: return QAccessible::MenuItem;
    case Role::Tooltip: return QAccessible::ToolTip;
    // Roles without a closer Qt counterpart are presented as a plain grouping. The switch has no
    // default, which lets a compiler warn when a new Role is not handled.
    case Role::Automatic:
    case Role::Hidden:
    case Role::Transparent:
    case Role::Group: break;
    }
    return QAccessible::Grouping;
}

QAccessible::State to_qt(const AccessibleNode& n) {
    namespace bits = access_bits;
    QAccessible::State s;
    s.focusable = n.focusable;
    s.focused = n.focused;
    s.disabled = n.has(bits::disabled);
    s.checkable = n.has(bits::checkable);
    s.checked = n.has(bits::checked);
    s.expandable = n.has(bits::expandable);
    // Expanded and collapsed are reported only for expandable elements. An expandable element
    // without the expanded bit is collapsed; an ordinary button is neither, where testing the
    // expanded bit alone would make it look collapsed.
    s.expanded = n.has(bits::expandable) && n.has(bits::expanded);
    s.collapsed = n.has(bits::expandable) && !n.has(bits::expanded);
    s.selectable = n.has(bits::selectable);
    s.selected = n.has(bits::selected);
    s.passwordEdit = n.has(bits::masked);
    s.multiLine = n.has(bits::multi_line);
    s.modal = n.has(bits::modal);
    // Reads s.disabled, so it has to come after that flag is set: a disabled text field is not
    // editable.
    s.editable = n.role == Role::TextField && !s.disabled;
    s.readOnly = n.role == Role::StaticText;
    s.offscreen = n.offscreen;
    s.invisible = n.offscreen;
    return s;
}

// The states that differ between two snapshots of one element.
QAccessible::State changed_states(const QAccessible::State& a, const QAccessible::State& b) {
    // In Qt's state change event a set flag means that this state changed, not that it is now on.
    // Only flags compared here can be announced, so a new flag in to_qt needs a line here as well.
    QAccessible::State c;
    c.focusable = a.focusable != b.focusable;
    c.focused = a.focused != b.focused;
    c.disabled = a.disabled != b.disabled;
    c.checkable = a.checkable != b.checkable;
    c.checked = a.checked != b.checked;
    c.expandable = a.expandable != b.expandable;
    c.expanded = a.expanded != b.expanded;
    c.collapsed = a.collapsed != b.collapsed;
    c.selectable = a.selectable != b.selectable;
    c.selected = a.selected != b.selected;
    c.passwordEdit = a.passwordEdit != b.passwordEdit;
    c.multiLine = a.multiLine != b.multiLine;
    c.modal = a.modal != b.modal;
    c.editable = a.editable != b.editable;
    c.offscreen = a.offscreen != b.offscreen;
    c.invisible = a.invisible != b.invisible;
    return c;
}

// A default State has every flag clear, so this tells whether at least one flag is set.
bool any(const QAccessible::State& s) { return s != QAccessible::State(); }

// Roles that can be pressed by their nature. actionNames() also offers a press to interactive
// elements of other roles.
bool presses(Role role) {
    switch (role) {
    case Role::Button:
    case Role::Link:
    case Role::CheckBox:
    case Role::RadioButton:
    case Role::ComboBox:
    case Role::MenuItem: return true;
    default: return false;
    }
}

// Roles whose value is a text a reader reads out: a field's contents, a
// drop-down's choice (its name is its label).
bool has_text_value(Role role) { return role == Role::TextField || role == Role::ComboBox; }

// The text a text interface reads: a field's or a drop-down's value, a static
// text's name.
const std::string& readable_text(const AccessibleNode& n) { return has_text_value(n.role) ? n.value : n.name; }

// Readers take extents and points in the screen's own pixels, the window
// places its elements in device-independent ones: a scaled window's are
// scaled about its screen's corner, which both kinds share.
QPointF screen_corner(const QWindow& native) {
    const QScreen* screen = native.screen();
    // A window without a screen is scaled about the origin.
    return screen ? QPointF(screen->geometry().topLeft()) : QPointF();
}

// With a screen corner at (1920, 0) and a ratio of 2, an element at global (2020, 50) lies 100 and
// 50 from the corner and so lands at (2120, 100); a width of 80 becomes 160. toAlignedRect rounds
// outwards, so a fraction of a pixel at an edge is not lost.
QRect to_screen(const QWindow& native, const Bounds& b) {
    const qreal ratio = native.devicePixelRatio();
    const QPointF corner = screen_corner(native);
    const QPointF global = native.mapToGlobal(QPointF(b.x, b.y));
    const QPointF origin = corner + (global - corner) * ratio;
    return QRectF(origin, QSizeF(b.width * ratio, b.height * ratio)).toAlignedRect();
}

// The inverse of to_screen for a point: (2120, 100) in the example there goes back to global
// (2020, 50), then into the window's own coordinates. Both functions must scale about the same
// corner, or hit tests would miss the reported rectangles.
QPointF from_screen(const QWindow& native, QPoint point) {
    const QPointF corner = screen_corner(native);
    return native.mapFromGlobal(corner + (QPointF(point) - corner) / native.devicePixelRatio());
}

// The child of `parent` under a screen point, topmost (last drawn) first.
QAccessibleInterface* child_under(AccessibleBridge& bridge, int parent, int x, int y) {
    // Fetched first because tree() may take a new snapshot; the indices used below then belong to
    // the one that interface_of() reads. Only direct children are tested, and offscreen ones are
    // passed over even if their bounds contain the point.
    const AccessibleTree& tree = bridge.tree();
    const QPointF local = from_screen(bridge.native(), QPoint(x, y));
    const std::vector<int>& children = tree.nodes[static_cast<std::size_t>(parent)].children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const AccessibleNode& c = tree.nodes[static_cast<std::size_t>(*it)];
        if (!c.offscreen && c.bounds.contains({static_cast<float>(local.x()), static_cast<float>(local.y())}))
            return bridge.interface_of(*it);
    }
    return nullptr;
}

class ElementInterface;

// The window: its children are the exposed elements at the top of the page
// and of its overlay layers.
class WindowInterface final : public QAccessibleInterface {
public:
    // The window is not owned. The bridge is looked up again on every call, so this object can
    // outlast it and then reports itself invalid and without children.
    explicit WindowInterface(QWindow* native) : native_(native) {}

    bool isValid() const override { return bridge() != nullptr; }
    QObject* object() const override { return native_; }
    QWindow* window() const override { return native_; }
    QAccessibleInterface* focusChild() const override {
        AccessibleBridge* b = bridge();
        // A negative index means that no element has the focus. Otherwise the focused element is
        // returned directly, however deep it lies.
        if (!b || b->tree().focused < 0) return nullptr;
        return b->interface_of(b->tree().focused);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        AccessibleBridge* b = bridge();
        return b ? child_under(*b, 0, x, y) : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    QAccessibleInterface* child(int index) const override {
        AccessibleBridge* b = bridge();
        if (!b || index < 0) return nullptr;
        // The front node is the window itself, so this relies on a snapshot holding at least that
        // node.
        const std::vector<int>& children = b->tree().nodes.front().children;
        if (static_cast<std::size_t>(index) >= children.size()) return nullptr;
        return b->interface_of(children[static_cast<std::size_t>(index)]);
    }
    int childCount() const override {
        AccessibleBridge* b = bridge();
        return b ? static_cast<int>(b->tree().nodes.front().children.size()) : 0;
    }
    // Defined further down, because it casts to ElementInterface, which has to be complete for
    // that.
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? native_->title() : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        // Goes through to_screen like the elements' rectangles, so that a client can compare the
        // two in the same pixels.
        return to_screen(*native_, {0, 0, static_cast<float>(native_->width()), static_cast<float>(native_->height())});
    }
    QAccessible::Role role() const override { return QAccessible::Window; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.active = native_->isActive();
        s.invisible = !native_->isVisible();
        return s;
    }

private:
    AccessibleBridge* bridge() const { return AccessibleBridge::of(native_); }
    QWindow* native_;
};

// One exposed element, found again in every new snapshot by its key.
class ElementInterface final : public QAccessibleInterface,
                               public QAccessibleActionInterface,
                               public QAccessibleTextInterface {
public:
    // The bridge deletes its element interfaces in its own destructor, which is what keeps this
    // reference valid. The key is held by value because the snapshot it came from is replaced
    // later.
    ElementInterface(AccessibleBridge& bridge, std::string key) : bridge_(bridge), key_(std::move(key)) {}

    const std::string& key() const { return key_; }

    // Valid as long as the current snapshot still has the key.
    bool isValid() const override { return node() != nullptr; }
    // No QObject stands behind an element, so the bridge registers the interface with Qt itself
    // and keeps the id it gets.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return &bridge_.native(); }
    QAccessibleInterface* focusChild() const override {
        const AccessibleTree& tree = bridge_.tree();
        const int self = tree.index_of(key_);
        // Climbs from the focused element to see whether this one is among its ancestors. With
        // focus on 7, whose parent is 4, whose parent is 2, element 2 finds itself at the second
        // step and returns 7. An element that holds the focus itself gets null, as does one
        // outside that chain.
        for (int at = tree.focused; at > 0; at = tree.nodes[static_cast<std::size_t>(at)].parent) {
            if (tree.nodes[static_cast<std::size_t>(at)].parent == self) return bridge_.interface_of(tree.focused);
        }
        return nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int self = bridge_.tree().index_of(key_);
        return self < 0 ? nullptr : child_under(bridge_, self, x, y);
    }
    QAccessibleInterface* parent() const override {
        const AccessibleNode* n = node();
        // For an element at the top level the parent index is 0, which interface_of() turns into
        // the window's interface.
        return n ? bridge_.interface_of(n->parent) : nullptr;
    }
    QAccessibleInterface* child(int index) const override {
        const AccessibleNode* n = node();
        if (!n || index < 0 || static_cast<std::size_t>(index) >= n->children.size()) return nullptr;
        return bridge_.interface_of(n->children[static_cast<std::size_t>(index)]);
    }
    int childCount() const override {
        const AccessibleNode* n = node();
        return n ? static_cast<int>(n->children.size()) : 0;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* element = dynamic_cast<const ElementInterface*>(child);
        const AccessibleNode* n = node();
        if (!element || !n) return -1;
        // The child is found by its key, not by comparing interface pointers, so creating
        // interfaces for the other children is not needed. An interface that is not an element,
        // such as the window's, has been answered with -1 above.
        const int at = bridge_.tree().index_of(element->key());
        const auto it = std::find(n->children.begin(), n->children.end(), at);
        return it == n->children.end() ? -1 : static_cast<int>(it - n->children.begin());
    }
    QString text(QAccessible::Text t) const override {
        const AccessibleNode* n = node();
        if (!n) return {};
        switch (t) {
        case QAccessible::Name: return qstring(n->name);
        case QAccessible::Description: return qstring(n->description);
        case QAccessible::Value: return qstring(n->value);
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const AccessibleNode* n = node();
        return n ? to_screen(bridge_.native(), n->bounds) : QRect();
    }
    QAccessible::Role role() const override {
        const AccessibleNode* n = node();
        return n ? to_qt(n->role) : QAccessible::NoRole;
    }
    QAccessible::State state() const override {
        const AccessibleNode* n = node();
        if (n) return to_qt(*n);
        // A client may still hold an interface whose element has gone; it gets the invalid state
        // instead of a default one, which would look like an ordinary element.
        QAccessible::State gone;
        gone.invalid = true;
        return gone;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        const AccessibleNode* n = node();
        if (!n) return nullptr;
        // The casts matter: each base class sits at its own address within the object, and the
        // result travels as void*, so returning plain this would give the caller a wrong pointer.
        // What is offered depends on the element's present role and state, not on what it was when
        // the interface was made.
        if (type == QAccessible::ActionInterface && !actionNames().isEmpty())
            return static_cast<QAccessibleActionInterface*>(this);
        if (type == QAccessible::TextInterface && (has_text_value(n->role) || n->role == Role::StaticText))
            return static_cast<QAccessibleTextInterface*>(this);
        return nullptr;
    }

    // Actions: a control's press (its click), a focusable element's focus.
    // A disabled control lists them too (as Qt's own widgets do) and does
    // nothing when asked.
    QStringList actionNames() const override {
        const AccessibleNode* n = node();
        QStringList names;
        if (!n) return names;
        // An interactive element of any role can be pressed, except a text field, which offers
        // only the focus action.
        if (presses(n->role) || (n->interactive && n->role != Role::TextField)) names << pressAction();
        if (n->focusable) names << setFocusAction();
        return names;
    }
    void doAction(const QString& name) override {
        const AccessibleNode* n = node();
        // The element may have changed or gone since the client listed its actions, so the name is
        // checked against a fresh list.
        if (!n || n->has(access_bits::disabled) || !actionNames().contains(name)) return;
        if (name == pressAction()) {
            // Passes the key, not a node index, so the request names the element itself and not a
            // place in this snapshot.
            bridge_.window().activate(key_);
        } else if (name == setFocusAction()) {
            bridge_.window().focus_element(key_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // Text: read only, the caret at the end, no selection.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return characterCount(); }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        const QString all = whole_text();
        // start is settled first because it is the lower limit for end, and std::clamp requires
        // its limits in order. For "hello", (1, -1) gives "ello", as a negative end means the rest
        // of the text, and (3, 1) gives an empty string because end is raised to 3.
        start = std::clamp(start, 0, static_cast<int>(all.size()));
        end = end < 0 ? static_cast<int>(all.size()) : std::clamp(end, start, static_cast<int>(all.size()));
        return all.mid(start, end - start);
    }
    // Counted in QString's UTF-16 units, the same units that text() takes as offsets, so a
    // character outside the basic plane counts as two.
    int characterCount() const override { return static_cast<int>(whole_text().size()); }
    // No positions of single characters are known here, so every offset gets the whole element's
    // rectangle; for the same reason offsetAtPoint() answers -1.
    QRect characterRect(int) const override { return rect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // Reports an empty run at the asked offset, without attributes.
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

private:
    // The pointer leads into the bridge's snapshot and lasts only until the next refresh, so it is
    // fetched anew in each call and must not be stored. Asking for the tree can itself bring on
    // that refresh.
    const AccessibleNode* node() const { return bridge_.tree().find(key_); }
    QString whole_text() const {
        const AccessibleNode* n = node();
        return n ? qstring(readable_text(*n)) : QString();
    }

    AccessibleBridge& bridge_;
    std::string key_;
};

// Works as ElementInterface::indexOfChild does, but over the children of node 0.
int WindowInterface::indexOfChild(const QAccessibleInterface* child) const {
    const auto* element = dynamic_cast<const ElementInterface*>(child);
    AccessibleBridge* b = bridge();
    if (!element || !b) return -1;
    const std::vector<int>& children = b->tree().nodes.front().children;
    const auto it = std::find(children.begin(), children.end(), b->tree().index_of(element->key()));
    return it == children.end() ? -1 : static_cast<int>(it - children.begin());
}

// Qt calls this for any object whose interface it needs. Null for objects that are not windows
// with a bridge leaves them to Qt's other factories.
QAccessibleInterface* window_factory(const QString&, QObject* object) {
    auto* native = qobject_cast<QWindow*>(object);
    if (!native || !AccessibleBridge::of(native)) return nullptr;
    return new WindowInterface(native);
}

// Takes the event as a temporary: updateAccessibility handles it during the call, so it does not
// have to live longer.
void send(QAccessibleEvent&& event) { QAccessible::updateAccessibility(&event); }

}  // namespace

AccessibleBridge::AccessibleBridge(QWindow& native, ui::Window& window) : native_(native), window_(window) {
    // The factory is installed once per process, with the first bridge. It serves every later
    // window too, since it finds the bridge through the map.
    static const bool installed = [] {
        QAccessible::installFactory(window_factory);
        return true;
    }();
    (void)installed;
    // From here on of() finds the bridge, and only then does the factory make an interface for
    // this window.
    bridges()[&native_] = this;
}

AccessibleBridge::~AccessibleBridge() {
    // Removed from the map first, so that the window's interface no longer reaches this bridge
    // while the elements' interfaces are deleted. Those refer to the bridge directly and must not
    // survive it.
    bridges().erase(&native_);
    for (const auto& [key, id] : ids_) QAccessible::deleteAccessibleInterface(id);
}

AccessibleBridge* AccessibleBridge::of(const QObject* native) {
    auto it = bridges().find(native);
    return it == bridges().end() ? nullptr : it->second;
}

const AccessibleTree& AccessibleBridge::tree() {
    // Asked between frames (a client walking the tree): the last frame's
    // snapshot, built now if no frame was announced since.
    if (!built_ || frame_ != window_.frame_count()) refresh(false);
    return tree_;
}

QAccessibleInterface* AccessibleBridge::interface_of(int index) {
    if (index <= 0) return QAccessible::queryAccessibleInterface(&native_);
    // Reads tree_ directly and not through tree(): the index belongs to the snapshot the caller
    // has in hand, and a refresh at this point could give the same index to another element.
    const std::string& key = tree_.nodes[static_cast<std::size_t>(index)].key;
    // One interface per key, so a client that asks for an element again gets the same object, also
    // after later frames.
    if (auto it = ids_.find(key); it != ids_.end()) return QAccessible::accessibleInterface(it->second);
    auto* made = new ElementInterface(*this, key);
    // Registering hands the interface to Qt, which owns it from then on. It goes away through
    // deleteAccessibleInterface with the id kept here, not through delete.
    ids_.emplace(key, QAccessible::registerAccessibleInterface(made));
    return made;
}

void AccessibleBridge::frame_drawn() {
    // Without an active client no snapshot is built, which spares each frame the cost.
    if (!QAccessible::isActive()) return;
    // The first snapshot has nothing to be compared with, so it is taken without announcements.
    refresh(built_);
}

// Replaces the snapshot in a fixed order: note the frame, tell and drop what vanished while the
// old tree is still in place, swap the trees, then announce the rest from the new one.
void AccessibleBridge::refresh(bool announce) {
    AccessibleTree next = window_.accessible_tree();
    // Noted before any event is sent. A client may answer an event with questions that come back
    // through tree(), which would start another refresh in the middle of this one if the old frame
    // number still stood.
    frame_ = window_.frame_count();
    built_ = true;
    // Elements that went: told while their interfaces still answer from the
    // snapshot that showed them (only the topmost of a subtree that went),
    // then dropped.
    std::vector<std::string> gone;
    // Collected first and erased later, since erasing from ids_ inside this loop would invalidate
    // its iterator. Only elements that were given an interface are in ids_, so others vanish
    // without an event.
    for (const auto& [key, id] : ids_) {
        if (next.index_of(key) < 0) gone.push_back(key);
    }
    if (announce) {
        for (const std::string& key : gone) {
            const AccessibleNode* old = tree_.find(key);
            // If a list goes together with its items, the items' parent is missing from the new
            // tree too, so only the list is told. Parent 0 is the window, which always counts as
            // staying.
            const bool parent_stays =
                old && (old->parent == 0 || next.index_of(tree_.nodes[static_cast<std::size_t>(old->parent)].key) >= 0);
            if (parent_stays)
                send(QAccessibleEvent(QAccessible::accessibleInterface(ids_[key]), QAccessible::ObjectDestroyed));
        }
    }
    // Every vanished element's interface is deleted, whether or not an event was sent for it;
    // otherwise ids_ would keep growing with keys that are no longer shown.
    for (const std::string& key : gone) {
        QAccessible::deleteAccessibleInterface(ids_[key]);
        ids_.erase(key);
    }
    // The old tree is kept for the comparison, while interfaces questioned during the
    // announcements already answer from the new one.
    AccessibleTree before = std::move(tree_);
    tree_ = std::move(next);
    if (announce) announce_changes(before);
}

void AccessibleBridge::announce_changes(const AccessibleTree& before) {
    // Starts at 1 because node 0 is the window. Elements are matched by key, as an index can shift
    // when something is inserted before it.
    for (std::size_t i = 1; i < tree_.nodes.size(); ++i) {
        const AccessibleNode& now = tree_.nodes[i];
        const AccessibleNode* was = before.find(now.key);
        if (!was) {
            // A new subtree is told once, at its top, under a parent a client
            // may have seen.
            const bool parent_known =
                now.parent == 0 || before.find(tree_.nodes[static_cast<std::size_t>(now.parent)].key);
            // interface_of() creates and registers the new element's interface here, so from now
            // on its changes are announced too.
            if (parent_known) send(QAccessibleEvent(interface_of(static_cast<int>(i)), QAccessible::ObjectCreated));
            continue;
        }
        // Changes matter only to clients that reached the element.
        auto id = ids_.find(now.key);
        if (id == ids_.end()) continue;
        QAccessibleInterface* iface = QAccessible::accessibleInterface(id->second);
        if (was->name != now.name) send(QAccessibleEvent(iface, QAccessible::NameChanged));
        if (was->description != now.description) send(QAccessibleEvent(iface, QAccessible::DescriptionChanged));
        if (was->value != now.value) {
            // A drop-down's new choice is told as its value (Qt's bridge then
            // has readers read it again) and as its new text.
            if (has_text_value(now.role))
                send(QAccessibleTextUpdateEvent(iface, 0, qstring(was->value), qstring(now.value)));
            // When a drop-down goes from "Red" to "Blue", clients get a text update with both
            // strings and then a value change with "Blue". A text field gets the text update
            // alone, and any other role has its new value told as a changed name.
            if (now.role == Role::ComboBox) {
                send(QAccessibleValueChangeEvent(iface, qstring(now.value)));
            } else if (now.role != Role::TextField) {
                send(QAccessibleEvent(iface, QAccessible::NameChanged));
            }
        }
        // Both nodes are translated before they are compared, so a difference that no Qt flag
        // expresses sends nothing. Ticking a check box, for example, leaves only the checked flag
        // set.
        const QAccessible::State changed = changed_states(to_qt(*was), to_qt(now));
        if (any(changed)) send(QAccessibleStateChangeEvent(iface, changed));
    }
    // Compared by key, so a focused element that merely moved from index 5 to 6 is not announced
    // again. This comes after the loop, so an element that is both new and focused is announced as
    // created, where that applies, before it is announced as focused.
    const std::string* focused_before =
        before.focused > 0 ? &before.nodes[static_cast<std::size_t>(before.focused)].key : nullptr;
    if (tree_.focused > 0) {
        const std::string& focused_now = tree_.nodes[static_cast<std::size_t>(tree_.focused)].key;
        if (!focused_before || *focused_before != focused_now)
            send(QAccessibleEvent(interface_of(tree_.focused), QAccessible::Focus));
    }
}

}  // namespace norvex::ui::qt
