// Font registration through QFontDatabase.

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <algorithm>

#include "fonts.h"
#include "qt_text.h"

namespace norvex::ui {
namespace {

// Qt reports a font it could not load as id -1, which comes out here as an empty list.
std::vector<std::string> families_of(int id) {
    std::vector<std::string> out;
    if (id < 0) return out;
    for (const QString& f : QFontDatabase::applicationFontFamilies(id)) out.push_back(f.toStdString());
    return out;
}

}  // namespace

// QByteArray copies the bytes, so the span need not outlive the call. Data that Qt cannot read as
// a font gives an empty list.
std::vector<std::string> register_font(std::span<const std::uint8_t> data) {
    qt::ensure_gui_application();
    const QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    return families_of(QFontDatabase::addApplicationFontFromData(bytes));
}

// Searches subfolders too. A file that is no font adds nothing, and several files of one family
// (its regular and bold, say) give its name once, in the order first met.
std::vector<std::string> register_resource_fonts(std::string_view folder) {
    qt::ensure_gui_application();
    std::vector<std::string> out;
    QDirIterator it(QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size())), QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        for (std::string& f : families_of(QFontDatabase::addApplicationFont(it.next()))) {
            if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(std::move(f));
        }
    }
    return out;
}

std::vector<std::string> font_families() {
    qt::ensure_gui_application();
    std::vector<std::string> out;
    for (const QString& f : QFontDatabase::families()) out.push_back(f.toStdString());
    return out;
}

// Qt turns to the substitute when Menlo is asked for and not installed. This loads no font: the
// substitute's family must itself be known to the database.
void install_monospace_substitute() {
    qt::ensure_gui_application();
    QFont::insertSubstitution(
        QStringLiteral("Menlo"),
        QString::fromUtf8(kMonospaceFamily.data(), static_cast<qsizetype>(kMonospaceFamily.size())));
}

}  // namespace norvex::ui
