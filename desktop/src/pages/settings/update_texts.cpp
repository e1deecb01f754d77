/*
 * Supplies the wording of the updates card in English, Hungarian and Romanian, and turns English
 * failure messages into the user's language. Plain texts go through pick, which selects one
 * language; texts with a value then go through fill, which replaces the "{}" placeholders. failure
 * works backwards from a finished English message: it recognises the fixed start and end in
 * VALUE_FAILURES, cuts out the value between them and puts it into the translated pattern. Values
 * that describe a transport problem are themselves translated through TRANSPORT_REASONS. The
 * tables are constant, so the functions share no changing state.
 */
#include "pages/settings/update_texts.h"

#include <array>

#include "api/jobs/updates.h"
#include "settings/i18n.h"

namespace norvex::update_texts {

namespace {

// One text in the three languages. All three pointers must be set, since pick builds a std::string
// from the chosen one and that is undefined for a null pointer.
struct Texts {
    const char* en;
    const char* hu;
    const char* ro;
};

// English is the answer after the switch, so it serves Locale::En and would also serve a locale
// that has no case of its own here.
std::string pick(Locale locale, const Texts& texts) {
    switch (locale) {
    case Locale::Hu: return texts.hu;
    case Locale::Ro: return texts.ro;
    case Locale::En: break;
    }
    return texts.en;
}

// Fills the "{}" placeholders in order.
std::string fill(std::string pattern, std::initializer_list<std::string_view> values) {
    // The search resumes behind each inserted value, so braces inside a value are not taken for a
    // placeholder. With the pattern "v{}{}" and the values "{}" and "x", the result is "v{}x".
    std::size_t from = 0;
    for (std::string_view value : values) {
        const std::size_t at = pattern.find("{}", from);
        // Surplus values are dropped. In the opposite case, with too few values, the remaining
        // "{}" stay visible in the text.
        if (at == std::string::npos) break;
        pattern.replace(at, 2, value);
        from = at + value.size();
    }
    return pattern;
}

// What a check or a download met on its way to the server.
struct TransportReason {
    // The key transport_reason compares with. It has to equal the whole reason, character for
    // character, including its closing full stop if it has one.
    std::string_view en;
    Texts texts;
};
// The order matters for the last entry only: transport_reason takes back() as its fallback, so
// UPDATE_CONNECTION_FAILED has to stay at the end when reasons are added.
const std::array<TransportReason, 6> TRANSPORT_REASONS{{
    {jobs::UPDATE_NO_ANSWER_IN_TIME,
     {"the server did not answer in time.", "a kiszolgáló nem válaszolt időben.", "serverul nu a răspuns la timp."}},
    {jobs::UPDATE_CONNECTION_REFUSED,
     {"the server refused the connection.", "a kiszolgáló elutasította a kapcsolatot.",
      "serverul a refuzat conexiunea."}},
    {jobs::UPDATE_NAME_NOT_FOUND,
     {"the server's address could not be found.", "a kiszolgáló címe nem található.",
      "adresa serverului nu a putut fi găsită."}},
    {jobs::UPDATE_CUT_SHORT,
     {"the connection broke off before the answer was complete.",
      "a kapcsolat megszakadt, mielőtt a válasz teljesen megérkezett.",
      "conexiunea s-a întrerupt înainte ca răspunsul să fie complet."}},
    {jobs::UPDATE_CERTIFICATE_REFUSED,
     {"the server's certificate was not accepted.", "a kiszolgáló tanúsítványa nem fogadható el.",
      "certificatul serverului nu a fost acceptat."}},
    {jobs::UPDATE_CONNECTION_FAILED,
     {"the connection to the server failed.", "nem sikerült kapcsolódni a kiszolgálóhoz.",
      "conexiunea cu serverul a eșuat."}},
}};

// The reason in the locale; anything else a transport may have said reads
// as a failed connection, never in its own words.
std::string transport_reason(Locale locale, std::string_view said) {
    for (const TransportReason& reason : TRANSPORT_REASONS) {
        if (reason.en == said) return pick(locale, reason.texts);
    }
    return pick(locale, TRANSPORT_REASONS.back().texts);
}

// A failure whose English text is `prefix`, a value and `suffix`; the value
// is a transport reason when `transport` is set.
struct ValueFailure {
    // The fixed English start and end that failure looks for. If the wording of a message changes
    // where it is produced, these have to change with it, or the message is no longer recognised
    // and goes to i18n::tr whole.
    std::string_view prefix;
    std::string_view suffix;
    // Each language needs exactly one "{}", the place where the cut-out value goes.
    Texts texts;
    // Left false, the value is inserted unchanged, as with an HTTP status.
    bool transport = false;
};
// No prefix here is the beginning of another: "(HTTP " and ": " already tell the two check
// failures apart, and likewise the two download failures. The order of the entries therefore does
// not affect which one matches.
const std::array<ValueFailure, 5> VALUE_FAILURES{{
    {"Could not check for updates (HTTP ",
     ").",
     {"Could not check for updates (HTTP {}).", "Nem sikerült frissítéseket keresni (HTTP {}).",
      "Nu s-au putut căuta actualizări (HTTP {})."}},
    {"Could not check for updates: ",
     "",
     {"Could not check for updates: {}", "Nem sikerült frissítéseket keresni: {}",
      "Nu s-au putut căuta actualizări: {}"},
     true},
    {"Update download failed (HTTP ",
     ").",
     {"Update download failed (HTTP {}).", "A frissítés letöltése nem sikerült (HTTP {}).",
      "Descărcarea actualizării a eșuat (HTTP {})."}},
    {"Update download failed: ",
     "",
     {"Update download failed: {}", "A frissítés letöltése nem sikerült: {}", "Descărcarea actualizării a eșuat: {}"},
     true},
    {"Could not activate updated application bundle: ",
     "",
     {"Could not activate updated application bundle: {}", "A frissített alkalmazáscsomag nem aktiválható: {}",
      "Pachetul actualizat al aplicației nu a putut fi activat: {}"}},
}};

}  // namespace

std::string title(Locale l) {
    return pick(l,
                {"desktop app and updates", "asztali alkalmazás és frissítések", "aplicație desktop și actualizări"});
}
// The version fills the first placeholder and the fixed "x86_64" the second, so a translation must
// keep them in that order.
std::string version_line(Locale l, std::string_view version) {
    return fill(pick(l, {"Current version: v{} · Linux ({})", "Jelenlegi verzió: v{} · Linux ({})",
                         "Versiunea curentă: v{} · Linux ({})"}),
                {version, "x86_64"});
}
std::string check(Locale l) { return pick(l, {"check for updates", "frissítések keresése", "caută actualizări"}); }
std::string checking(Locale l) { return pick(l, {"checking…", "ellenőrzés…", "se verifică…"}); }
std::string new_version(Locale l, std::string_view version, std::string_view date) {
    // The separator belongs to the suffix, not to the pattern, so a missing date leaves no stray
    // dot: "2.1.0" with "5 May" gives "v2.1.0 · 5 May", and without a date just "v2.1.0". The
    // string is named because fill only receives a view of it.
    const std::string suffix = date.empty() ? std::string() : " · " + std::string(date);
    return fill(
        pick(l, {"New version available: v{}{}", "Új verzió érhető el: v{}{}", "Versiune nouă disponibilă: v{}{}"}),
        {version, suffix});
}
std::string install(Locale l, std::string_view version) {
    return fill(pick(l, {"install v{} and restart", "v{} telepítése és újraindítás", "instalează v{} și repornește"}),
                {version});
}
std::string installing(Locale l) {
    return pick(l, {"downloading, verifying & installing…", "letöltés, ellenőrzés és telepítés…",
                    "se descarcă, se verifică și se instalează…"});
}
std::string move_to_applications(Locale l) {
    return pick(l, {"Move Norvex.app to your Applications folder to enable automatic updates.",
                    "Az automatikus frissítéshez húzd át a Norvex.app alkalmazást az Applications mappába.",
                    "Mută Norvex.app în dosarul Applications pentru actualizare automată."});
}
std::string read_only_folder(Locale l) {
    return pick(l, {"The application folder is read-only; download the updated installer below.",
                    "Az alkalmazás mappája írásvédett; töltsd le a frissített telepítőt.",
                    "Dosarul aplicației nu permite scrierea; descarcă kitul actualizat."});
}
std::string unbundled(Locale l) {
    return pick(l, {"Running an unbundled development binary — you can download the installer directly.",
                    "Fejlesztői bináris fut (programmappa nélkül) – a telepítő közvetlenül letölthető.",
                    "Rulează binarul de dezvoltare (fără dosarul programului) – poți descărca direct kitul."});
}
std::string download(Locale l, std::string_view version) {
    return fill(pick(l, {"download v{} installer", "v{} telepítő letöltése", "descarcă v{}"}), {version});
}
std::string available_notice(Locale l, std::string_view version) {
    return fill(pick(l, {"New version available: v{}", "Új verzió érhető el: v{}", "Versiune nouă disponibilă: v{}"}),
                {version});
}
std::string latest_version(Locale l, std::string_view version) {
    return fill(pick(l, {"You’re on the latest version (v{}).", "A legfrissebb verziót használod (v{}).",
                         "Folosești cea mai recentă versiune (v{})."}),
                {version});
}

// Tries the known patterns first and falls back to a lookup of the whole message. For "Could not
// check for updates (HTTP 503)." the first entry matches, the value is "503", and the Hungarian
// text becomes "Nem sikerült frissítéseket keresni (HTTP 503)."
std::string failure(Locale locale, std::string_view message) {
    for (const ValueFailure& known : VALUE_FAILURES) {
        // The length test keeps prefix and suffix from overlapping in a short message and the
        // subtraction below from wrapping around, as the sizes are unsigned.
        if (message.size() < known.prefix.size() + known.suffix.size() || !message.starts_with(known.prefix) ||
            !message.ends_with(known.suffix)) {
            continue;
        }
        // In the HTTP 503 example the message has 39 bytes, the prefix 34 and the suffix 2, which
        // leaves the 3 bytes of the status.
        const std::string_view value =
            message.substr(known.prefix.size(), message.size() - known.prefix.size() - known.suffix.size());
        if (!known.transport) return fill(pick(locale, known.texts), {value});
        // The translated reason is a temporary string. It lives until the end of this full
        // expression, long enough for fill to read it through a view.
        return fill(pick(locale, known.texts), {transport_reason(locale, value)});
    }
    // Messages without a variable part end up here, with their English text as the key.
    return i18n::tr(locale, message);
}

}  // namespace norvex::update_texts
