// The Qt backend of the platform: QGuiApplication's event loop, one
// QRasterWindow per window, Qt's text system, waking the loop from workers.

#include <QCursor>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <atomic>
#include <cmath>
#include <optional>

#include "app.h"
#include "platform.h"
#include "qt_accessibility.h"
#include "qt_paint.h"
#include "qt_text.h"
#include "window.h"

namespace norvex::ui {
namespace qt {
namespace {

// Connects the toolkit to Qt's event loop and windows. Qt's input events are translated into the
// toolkit's own and handed to the `ui::Window`, which builds the scene that `paintEvent` then
// paints into the native window. Work outside events runs in turns: `wake` queues one and the
// timer starts one at a deadline, and both end in `turn`, which runs the app and sets the timer
// for the next deadline. Turns do nothing until `run` has set the app and after it has returned.
Qt::CursorShape to_shape(Cursor cursor) {
    switch (cursor) {
    case Cursor::Default: return Qt::ArrowCursor;
    case Cursor::Pointer: return Qt::PointingHandCursor;
    case Cursor::Text: return Qt::IBeamCursor;
    case Cursor::Move: return Qt::SizeAllCursor;
    case Cursor::NotAllowed: return Qt::ForbiddenCursor;
    case Cursor::ResizeColumn: return Qt::SplitHCursor;
    case Cursor::ResizeRow: return Qt::SplitVCursor;
    }
    return Qt::ArrowCursor;
}

// Filled by position: shift, control, alt, meta. Changing the order would swap the modifiers
// without a compile error.
Modifiers to_modifiers(Qt::KeyboardModifiers m) {
    return {m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier),
            m.testFlag(Qt::MetaModifier)};
}

// Buttons beyond these three give null, and the press and release handlers then drop the event.
std::optional<MouseButton> to_button(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    default: return std::nullopt;
    }
}

// `Key::Other` is not yet a refusal: `to_key_event` goes on to look for a letter or typed text.
Key to_key(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return Key::Enter;
    case Qt::Key_Escape: return Key::Escape;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return Key::Tab;
    case Qt::Key_Backspace: return Key::Backspace;
    case Qt::Key_Delete: return Key::Delete;
    case Qt::Key_Left: return Key::Left;
    case Qt::Key_Right: return Key::Right;
    case Qt::Key_Up: return Key::Up;
    case Qt::Key_Down: return Key::Down;
    case Qt::Key_Home: return Key::Home;
    case Qt::Key_End: return Key::End;
    case Qt::Key_PageUp: return Key::PageUp;
    case Qt::Key_PageDown: return Key::PageDown;
    default: return Key::Other;
    }
}

// The key event of a Qt key press: named keys, Ctrl+letter as the letter,
// anything else by the text it types.
std::optional<KeyDownEvent> to_key_event(const QKeyEvent& e) {
    KeyDownEvent out;
    out.modifiers = to_modifiers(e.modifiers());
    // Qt reports Shift+Tab as a key of its own, which `to_key` folds into Tab; shift is set here
    // so that the direction is not lost.
    if (e.key() == Qt::Key_Backtab) out.modifiers.shift = true;
    out.key = to_key(e.key());
    if (out.key != Key::Other) return out;
    // With Ctrl held the typed text is usually a control character, which the printable test below
    // would drop, so the letter comes from the key code: `Key_C` is 2 past `Key_A` and gives 'c'.
    // It is lower case even with Shift, which stays in the modifiers.
    if (out.modifiers.control && e.key() >= Qt::Key_A && e.key() <= Qt::Key_Z) {
        out.key = Key::Character;
        out.text = std::string(1, static_cast<char>('a' + (e.key() - Qt::Key_A)));
        return out;
    }
    const QString text = e.text();
    // A press that types nothing, such as Shift alone, ends here.
    if (text.isEmpty() || !text.at(0).isPrint()) return std::nullopt;
    out.key = Key::Character;
    out.text = text.toStdString();
    return out;
}

Point to_point(const QPointF& p) { return {static_cast<float>(p.x()), static_cast<float>(p.y())}; }

class QtWindow final : public QRasterWindow, public PlatformWindow {
public:
    QtWindow(ui::Window& window, QtTextSystem& text) : window_(window), text_(text), accessible_(*this, window) {}

