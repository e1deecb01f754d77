#pragma once
// What the UI layer needs of the system under it: a clock, text measuring,
// waking the UI loop, windows and the run loop. The application uses the Qt
// backend (desktop_platform); tests use a headless one from ui/testing.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "executor.h"
#include "geometry.h"
#include "style.h"
#include "text_layout.h"

namespace norvex::ui {

class App;
class Window;

struct WindowOptions {
    Size size{1320, 880};
    std::optional<Size> min_size;
    std::string title;
    bool centered = true;
};

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;
    // Asks for Window::draw and painting at the next opportunity.
    virtual void request_frame() = 0;
    // Asks for the last frame's scene to be painted again within `area`
    // (in window coordinates), without a new frame.
    virtual void request_paint(Bounds area) {
        (void)area;
        request_frame();
    }
    virtual void set_cursor(Cursor cursor) = 0;
    virtual Size content_size() const = 0;
    virtual float scale_factor() const = 0;
    // A frame was built and laid out (assistive technology may want to hear
    // what changed).
    virtual void frame_drawn() {}
};

class Platform {
public:
    virtual ~Platform() = default;
    virtual const TimeSource& time() = 0;
    virtual TextMeasurer& text_measurer() = 0;
    // Any thread: work was posted to the foreground executor.
    virtual void wake() = 0;
    // UI thread: the executor's earliest timer is now at `deadline`.
    virtual void timer_changed(std::optional<TimePoint> deadline) = 0;
    virtual Result<std::unique_ptr<PlatformWindow>, std::string> open_window(Window& window,
                                                                             const WindowOptions& options) = 0;
    // Runs the event loop: `on_launch` first, then until quit().
    virtual int run(App& app, std::function<void(App&)> on_launch) = 0;
    virtual void quit() = 0;
};

// The Qt backend: windows, QPainter, Qt's text system and event loop.
std::unique_ptr<Platform> desktop_platform();

}  // namespace norvex::ui
