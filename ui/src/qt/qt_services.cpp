// The real desktop services: Qt's clipboard, QDesktopServices and QFileDialog.

#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QStringList>
#include <QUrl>

#include "qt_text.h"
#include "services.h"

namespace norvex::ui {
namespace {

// Gives the toolkit its clipboard, web links and file dialogs through Qt. Text passes from UTF-8
// to Qt's strings on the way in and back on the way out. Clipboard and links answer at once, while
// the dialogs return immediately and call their answer later from the event loop.
QString to_q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

class QtClipboard final : public Clipboard {
public:
    void write_text(std::string_view text) override { QGuiApplication::clipboard()->setText(to_q(text)); }
    std::optional<std::string> read_text() override {
        const QString text = QGuiApplication::clipboard()->text();
        // Null means the clipboard holds no text; an empty text that is not null comes back as an
        // empty string.
        if (text.isNull()) return std::nullopt;
        return text.toStdString();
    }
};

class QtUrlOpener final : public UrlOpener {
protected:
    bool open_web_url(std::string_view url) override {
        // Strict mode rejects a malformed address where Qt's default would try to repair it.
        const QUrl parsed(to_q(url), QUrl::StrictMode);
        if (!parsed.isValid()) return false;
        const QString scheme = parsed.scheme();
        if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) return false;
        return QDesktopServices::openUrl(parsed);
    }
};

// The panels are shown without blocking: a modal loop of their own would run
// our event handling again from inside the listener that asked. The answer
// comes from Qt's event loop, on the UI thread, once the user is done.
void show_panel(QFileDialog* dialog, PanelAnswer answer) {
    // The dialog has no parent and nobody keeps the pointer, so it deletes itself once closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer = std::move(answer)](int result) {
        const QStringList files = dialog->selectedFiles();
        // Cancelling also calls the answer, with null, so the asker always learns that the dialog
        // has finished.
        if (result != QDialog::Accepted || files.isEmpty() || files.front().isEmpty()) {
            answer(std::nullopt);
        } else {
            answer(std::filesystem::path(files.front().toStdString()));
        }
    });
    dialog->open();
}

class QtFilePanels final : public FilePanels {
public:
    void open_file(std::string title, PanelAnswer answer) override {
        auto* dialog = new QFileDialog(nullptr, to_q(title));
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        show_panel(dialog, std::move(answer));
    }
    void save_file(std::string title, std::filesystem::path start_folder, std::string suggested_name,
                   PanelAnswer answer) override {
        auto* dialog = new QFileDialog(nullptr, to_q(title), to_q(start_folder.string()));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // Unlike `ExistingFile` above, this accepts a name that does not exist yet.
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->selectFile(to_q(suggested_name));
        show_panel(dialog, std::move(answer));
    }
};

}  // namespace

Services qt_services() {
    // The clipboard and the dialogs need the Qt application to exist first.
    qt::ensure_gui_application();
    return {std::make_shared<QtClipboard>(), std::make_shared<QtUrlOpener>(), std::make_shared<QtFilePanels>()};
}

}  // namespace norvex::ui