    // `update` only schedules: Qt merges requests made before the next `paintEvent` into one.
    void request_frame() override { update(); }
    void request_paint(Bounds area) override {
        // Rounds outwards so that partly covered pixels are painted too: x 10.4 with width 5.2
        // becomes the pixels 10 to 16.
        update(QRectF(area.x, area.y, area.width, area.height).toAlignedRect());
    }
    void frame_drawn() override { accessible_.frame_drawn(); }
    // What Qt's application interface lists as this window's tree.
    QAccessibleInterface* accessibleRoot() const override {
        return QAccessible::queryAccessibleInterface(const_cast<QtWindow*>(this));
    }
    void set_cursor(Cursor cursor) override { setCursor(QCursor(to_shape(cursor))); }
    // In Qt's device-independent pixels; multiplied by `scale_factor` it gives device pixels.
    Size content_size() const override {
        const QSize s = QRasterWindow::size();
        return {static_cast<float>(s.width()), static_cast<float>(s.height())};
    }
    float scale_factor() const override { return static_cast<float>(devicePixelRatio()); }

protected:
    // A new frame paints the whole window; else only what Qt asks to have
    // painted again (a caret's blink, an uncovered part).
    void paintEvent(QPaintEvent* e) override {
        // Left empty, this means the whole window, both for the white fill and for `paint_scene`.
        std::optional<Bounds> only;
        if (window_.needs_frame() || !window_.root()) {
            window_.draw();
        } else {
            const QRect r = e->rect();
            only = Bounds{static_cast<float>(r.x()), static_cast<float>(r.y()), static_cast<float>(r.width()),
                          static_cast<float>(r.height())};
        }
        (void)window_.take_paint_damage();
        // The damage taken above is dropped on purpose: the area comes from Qt's event or is the
        // whole window.
        QPainter painter(this);
        const float scale = scale_factor();
        // The cover test works in device pixels (800 × 600 at scale 1.5 is 1200 × 900), the fill
        // in logical ones. The fill keeps to `only`, since anything it cleared outside would not
        // be painted again.
        if (!background_covers(window_.scene(), size() * devicePixelRatio(), scale)) {
            painter.fillRect(
                only ? QRectF(only->x, only->y, only->width, only->height) : QRectF(0, 0, width(), height()),
                Qt::white);
        }
        paint_scene(painter, window_.scene(), text_, window_.app().assets(), cache_, scale, only);
    }
    void resizeEvent(QResizeEvent*) override { window_.invalidate(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        window_.mouse_move(to_point(e->position()), to_modifiers(e->modifiers()));
    }
    void mousePressEvent(QMouseEvent* e) override { press(e, 1); }
    // Qt sends a double click in place of the second press.
    void mouseDoubleClickEvent(QMouseEvent* e) override { press(e, 2); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A release carries a count of 1, even the one that ends a double click.
        if (auto b = to_button(e->button())) {
            window_.mouse_up({*b, to_point(e->position()), to_modifiers(e->modifiers()), 1});
        }
    }
    void wheelEvent(QWheelEvent* e) override {
        QPointF delta;
        // Touchpads can report a distance in pixels, used as it is. Otherwise only the angle is
        // known, and half a notch (60 units) makes 24 px.
        if (!e->pixelDelta().isNull()) {
            delta = QPointF(e->pixelDelta());
        } else {
            // One notch (120 units) scrolls three 16 px lines.
            delta = QPointF(e->angleDelta()) / 120.0 * 48.0;
        }
        // Shift turns a plain wheel sideways.
        if (e->modifiers().testFlag(Qt::ShiftModifier) && delta.x() == 0) delta = QPointF(delta.y(), 0);
        // The sign is turned round: a notch towards the user is -120 in Qt, -48 px here, and is
        // passed on as +48.
        window_.scroll_wheel({to_point(e->position()),
                              {static_cast<float>(-delta.x()), static_cast<float>(-delta.y())},
                              to_modifiers(e->modifiers())});
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (auto key = to_key_event(*e)) window_.key_down(*key);
    }
    bool event(QEvent* e) override {
        // Cases that break still reach Qt's own handling below; the two input method cases answer
        // the event themselves and return.
        switch (e->type()) {
        case QEvent::Leave: window_.mouse_leave(); break;
        case QEvent::WindowActivate: window_.app().window_activation_changed(true); break;
        case QEvent::WindowDeactivate: window_.app().window_activation_changed(false); break;
        case QEvent::InputMethodQuery: {
            auto* query = static_cast<QInputMethodQueryEvent*>(e);
            // Without this answer Qt would take the window for one that accepts no text input and
            // send it no compositions.
            query->setValue(Qt::ImEnabled, true);
            query->accept();
            return true;
        }
        case QEvent::InputMethod: {
            // What the input method commits first (typing it ends the old
            // composition), then the text it goes on composing.
            auto* im = static_cast<QInputMethodEvent*>(e);
            if (!im->commitString().isEmpty()) {
                window_.key_down({Key::Character, im->commitString().toStdString(), {}});
            }
            // Sent even when empty, so that a composition cancelled without a commit still reaches
            // the window.
            window_.key_down({Key::Compose, im->preeditString().toStdString(), {}});
            im->accept();
            return true;
        }
        default: break;
        }
        return QRasterWindow::event(e);
    }

private:
    // `clicks` is 1 or 2, never more: Qt reports the third press of a quick series as a plain
    // press again.
    void press(QMouseEvent* e, int clicks) {
        if (auto b = to_button(e->button())) {
            window_.mouse_down({*b, to_point(e->position()), to_modifiers(e->modifiers()), clicks});
        }
    }

    // Both references are borrowed, so the window and the text system must outlive this object.
    ui::Window& window_;
    QtTextSystem& text_;
    ImageCache cache_;
    // Declared last, so it is built after the other members and destroyed before them.
    AccessibleBridge accessible_;
};

class QtPlatform final : public Platform {
public:
    QtPlatform() {
        ensure_gui_application();
        // One shot is enough, as `turn` sets the timer again from the next deadline.
        timer_.setSingleShot(true);
        // Qt's default timer type may be off by about 5% of the interval.
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { turn(); });
    }

