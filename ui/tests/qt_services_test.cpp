// The real desktop services and input method composition, through Qt on its
// offscreen platform: nothing here reaches a real browser or file manager.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QObject>
#include <QUrl>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/ui_testing.h"

namespace norvex::ui::qt_testing {

// Takes the URLs Qt would hand to the system for the schemes it is set for.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    std::vector<std::string> urls;

public Q_SLOTS:
    void take(const QUrl& url) { urls.push_back(url.toString().toStdString()); }
};

}  // namespace norvex::ui::qt_testing

namespace norvex::ui {
namespace {

using qt_testing::UrlCatcher;
using Answer = std::optional<std::optional<std::filesystem::path>>;

TEST(QtServices, ClipboardHoldsPlainText) {
    Services services = qt_services();
    services.clipboard->write_text("Grüße, 1 234,50 €");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("Grüße, 1 234,50 €"));
    QGuiApplication::clipboard()->setText(QStringLiteral("from another program"));
    EXPECT_EQ(services.clipboard->read_text(), "from another program");
}

TEST(QtServices, UrlOpenerHandsOnlyWebLinksToTheSystem) {
    Services services = qt_services();
    UrlCatcher catcher;
    for (const char* scheme : {"http", "https", "file", "javascript", "ftp"}) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "take");
    }
    for (const char* refused :
         {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/x", "https://exa mple.com"}) {
        EXPECT_FALSE(services.urls->open(refused)) << refused;
    }
    EXPECT_TRUE(services.urls->open("https://example.com/docs?lang=hu"));
    EXPECT_TRUE(services.urls->open("http://localhost:8080/"));
    for (const char* scheme : {"http", "https", "file", "javascript", "ftp"}) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    EXPECT_EQ(catcher.urls, (std::vector<std::string>{"https://example.com/docs?lang=hu", "http://localhost:8080/"}));
}

QFileDialog* shown_panel() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

