#pragma once
// Test harness of the UI layer: a headless application with a fake clock
// and a fixed-width text measurer, element queries by id, pointer input by
// id, and jobs a test completes by hand.
//
//   ui::testing::TestApp t;
//   ui::Window& w = t.open_window([](ui::Window&, ui::App&) -> ui::Element { return page(); });
//   t.run_until_idle();
//   EXPECT_EQ(ui::testing::find(w, "save").rect().width, 120);
//   ui::testing::click(w, "save");

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "measurer_twin.h"
#include "ui.h"

namespace norvex::ui::testing {

class FakeClock final : public TimeSource {
public:
    TimePoint now() const override { return now_; }
    void advance(Duration d) { now_ += d; }
    void set(TimePoint t) { now_ = t; }

private:
    TimePoint now_{std::chrono::hours(1)};
};

// Every code point is `factor` × the font size wide (0.5 by default); the
// ascent is 0.8 and the descent 0.2 of the size, the underline 0.1 of it
// below the baseline. Layout is exact and the same on every machine.
class FixedMeasurer final : public TwinnedMeasurer {
public:
    explicit FixedMeasurer(float factor = 0.5f) : factor_(factor) {}
    float width(const FontRef& font, std::string_view text) override;
    FontMetrics metrics(const FontRef& font) override { return {font.size * 0.8f, font.size * 0.2f, font.size * 0.1f}; }
    std::unique_ptr<TextMeasurer> twin() const override { return std::make_unique<FixedMeasurer>(factor_); }

private:
    float factor_;
};

class TestPlatform final : public Platform {
public:
    // `measurer`: another text measurer (the backend's, for screenshots with
    // real fonts); none means the fixed-width one.
    explicit TestPlatform(TextMeasurer* measurer = nullptr) : measurer_override_(measurer) {}

    const TimeSource& time() override { return clock_; }
    TextMeasurer& text_measurer() override { return measurer_override_ ? *measurer_override_ : measurer_; }
    void wake() override {}
    void timer_changed(std::optional<TimePoint>) override {}
    Result<std::unique_ptr<PlatformWindow>, std::string> open_window(Window&, const WindowOptions&) override {
        return std::unique_ptr<PlatformWindow>();  // headless
    }
    int run(App& app, std::function<void(App&)> on_launch) override {
        on_launch(app);
        return 0;
    }
    void quit() override { quit_requested_ = true; }

    FakeClock& clock() { return clock_; }
    bool quit_requested() const { return quit_requested_; }

private:
    FakeClock clock_;
    FixedMeasurer measurer_;
    TextMeasurer* measurer_override_;
    bool quit_requested_ = false;
};

class FakeClipboard final : public Clipboard {
public:
    void write_text(std::string_view text) override { text_ = std::string(text); }
    std::optional<std::string> read_text() override { return text_; }
    const std::optional<std::string>& text() const { return text_; }
    void set_text(std::string text) { text_ = std::move(text); }

private:
    std::optional<std::string> text_;
};

class FakeUrlOpener final : public UrlOpener {
public:
    const std::vector<std::string>& opened() const { return opened_; }

protected:
    bool open_web_url(std::string_view url) override {
        opened_.emplace_back(url);
        return true;
    }

private:
    std::vector<std::string> opened_;
};

// Holds each request until the test answers it.
class FakeFilePanels final : public FilePanels {
public:
    struct Request {
        bool save = false;
        std::string title;
        std::filesystem::path start_folder;
        std::string suggested_name;
        PanelAnswer answer;
    };
    void open_file(std::string title, PanelAnswer answer) override {
        requests_.push_back({false, std::move(title), {}, {}, std::move(answer)});
    }
    void save_file(std::string title, std::filesystem::path start_folder, std::string suggested_name,
                   PanelAnswer answer) override {
        requests_.push_back(
            {true, std::move(title), std::move(start_folder), std::move(suggested_name), std::move(answer)});
    }
    std::vector<Request>& requests() { return requests_; }

private:
    std::vector<Request> requests_;
};

class TestApp {
public:
    // Lays text out with `measurer` when given (it must outlive the app),
    // else with the fixed-width measurer.
    explicit TestApp(TextMeasurer* measurer = nullptr);
    ~TestApp();

    App& app() { return *app_; }
    FakeClock& clock() { return platform_->clock(); }
    TestPlatform& platform() { return *platform_; }
    FakeClipboard& clipboard() { return *clipboard_; }
    FakeUrlOpener& urls() { return *urls_; }
    FakeFilePanels& panels() { return *panels_; }

    Window& open_window(RootBuilder root, Size size = {1320, 880});
    template <class T>
    Window& open_window(const Entity<T>& view, Size size = {1320, 880}) {
        Window& w = open_window(RootBuilder(), size);
        w.set_root_view(view);
        return w;
    }

    // How long run_until_idle() and advance wait for the jobs in flight: far
    // past what any test's jobs take under the sanitizers on a loaded
    // machine. A test whose work is larger raises it.
    Duration idle_limit = std::chrono::minutes(2);