    const TimeSource& time() override { return time_; }
    TextMeasurer& text_measurer() override { return shared_text_system(); }

    void wake() override {
        // Several wakes before the next turn queue only one: the first caller sets the flag, and
        // the others return until `turn` clears it.
        if (woken_.exchange(true)) return;
        // The queued call runs on the application's thread, whichever thread called `wake`.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this] { turn(); }, Qt::QueuedConnection);
    }

    void timer_changed(std::optional<TimePoint> deadline) override {
        if (!deadline) {
            timer_.stop();
            return;
        }
        // Rounded up, since 2.3 ms cut to 2 would fire before the deadline. A deadline already
        // past gives a negative wait, raised to 0 below, and fires on the loop's next pass.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - time_.now()).count();
        timer_.start(static_cast<int>(std::max<std::int64_t>(0, wait)));
    }

    Result<std::unique_ptr<PlatformWindow>, std::string> open_window(ui::Window& window,
                                                                     const WindowOptions& options) override {
        auto native = std::make_unique<QtWindow>(window, shared_text_system());
        native->setTitle(QString::fromStdString(options.title));
        native->resize(static_cast<int>(options.size.width), static_cast<int>(options.size.height));
        if (options.min_size) {
            native->setMinimumSize(
                QSize(static_cast<int>(options.min_size->width), static_cast<int>(options.min_size->height)));
        }
        // Comes after the sizes are set, because it centres the final size. In a free area of 1920
        // × 1040 at the origin, an 800 × 600 window lands at (560, 220). Without a screen the
        // position is left to the system.
        if (options.centered) {
            if (const QScreen* screen = QGuiApplication::primaryScreen()) {
                QRect frame(QPoint(0, 0), native->size());
                frame.moveCenter(screen->availableGeometry().center());
                native->setPosition(frame.topLeft());
            }
        }
        native->show();
        // On failure the native window is destroyed on return, as `native` still owns it.
        if (!native->isVisible()) return fail(std::string("the window could not be shown"));
        return std::unique_ptr<PlatformWindow>(std::move(native));
    }

    int run(App& app, std::function<void(App&)> on_launch) override {
        // Set before the loop starts, so that turns queued earlier find the app.
        app_ = &app;
        // Runs as the loop's first work rather than before it, inside an update scope like other
        // changes to the app.
        QTimer::singleShot(0, [&app, launch = std::move(on_launch)] {
            App::UpdateScope scope(app);
            launch(app);
        });
        const int code = QGuiApplication::exec();
        // A turn that still arrives after the loop has ended finds null and returns.
        app_ = nullptr;
        return code;
    }

    void quit() override { QCoreApplication::quit(); }

private:
    void turn() {
        // Cleared before the work: a wake during `run_turn` then queues another turn, where
        // clearing it afterwards would lose that wake.
        woken_ = false;
        if (!app_) return;
        app_->run_turn();
        // Asked after the turn, which may have added or used up deadlines; with none left the
        // timer stops.
        timer_changed(app_->executor().next_deadline());
    }

    SteadyTimeSource time_;
    QTimer timer_;
    // Atomic because workers may call `wake` while the UI thread clears it.
    std::atomic<bool> woken_{false};
    App* app_ = nullptr;
};

}  // namespace
}  // namespace qt

std::unique_ptr<Platform> desktop_platform() { return std::make_unique<qt::QtPlatform>(); }

}  // namespace norvex::ui
