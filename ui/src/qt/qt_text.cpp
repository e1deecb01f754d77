#include "qt_text.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include "base/secret.h"
#include "qt/font_lookups.h"

namespace norvex::ui::qt {
namespace {

QString to_qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

double logical_dpi() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->logicalDotsPerInchY();
    return 96.0;
}

QFont make_font(const FontRef& ref) {
    QFont font;
    const std::string family(ref.family);
    font.setFamilies({QString::fromStdString(family)});
    if (family == "sans-serif") font.setStyleHint(QFont::SansSerif);
    if (family == "monospace") font.setStyleHint(QFont::Monospace);
    // Qt takes fractional sizes only in points; the conversion uses the same
    // resolution Qt uses to turn them back into pixels.
    font.setPointSizeF(static_cast<double>(ref.size) * 72.0 / logical_dpi());
    font.setWeight(static_cast<QFont::Weight>(std::clamp(ref.weight, 1, 1000)));
    // Unhinted advances keep fractional sizes apart; vertical hinting keeps glyphs sharp.
    font.setHintingPreference(QFont::PreferVerticalHinting);
    return font;
}

}  // namespace

QtTextSystem::QtTextSystem(bool pieces) : pieces_(pieces) { ensure_gui_application(); }

QtTextSystem::~QtTextSystem() = default;

QtTextSystem::Key::~Key() { secret_detail::wipe(text.data(), text.capacity()); }

std::size_t QtTextSystem::KeyHash::operator()(const KeyView& k) const noexcept {
    return std::hash<std::string_view>{}(k.text) * 31u + k.font;
}

std::uint32_t QtTextSystem::font_index(const FontRef& ref) {
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        const FontEntry& f = fonts_[i];
        if (f.size == ref.size && f.weight == ref.weight && f.family == ref.family)
            return static_cast<std::uint32_t>(i);
    }
    QFont font = make_font(ref);
    const QFontMetricsF fm(font);
    FontEntry& added = fonts_.emplace_back(FontEntry{std::string(ref.family), ref.size, ref.weight, font, fm});
    added.metrics = {static_cast<float>(fm.ascent()), static_cast<float>(fm.descent()),
                     static_cast<float>(fm.underlinePos())};
    return static_cast<std::uint32_t>(fonts_.size() - 1);
}

QtTextSystem::TextEntry& QtTextSystem::entry(std::uint32_t index, std::string_view text) {
    auto it = texts_.find(KeyView{index, text});
    if (it == texts_.end()) it = texts_.emplace(Key{index, std::string(text)}, TextEntry{}).first;
    it->second.used = frame_;
    return it->second;
}

void QtTextSystem::measure_whole(TextEntry& e, std::uint32_t index, std::string_view text) {
    if (e.fixed >= 0) return;
    const qreal w = fonts_[index].measure.horizontalAdvance(to_qstring(text));
    e.width = static_cast<float>(w);
    // Qt's widths are whole 1/64 px; one that is not is never added up.
    const qreal scaled = w * 64;
    e.fixed = scaled == std::floor(scaled) && scaled >= 0 ? static_cast<std::int64_t>(scaled) : kNotFixed;
}

QtTextSystem::TextEntry& QtTextSystem::measured(std::uint32_t index, std::string_view text) {
    TextEntry& e = entry(index, text);
    if (e.fixed >= 0) return e;
    if (pieces_ && width_in_pieces(index, text, e)) {
        ++counts_.widths;
        return e;
    }
    measure_whole(e, index, text);
    return e;
}

float QtTextSystem::width(const FontRef& font, std::string_view text) { return measured(font_index(font), text).width; }

FontMetrics QtTextSystem::metrics(const FontRef& font) { return fonts_[font_index(font)].metrics; }

void QtTextSystem::shape_whole(TextEntry& e, std::uint32_t index, std::string_view text) {
    if (!e.shaped) {
        QTextLayout layout(to_qstring(text), fonts_[index].font);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) line.setLineWidth(1e6);
        layout.endLayout();
        // The line's own runs: the layout's would only merge them by font
        // across lines, and there is one line.
        e.glyphs.runs = line.isValid() ? line.glyphRuns() : QList<QGlyphRun>{};
        e.glyphs.ascent = line.isValid() ? static_cast<float>(line.ascent()) : 0.0f;
        e.shaped = true;
    }
}

const QtTextSystem::Shaped& QtTextSystem::shape(const FontRef& font, std::string_view text) {
    const std::uint32_t index = font_index(font);
    TextEntry& e = entry(index, text);
    if (!e.shaped && pieces_ && shape_in_pieces(index, text, e)) {
        ++counts_.shapes;
        e.shaped = true;
    }
    shape_whole(e, index, text);
    return e.glyphs;
}

void QtTextSystem::end_frame() {
    ++frame_;
    if (texts_.size() < sweep_at_) return;
    for (auto it = texts_.begin(); it != texts_.end();) {
        if (it->second.used + 2 < frame_) {
            it = texts_.erase(it);
        } else {
            ++it;
        }
    }
    // A screen showing more texts than the first sweep keeps them all; the
    // next sweep waits until as many again are new, not paid every frame.
    sweep_at_ = std::max(kFirstSweep, 2 * texts_.size());
}

QtTextSystem& shared_text_system() {
    // Kept for the life of the process, like the Qt application it needs.
    static QtTextSystem* system = new QtTextSystem();
    return *system;
}

namespace {

// Nothing is logged: Qt's own diagnostics are dropped, its fatal errors still end the program.
void quiet_messages(QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type == QtFatalMsg) std::abort();
}

}  // namespace

void ensure_gui_application() {
    if (QCoreApplication::instance()) return;
    qInstallMessageHandler(quiet_messages);
    static int argc = 1;
    static char name[] = "norvex";
    static char* argv[] = {name, nullptr};
    // Reachable through this static for the life of the process. A widgets
    // application, so that the native file dialogs can be shown.
    static QGuiApplication* application = new QApplication(argc, argv);
    (void)application;
}

}  // namespace norvex::ui::qt