    // Runs UI turns and draws the windows that asked for a frame until
    // nothing is left; waits for jobs a task awaits on other threads. False
    // when that took longer than `timeout` (idle_limit when none is given),
    // and a failure of the running test when a window keeps asking for
    // frames with nothing else to do.
    bool run_until_idle();
    bool run_until_idle(Duration timeout);
    // Runs UI turns and draws, waiting for work posted from other threads
    // meanwhile, until `done` holds (checked after each step); false when
    // `limit` passed first. For a state reached while a job stays pending
    // (a request the server holds), where the app never becomes idle.
    bool run_until(const std::function<bool()>& done, Duration limit = std::chrono::minutes(2));
    // Runs the turns and draws the frames that are ready now, without
    // waiting for any job: what an event handled on the UI thread changed
    // is drawn.
    void run_ready();
    // Moves the fake clock by `d`, running every timer as it falls due; a
    // failure of the running test when the jobs do not settle in idle_limit.
    void advance(Duration d);
    // Draws the windows that asked for a frame.
    bool draw_pending();

private:
    enum class Step { Busy, Quiet, Endless };
    // One turn and the frames it asked for: Busy when anything ran or was
    // drawn; Endless, and a failure of the running test, once a window keeps
    // asking for frames with nothing else to do.
    Step step();

    TestPlatform* platform_;
    std::shared_ptr<FakeClipboard> clipboard_;
    std::shared_ptr<FakeUrlOpener> urls_;
    std::shared_ptr<FakeFilePanels> panels_;
    std::unique_ptr<App> app_;
    int frames_in_a_row_ = 0;
};

// An element of a laid-out tree.
class ElementRef {
public:
    ElementRef() = default;
    explicit ElementRef(Node* node) : node_(node) {}

    bool exists() const { return node_ != nullptr; }
    explicit operator bool() const { return exists(); }
    Node& node() const { return *node_; }

    // In window coordinates.
    Bounds rect() const { return node_->layout.bounds; }
    // The style it is drawn with (hover style laid over while hovered).
    Style style() const { return effective_style(*node_); }
    const TextStyle& text_style() const { return *node_->layout.text_style; }
    // Its own text, or the texts inside it joined.
    std::string text() const;
    // The lines a text element shows ("…" included).
    std::vector<std::string> lines() const;
    std::size_t click_listeners() const { return node_->listeners ? node_->listeners->click.size() : 0; }
    bool has_hover_style() const { return node_->hover != nullptr; }
    bool hovered() const { return node_->layout.hovered; }
    std::size_t child_count() const { return node_->children.size(); }
    ElementRef child(std::size_t i) const { return ElementRef(node_->children.at(i).get()); }

private:
    Node* node_ = nullptr;
};

// The first element with `id` in tree order (none when absent).
ElementRef find(Node& root, std::string_view id);
ElementRef find(Window& window, std::string_view id);

// A tree laid out on its own, without an application.
class LaidOut {
public:
    LaidOut(Element root, Size viewport = {1320, 880}, std::optional<Point> pointer = std::nullopt);
    ElementRef root() { return ElementRef(tree_.get()); }
    ElementRef find(std::string_view id) { return testing::find(*tree_, id); }
    const Scene& scene() const { return scene_; }

private:
    FixedMeasurer measurer_;
    std::unique_ptr<Node> tree_;
    Scene scene_;
};

// Pointer input aimed at the middle of an element's visible part (or, where
// a pop-up lies over the middle, at the nearest point a press reaches); false
// (and nothing sent) when no drawn element has the id.
std::optional<Point> center_of(Window& window, std::string_view id);
[[nodiscard]] bool move_to(Window& window, std::string_view id);
[[nodiscard]] bool click(Window& window, std::string_view id);
[[nodiscard]] bool mouse_down(Window& window, std::string_view id, MouseButton button = MouseButton::Left);
[[nodiscard]] bool wheel(Window& window, std::string_view id, float dx, float dy);
void click_at(Window& window, Point p);

// Keyboard input to the window (as the backend sends it).
void press(Window& window, Key key, Modifiers modifiers = {});
void press_ctrl(Window& window, char letter, bool shift = false);
// Types `text` one character at a time.
void type(Window& window, std::string_view text);

// The keys of the interactive elements of the last frame (controls, and
// anything clicked or focused) that assistive technology finds no name for.
std::vector<std::string> unnamed_controls(Window& window);

// Whether the last frame drew the theme's focus ring around the element
// with `id`, outside its box, and whole: nothing drawn after it fills over
// any part of it.
bool shows_focus_ring(Window& window, std::string_view id);
// Empty when the focused element lies wholly inside the part of the
// element `area` (a scroll area) that shows its content, nothing between
// clipping it, with its ring drawn round it and inside too (a text field
// draws its own inside its box); else what is wrong, and where it lies.
std::string focus_out_of_view(Window& window, std::string_view area);

// A job the test finishes by hand, from any thread.
template <class T>
class FakeJob {
public:
    using value_type = T;

    struct State {
        std::mutex mutex;
        bool started = false;
        bool cancelled = false;
        std::optional<JobDelivery<T>> delivery;
    };

    // Test side: sees what the task did with the job and finishes it.
    class Control {
    public:
        explicit Control(std::shared_ptr<State> state) : state_(std::move(state)) {}
        bool started() const {
            std::lock_guard lock(state_->mutex);
            return state_->started;
        }
        bool cancelled() const {
            std::lock_guard lock(state_->mutex);
            return state_->cancelled;
        }
        // Delivers the outcome (from any thread); false if the job never started.
        bool finish(JobOutcome<T> outcome) {
            std::optional<JobDelivery<T>> delivery;
            {
                std::lock_guard lock(state_->mutex);
                delivery.swap(state_->delivery);
            }
            if (!delivery) return false;
            (*delivery)(std::move(outcome));
            return true;
        }

    private:
        std::shared_ptr<State> state_;
    };

    FakeJob() : state_(std::make_shared<State>()) {}
    Control control() const { return Control(state_); }

    void start(JobDelivery<T> delivery) {
        std::lock_guard lock(state_->mutex);
        state_->started = true;
        state_->delivery.emplace(std::move(delivery));
    }
    void cancel() {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace norvex::ui::testing
