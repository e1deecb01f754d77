// The real desktop services: Qt's clipboard, QDesktopServices and QFileDialog.

#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QUrl>

#include "qt_text.h"
#include "services.h"

namespace norvex::ui {
namespace {

QString to_q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

class QtClipboard final : public Clipboard {
public:
    void write_text(std::string_view text) override { QGuiApplication::clipboard()->setText(to_q(text)); }
    std::optional<std::string> read_text() override {
        const QString text = QGuiApplication::clipboard()->text();
        if (text.isNull()) return std::nullopt;
        return text.toStdString();
    }
};

class QtUrlOpener final : public UrlOpener {
protected:
    bool open_web_url(std::string_view url) override {
        const QUrl parsed(to_q(url), QUrl::StrictMode);
        if (!parsed.isValid()) return false;
        const QString scheme = parsed.scheme();
        if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) return false;
        return QDesktopServices::openUrl(parsed);
    }
};

std::optional<std::filesystem::path> chosen(const QString& file) {
    if (file.isEmpty()) return std::nullopt;
    return std::filesystem::path(file.toStdString());
}

// The panels run modally on the UI thread and answer there.
class QtFilePanels final : public FilePanels {
public:
    void open_file(std::string title, PanelAnswer answer) override {
        answer(chosen(QFileDialog::getOpenFileName(nullptr, to_q(title))));
    }
    void save_file(std::string title, std::filesystem::path start_folder, std::string suggested_name,
                   PanelAnswer answer) override {
        const std::filesystem::path start = start_folder / suggested_name;
        answer(chosen(QFileDialog::getSaveFileName(nullptr, to_q(title), to_q(start.string()))));
    }
};

}  // namespace

Services qt_services() {
    qt::ensure_gui_application();
    return {std::make_shared<QtClipboard>(), std::make_shared<QtUrlOpener>(), std::make_shared<QtFilePanels>()};
}

}  // namespace norvex::ui