void drop_closed_panels() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The panels do not block: the answer comes when the user is done, and a
// cancelled panel answers none.
TEST(QtServices, FilePanelsAnswerWhenTheUserIsDone) {
    Services services = qt_services();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("norvex-panels-" + std::to_string(QCoreApplication::applicationPid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path proposal = folder / "proposal.json";
    std::ofstream(proposal) << "{}";

    Answer opened;
    services.panels->open_file("Choose a proposal", [&](std::optional<std::filesystem::path> p) { opened = p; });
    QFileDialog* panel = shown_panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Choose a proposal"));
    EXPECT_FALSE(opened.has_value());
    panel->setDirectory(QString::fromStdString(folder.string()));
    panel->selectFile(QString::fromStdString(proposal.string()));
    static_cast<QDialog*>(panel)->accept();  // QFileDialog's own checks run
    EXPECT_EQ(opened, Answer(proposal));
    drop_closed_panels();

    Answer cancelled;
    services.panels->open_file("Choose a proposal", [&](std::optional<std::filesystem::path> p) { cancelled = p; });
    ASSERT_NE(shown_panel(), nullptr);
    shown_panel()->reject();
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(*cancelled, std::nullopt);
    drop_closed_panels();

    Answer saved;
    services.panels->save_file("Save the export", folder, "norvex-takeout-2026-12-15.json",
                               [&](std::optional<std::filesystem::path> p) { saved = p; });
    panel = shown_panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(std::filesystem::path(panel->directory().absolutePath().toStdString()), folder);
    static_cast<QDialog*>(panel)->accept();  // QFileDialog's own checks run
    EXPECT_EQ(saved, Answer(folder / "norvex-takeout-2026-12-15.json"));
    drop_closed_panels();
    EXPECT_EQ(shown_panel(), nullptr);
    std::filesystem::remove_all(folder);
}

QWindow* native_window(const QString& title) {
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (w->title() == title) return w;
    }
    return nullptr;
}

// Runs `body` in Qt's event loop with a real window showing one 200 px text
// field ("field"), focused; false when the window could not be opened.
bool with_field(const std::function<void(Window&, QWindow&, const Entity<TextInput>&)>& body) {
    App app(desktop_platform());
    Entity<TextInput> input = app.new_entity<TextInput>([](Context<TextInput>& cx) { return TextInput(cx); });
    bool ran = false;
    app.run([&](App& a) {
        WindowOptions options;
        options.size = {260, 80};
        options.title = "norvex-field";
        auto window = a.open_window(options, [&](Window& w, App& ap) -> Element {
            return div()
                .size_full()
                .bg(rgb(0xF4F1EA))
                .p(20)
                .text_size(15)
                .text_color(rgb(0x0E1116))
                .child(div().w(200).child(text_field(input, "field", w, ap)));
        });
        QWindow* native = native_window(QStringLiteral("norvex-field"));
        if (window && native) {
            Window& w = *window.value();
            w.draw();
            w.focus(input.read().focus_handle());
            w.draw();
            body(w, *native, input);
            ran = true;
        }
        a.quit();
    });
    return ran;
}

// What the input method sends a real window reaches the focused input: the
// text being composed is shown but not typed; a commit types it, and a new
// composition may start in the same event.
TEST(QtInput, InputMethodComposesAndCommits) {
    struct Seen {
        std::string text, composition, shown;
    };
    std::vector<Seen> seen;
    ASSERT_TRUE(with_field([&](Window& w, QWindow& native, const Entity<TextInput>& input) {
        auto send = [&](const char* preedit, const char* commit) {
            QInputMethodEvent event(QString::fromUtf8(preedit), {});
            event.setCommitString(QString::fromUtf8(commit));
            QCoreApplication::sendEvent(&native, &event);
            w.draw();
            seen.push_back(
                {std::string(input.read().text()), input.read().composition(), testing::find(w, "field").text()});
        };
        send("ni", "");
        send("", "\xE4\xBD\xA0");  // 你
        send("m", "\xE5\xA5\xBD");  // 好, then "m" composing
    }));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].text, "");
    EXPECT_EQ(seen[0].composition, "ni");
    EXPECT_EQ(seen[0].shown, "ni");
    EXPECT_EQ(seen[1].text, "\xE4\xBD\xA0");
    EXPECT_EQ(seen[1].composition, "");
    EXPECT_EQ(seen[2].text, "\xE4\xBD\xA0\xE5\xA5\xBD");
    EXPECT_EQ(seen[2].composition, "m");
    EXPECT_EQ(seen[2].shown, "\xE4\xBD\xA0\xE5\xA5\xBDm");
}

// With Qt's own text measuring, a text longer than the field scrolls so that
// the caret stays inside it, at the end and after Home.
TEST(QtInput, LongTextKeepsTheCaretInsideTheField) {
    std::vector<std::pair<Bounds, Bounds>> caret_in_view;
    ASSERT_TRUE(with_field([&](Window& w, QWindow&, const Entity<TextInput>&) {
        for (char c : std::string("personal key 7f3a9c0e5b12d4f68a0c3e5b7d9f1a2c")) {
            w.key_down({Key::Character, std::string(1, c), {}});
        }
        w.draw();
        caret_in_view.emplace_back(testing::find(w, "field-caret").rect(), testing::find(w, "field-lines").rect());
        if (const char* dir = std::getenv("NORVEX_SCREENSHOTS")) {
            if (auto image = render_window(w, 2)) (void)save_png(*image, std::string(dir) + "/text-field-end.png");
        }
        w.key_down({Key::Home, "", {}});
        w.draw();
        caret_in_view.emplace_back(testing::find(w, "field-caret").rect(), testing::find(w, "field-lines").rect());
        if (const char* dir = std::getenv("NORVEX_SCREENSHOTS")) {
            if (auto image = render_window(w, 2)) (void)save_png(*image, std::string(dir) + "/text-field-home.png");
        }
    }));
    ASSERT_EQ(caret_in_view.size(), 2u);
    const auto& [end_caret, end_view] = caret_in_view[0];
    EXPECT_LE(end_caret.right(), end_view.right());
    EXPECT_GE(end_caret.x, end_view.right() - 2);  // scrolled: the end sits at the right edge
    const auto& [home_caret, home_view] = caret_in_view[1];
    EXPECT_EQ(home_caret.x, home_view.x);
}

}  // namespace
}  // namespace norvex::ui

#include "qt_services_test.moc"
