#pragma once
// The desktop services screens call: the clipboard, opening a link in the
// browser, file panels, quitting and window activation. Each sits behind a
// small interface so that tests put a fake in its place; the Qt backend
// provides the real ones (qt_services()).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace norvex::ui {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Plain text only.
    virtual void write_text(std::string_view text) = 0;
    virtual std::optional<std::string> read_text() = 0;
};

// Only web links leave the application: anything else (file:, javascript:,
// custom schemes) could run or reveal local things.
bool is_web_url(std::string_view url);

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False, and nothing opened, for anything but an http: or https: URL.
    bool open(std::string_view url) {
        if (!is_web_url(url)) return false;
        return open_web_url(url);
    }

protected:
    virtual bool open_web_url(std::string_view url) = 0;
};

// The answer of a panel, delivered on the UI thread: the chosen path, or
// none when the user cancelled.
using PanelAnswer = std::function<void(std::optional<std::filesystem::path>)>;

class FilePanels {
public:
    virtual ~FilePanels() = default;
    // One existing file.
    virtual void open_file(std::string title, PanelAnswer answer) = 0;
    virtual void save_file(std::string title, std::filesystem::path start_folder, std::string suggested_name,
                           PanelAnswer answer) = 0;
};

struct Services {
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<UrlOpener> urls;
    std::shared_ptr<FilePanels> panels;
};

// The Qt clipboard, QDesktopServices and QFileDialog.
Services qt_services();

}  // namespace norvex::ui
