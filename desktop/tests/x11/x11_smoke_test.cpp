// The program on a real display server: a private Xvfb, the window drawn by
// Qt's xcb platform (not the offscreen one the other suites use), and input
// sent as real X events through the XTest extension. The login screen opens
// on the e-mail field, a click focuses it, the typed address, Tab, a
// password and Enter reach the sign-in form, and the stand-in server's
// refusal shows under it; the right password and the key follow, and the
// first Tab after them reaches the sidebar. With the large sample account
// opened unlocked, End and then Tab on its holdings stay in the table.
//
// The window reports its sign-in form on its standard output (smoke_app.cpp);
// every step waits for the report it causes, with a generous deadline, so a
// loaded machine makes the test slower, not flaky.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status, True) would reach into the
// headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#ifndef NORVEX_X11_SMOKE_APP
#error "NORVEX_X11_SMOKE_APP must be defined by the build"
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds STEP_DEADLINE{60};
// The large sample account loads and is computed under the sanitizers.
constexpr std::chrono::seconds LARGE_LOAD_DEADLINE{300};
const std::string WRONG_CREDENTIALS = "These credentials do not match our records.";

// The first executable `name` on PATH.
std::optional<std::string> find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// A child process whose standard output (or another descriptor of it) is
// read through a pipe; ended with SIGTERM (then SIGKILL) when dropped.
class Child {
public:
    // `report_fd`: the child's descriptor that writes into the pipe.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, int report_fd) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Never outlive the test, whatever ends it.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            ::dup2(fds[1], report_fd);
            if (fds[1] == report_fd) ::fcntl(report_fd, F_SETFD, 0);
            std::vector<char*> args, vars;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
            args.push_back(nullptr);
            vars.push_back(nullptr);
            ::execve(args[0], args.data(), vars.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        read_fd_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            const auto until = Clock::now() + std::chrono::seconds(10);
            while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
                if (Clock::now() > until) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (read_fd_ >= 0) ::close(read_fd_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0 && read_fd_ >= 0; }

    // The next whole line, waiting until `deadline`; none on time-out or
    // when the child closed its end.
    std::optional<std::string> read_line(Clock::time_point deadline) {
        while (true) {
            const std::size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || closed_) return std::nullopt;
            pollfd p{read_fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t got = ::read(read_fd_, chunk, sizeof chunk);
            if (got <= 0) {
                closed_ = true;
                continue;
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    pid_t pid_ = -1;
    int read_fd_ = -1;
    std::string buffer_;
    bool closed_ = false;
};

using State = std::map<std::string, std::string>;

State parse_state(const std::string& line) {
    State state;
    std::stringstream fields(line);
    std::string field;
    std::getline(fields, field, '\t');  // "state"
    while (std::getline(fields, field, '\t')) {
        const std::size_t eq = field.find('=');
        if (eq != std::string::npos) state[field.substr(0, eq)] = field.substr(eq + 1);
    }
    return state;
}

// The program's reports, read until one satisfies a condition.
class Reports {
public:
    explicit Reports(Child& app) : app_(app) {}
    // The first state (the last one seen included) for which `wanted` holds.
    std::optional<State> wait_for(const std::function<bool(const State&)>& wanted,
                                  std::chrono::seconds within = STEP_DEADLINE) {
        const auto deadline = Clock::now() + within;
        if (!last_.empty() && wanted(last_)) return last_;
        while (std::optional<std::string> line = app_.read_line(deadline)) {
            if (line->rfind("state\t", 0) != 0) continue;
            last_ = parse_state(*line);
            if (wanted(last_)) return last_;
        }
        return std::nullopt;
    }
    const State& last() const { return last_; }

private:
    Child& app_;
    State last_;
};

std::string describe(const State& state) {
    std::string out;
    for (const auto& [key, value] : state) out += key + "=" + value + " ";
    return out.empty() ? "(no report)" : out;
}

// The top-level window titled `title` once it is mapped and viewable.
std::optional<Window> find_viewable(Display* display, Window under, const std::string& title) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, under, &root_return, &parent, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        char* name = nullptr;
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (title == name) found = children[i];
        }
        if (name != nullptr) XFree(name);
        if (!found) found = find_viewable(display, children[i], title);
    }
    if (children != nullptr) XFree(children);
    return found;
}

class X11Input {
public:
    explicit X11Input(Display* display) : display_(display) {}

