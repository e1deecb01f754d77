#pragma once
// The element tree of a window, published through Qt's accessibility
// interfaces (which Qt's AT-SPI bridge hands on to screen readers on Linux).
//
// The window's interface comes from a factory Qt asks for the QWindow; an
// element's is made when a client first reaches it and kept under the
// element's key from frame to frame, until a frame no longer shows the
// element. Interfaces answer from the bridge's snapshot of the last frame
// (ui/src/accessibility.h), built only while a client listens.

#include <QAccessible>

#include <memory>
#include <string>
#include <unordered_map>

#include "accessibility.h"

class QWindow;

namespace norvex::ui {
class Window;
}

namespace norvex::ui::qt {

class AccessibleBridge {
public:
    AccessibleBridge(QWindow& native, ui::Window& window);
    ~AccessibleBridge();
    AccessibleBridge(const AccessibleBridge&) = delete;
    AccessibleBridge& operator=(const AccessibleBridge&) = delete;

    // After every frame: while a client listens, tells it what changed
    // (focus, names, states, texts, elements that came or went).
    void frame_drawn();

    // The snapshot of the last frame (built now when it is older).
    const AccessibleTree& tree();
    // The interface of the snapshot's node `index` (0: the window's).
    QAccessibleInterface* interface_of(int index);
    QWindow& native() const { return native_; }
    ui::Window& window() const { return window_; }

    // The bridge of a native window, or null.
    static AccessibleBridge* of(const QObject* native);

private:
    void refresh(bool announce);
    void announce_changes(const AccessibleTree& before);

    QWindow& native_;
    ui::Window& window_;
    AccessibleTree tree_;
    std::uint64_t frame_ = 0;
    bool built_ = false;
    std::unordered_map<std::string, QAccessible::Id> ids_;
};

}  // namespace norvex::ui::qt