    void click_at(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }

    void press(KeySym symbol, bool shift = false) {
        const KeyCode code = XKeysymToKeycode(display_, symbol);
        const KeyCode shift_code = XKeysymToKeycode(display_, XK_Shift_L);
        if (shift) XTestFakeKeyEvent(display_, shift_code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        if (shift) XTestFakeKeyEvent(display_, shift_code, False, CurrentTime);
        XSync(display_, False);
    }

    // Printable ASCII only: its keysyms are the characters' own codes.
    bool type(const std::string& text) {
        for (const char c : text) {
            const auto symbol = static_cast<KeySym>(static_cast<unsigned char>(c));
            const KeyCode code = XKeysymToKeycode(display_, symbol);
            if (code == 0) return false;
            press(symbol, XkbKeycodeToKeysym(display_, code, 0, 0) != symbol);
        }
        return true;
    }

private:
    Display* display_;
};

// The display server, the program's window on it and what it reports; the
// program's arguments choose its account (smoke_app.cpp). Everything it
// started ends with it.
class X11Session {
public:
    explicit X11Session(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}
    ~X11Session() {
        app_.reset();
        if (display_ != nullptr) XCloseDisplay(display_);
        server_.reset();
        if (!home_.empty()) std::filesystem::remove_all(home_);
    }
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    // Starts Xvfb and the program on it; an empty text when both run, else
    // what went wrong.
    std::string start() {
        const std::optional<std::string> xvfb = find_on_path("Xvfb");
        if (!xvfb) return "Xvfb is not installed (scripts/setup installs it)";
        // On a display number of its own choosing, reported on descriptor 3
        // once it takes connections.
        server_ = std::make_unique<Child>(std::vector<std::string>{*xvfb, "-displayfd", "3", "-screen", "0",
                                                                   "1600x1000x24", "-nolisten", "tcp", "-noreset"},
                                          std::vector<std::string>{"PATH=/usr/bin:/bin"}, 3);
        if (!server_->started()) return "Xvfb did not start";
        const std::optional<std::string> number = server_->read_line(Clock::now() + STEP_DEADLINE);
        if (!number || number->empty()) return "Xvfb did not report its display";
        display_name_ = ":" + *number;
        display_ = XOpenDisplay(display_name_.c_str());
        if (display_ == nullptr) return "no connection to " + display_name_;
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) return "no XTest on Xvfb";

        home_ = std::filesystem::temp_directory_path() /
                ("norvex-x11-smoke-" + std::to_string(::getpid()) + "-" + std::to_string(++sessions_));
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_ / "config");
        std::filesystem::create_directories(home_ / "runtime");
        std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);
        // The program's environment is its own: the xcb platform on this
        // display, whatever the test run exported (the suites run offscreen).
        std::vector<std::string> env = {"DISPLAY=" + display_name_,
                                        "QT_QPA_PLATFORM=xcb",
                                        "HOME=" + home_.string(),
                                        "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                        "XDG_RUNTIME_DIR=" + (home_ / "runtime").string(),
                                        "PATH=/usr/bin:/bin"};
        for (const char* name : {"UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
        }
        // The keyboard library under Qt's xcb platform strndup()s a buffer
        // that is not NUL-terminated, within its length: strict string checks
        // report that as an overflow, so they are off for the program (the
        // last setting wins).
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back("ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":strict_string_checks=0");
        std::vector<std::string> argv = {NORVEX_X11_SMOKE_APP};
        argv.insert(argv.end(), arguments_.begin(), arguments_.end());
        app_ = std::make_unique<Child>(argv, env, STDOUT_FILENO);
        if (!app_->started()) return "the program did not start";
        reports_ = std::make_unique<Reports>(*app_);
        input_ = std::make_unique<X11Input>(display_);
        return {};
    }

    // The program's window once it is mapped and viewable.
    std::optional<Window> window() {
        std::optional<Window> found;
        for (const auto until = Clock::now() + STEP_DEADLINE; !found && Clock::now() < until;) {
            found = find_viewable(display_, DefaultRootWindow(display_), "Norvex");
            if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return found;
    }

    Display* display() const { return display_; }
    const std::string& display_name() const { return display_name_; }
    Reports& reports() { return *reports_; }
    X11Input& input() { return *input_; }

    // Presses `key` and waits for the focus to leave `from`; the report
    // that shows it, none after the deadline.
    std::optional<State> press_and_move(KeySym key, const std::string& from) {
        input_->press(key);
        return reports_->wait_for([&](const State& s) { return s.at("focus") != from; });
    }
    // Tab until the focus satisfies `wanted`, at most `tabs` times.
    bool tab_until(const std::function<bool(const std::string&)>& wanted, int tabs) {
        for (int i = 0; i < tabs; ++i) {
            const std::string focus = reports_->last().at("focus");
            if (wanted(focus)) return true;
            if (!press_and_move(XK_Tab, focus)) return false;
        }
        return wanted(reports_->last().at("focus"));
    }

private:
    inline static int sessions_ = 0;
    std::vector<std::string> arguments_;
    std::unique_ptr<Child> server_;
    std::string display_name_;
    Display* display_ = nullptr;
    std::filesystem::path home_;
    std::unique_ptr<Child> app_;
    std::unique_ptr<Reports> reports_;
    std::unique_ptr<X11Input> input_;
};

TEST(X11Smoke, TheSignInFormTakesClicksAndKeysTheRefusalShowsAndAfterTheKeyTabReachesTheSidebar) {
    X11Session session({});
    const std::string failed = session.start();
    if (failed.starts_with("Xvfb is not installed")) GTEST_SKIP() << failed;
    ASSERT_EQ(failed, "");
    Reports& reports = session.reports();
    X11Input& input = session.input();
    Display* display = session.display();

    // Drawn, and mapped on the display.
    const std::optional<State> drawn = reports.wait_for([](const State& s) { return s.at("field") != "none"; });
    ASSERT_TRUE(drawn) << "the window never drew the sign-in form: " << describe(reports.last());
    const std::optional<Window> window = session.window();
    ASSERT_TRUE(window) << "no viewable window titled Norvex on " << session.display_name();
    EXPECT_EQ(drawn->at("focus"), "login-email") << "the login screen opens on its first field";

    // A click on the e-mail field where the latest frame drew it, in the
    // display's coordinates.
    const State placed = reports.last();
    const double scale = std::stod(placed.at("scale"));
    const std::string& field = placed.at("field");
    const int fx = std::stoi(field.substr(0, field.find(',')));
    const int fy = std::stoi(field.substr(field.find(',') + 1));
    int root_x = 0, root_y = 0;
    Window child_window = 0;
    XTranslateCoordinates(display, *window, DefaultRootWindow(display), static_cast<int>(fx * scale),
                          static_cast<int>(fy * scale), &root_x, &root_y, &child_window);
    input.click_at(root_x, root_y);
    ASSERT_TRUE(reports.wait_for([](const State& s) { return s.at("focus") == "login-email"; }))
        << "the click did not focus the e-mail field: " << describe(reports.last());

    const std::string email = "ann@example.com";
    ASSERT_TRUE(input.type(email));
    ASSERT_TRUE(reports.wait_for([&](const State& s) { return s.at("email") == email; })) << describe(reports.last());

    input.press(XK_Tab);
    ASSERT_TRUE(reports.wait_for([](const State& s) { return s.at("focus") == "login-password"; }))
        << "Tab did not move to the password: " << describe(reports.last());
    ASSERT_TRUE(input.type("Not it 42"));
    ASSERT_TRUE(reports.wait_for([](const State& s) { return s.at("password") == "9"; })) << describe(reports.last());

    input.press(XK_Return);
    const std::optional<State> refused =
        reports.wait_for([](const State& s) { return s.at("error") == WRONG_CREDENTIALS; });
    ASSERT_TRUE(refused) << "the server's refusal never showed: " << describe(reports.last());
    EXPECT_EQ(refused->at("logins"), "1");
    EXPECT_EQ(refused->at("sent"), email);
    EXPECT_EQ(refused->at("email"), email) << "the typed e-mail stays";
    EXPECT_EQ(refused->at("password"), "0") << "the password is emptied when it is sent";

    // The right password, then the key on the key screen, by keys alone;
    // after it the first Tab reaches the sidebar.
    ASSERT_TRUE(reports.wait_for([](const State& s) { return s.at("focus") == "login-password"; }))
        << describe(reports.last());
    ASSERT_TRUE(input.type("correct horse battery"));
    ASSERT_TRUE(reports.wait_for([](const State& s) { return s.at("password") == "21"; })) << describe(reports.last());
    input.press(XK_Return);
    ASSERT_TRUE(reports.wait_for([](const State& s) {
        return s.at("phase") == "2" && s.at("focus") == "personal-key-input";
    })) << "the key screen opens on its field: "
        << describe(reports.last());
    ASSERT_TRUE(input.type(std::string(64, 'a')));
    input.press(XK_Return);
    // The view is unlocked before its next frame draws the workspace: a Tab
    // pressed in between would find none of its controls yet.
    ASSERT_TRUE(reports.wait_for([](const State& s) {
        return s.at("phase") == "3" && s.at("focus") == "norvex-root" && s.at("sidebar") == "1";
    })) << "unlocked, the focus is the root's: "
        << describe(reports.last());
    input.press(XK_Tab);
    ASSERT_TRUE(reports.wait_for([](const State& s) { return s.at("in_sidebar") == "1"; }))
        << "Tab did not reach the sidebar: " << describe(reports.last());
}

// The large sample account (2,000 holdings), opened unlocked and worked by
// keys alone: the sidebar to the investments overview, Tab to the first
// holding, End to the end of the table, and the next Tab goes on from a row
// in view, never back to the sidebar.
TEST(X11Smoke, OnTheLargeAccountsHoldingsTabAfterEndGoesOnInTheTableInView) {
    X11Session session({"--sample=large", "--unlocked"});
    const std::string failed = session.start();
    if (failed.starts_with("Xvfb is not installed")) GTEST_SKIP() << failed;
    ASSERT_EQ(failed, "");
    Reports& reports = session.reports();
    // Its 80 MB of answers load and are computed under the sanitizers.
    ASSERT_TRUE(reports.wait_for(
        [](const State& s) { return s.at("phase") == "3" && s.at("loaded") == "1" && s.at("sidebar") == "1"; },
        LARGE_LOAD_DEADLINE))
        << "the large account never loaded: " << describe(reports.last());
    ASSERT_TRUE(session.window()) << "no viewable window titled Norvex on " << session.display_name();

    ASSERT_TRUE(session.tab_until([](const std::string& f) { return f == "nav-investments-toggle"; }, 20))
        << describe(reports.last());
    if (reports.last().at("overview_entry") != "1") session.input().press(XK_Return);
    // Its entries are drawn before a Tab can reach them.
    ASSERT_TRUE(reports.wait_for([](const State& s) { return s.at("overview_entry") == "1"; }))
        << "Enter did not open the investments group: " << describe(reports.last());
    ASSERT_TRUE(session.tab_until([](const std::string& f) { return f == "nav-sub-overview"; }, 5))
        << describe(reports.last());
    session.input().press(XK_Return);
    ASSERT_TRUE(reports.wait_for([](const State& s) { return s.at("page") == "2"; }, LARGE_LOAD_DEADLINE))
        << "Enter did not open the investments overview: " << describe(reports.last());
    ASSERT_TRUE(session.tab_until([](const std::string& f) { return f.starts_with("open-holding-"); }, 200))
        << describe(reports.last());

    const std::string first = reports.last().at("focus");
    session.input().press(XK_End);
    const std::optional<State> ended = reports.wait_for(
        [&](const State& s) { return s.at("focus") != first && s.at("in_holdings") == "1" && s.at("in_view") == "1"; });
    ASSERT_TRUE(ended) << "End did not take the focus to a row in view: " << describe(reports.last());

    session.input().press(XK_Tab);
    const std::optional<State> next = reports.wait_for([&](const State& s) {
        return s.at("focus") != ended->at("focus") && (s.at("in_view") == "1" || s.at("in_sidebar") == "1");
    });
    ASSERT_TRUE(next) << "Tab after End: " << describe(reports.last());
    EXPECT_EQ(next->at("in_sidebar"), "0") << "Tab after End went back to the sidebar: " << describe(*next);
    EXPECT_EQ(next->at("in_holdings"), "1") << "Tab after End left the holdings: " << describe(*next);
    EXPECT_EQ(next->at("in_view"), "1") << describe(*next);
}

}  // namespace
