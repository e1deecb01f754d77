#pragma once
// The user's settings kept on this machine: language, display currency,
// sidebar state, collapsed portfolio groups per account and whether the
// personal key may be remembered. One pretty-printed JSON file,
// $XDG_CONFIG_HOME/Norvex/preferences.json (default ~/.config/Norvex/), read
// once by the root view and written again after every change.
//
// Local persistence loses nothing, and a load never fails. A symbolic link
// to a regular file of the user's is read through, and a save replaces that
// file (atomically), keeping the link. A missing file gives the defaults;
// anything else that is no such file (a folder, a FIFO, another link) gives
// them too, without waiting, but does not remember the key. A damaged file
// (cut short, not JSON, a stray byte, a value of the wrong kind) gives every
// value that still reads, value by value, each bad or missing one falling
// back to its default alone, except that a remember-key value that does not
// read means not remembering; the first save keeps the file beside the new
// one, as preferences.json.damaged-<UTC time> readable by the user alone. A
// failed save leaves the old file as it was and says why. A save killed
// half-way leaves its temporary file (.preferences.json.XXXXXX); the next
// load or save removes it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/currency.h"
#include "base/locale.h"
#include "json/error.h"

namespace norvex {

// Why a save left the file as it was.
enum class SaveFailure : std::uint8_t {
    NoSpace,  // the disk (or the user's quota) is full
    NotAllowed,  // the folder or the file may not be written
    ReadOnly,  // the file system is mounted read-only
    Other,
};

// What one save did.
struct SaveOutcome {
    // Where it kept a damaged file aside, when it kept one.
    std::optional<std::filesystem::path> kept_aside{};
    // None: the values were written (or there is no file to write: no home).
    std::optional<SaveFailure> failure{};

    friend bool operator==(const SaveOutcome&, const SaveOutcome&) = default;
};

struct Preferences {
    // Always the built-in server address: a stored value is never used.
    std::string server_url = NORVEX_SERVER_URL;
    Locale locale = Locale::Hu;
    // None while the user has not chosen one.
    std::optional<format::Currency> display_currency;
    bool sidebar_collapsed = false;
    // Account scope → ids of the portfolio groups shown collapsed; a scope
    // is never left with an empty set.
    std::map<std::string, std::set<std::string>> collapsed_portfolio_groups;
    bool remember_key_in_keychain = true;

    // What a load found besides the values.
    struct LoadReport {
        // Something stood at the file's place: the values are the ones the
        // program last wrote (or what is left of them), not first defaults.
        bool from_file = false;
        // The file did not read whole; the next save keeps it aside.
        bool damaged = false;
    };

    // The file's content, or what can be saved of it, or the defaults;
    // server_url is the built-in address either way. Never rewrites the file.
    static Preferences load();
    static Preferences load(LoadReport& report);
    // Writes the file atomically, after keeping aside the damaged file that
    // the last load found there (a damaged file that cannot be kept aside
    // is not replaced). Another copy of the program may have saved since
    // this one loaded: only the values changed here since this copy last
    // loaded or saved go over the file as it is now, each save holding the
    // folder against the others' saves. A failed save changes nothing on
    // disk and counts nothing as saved, so the next save writes this one's
    // changes too. It may wait (on the folder's lock, on a slow disk): the
    // program saves through PreferencesWriter, off the UI thread.
    SaveOutcome save() const;
    // The same at `path`, the file_path() of when the save was asked for.
    SaveOutcome save_at(const std::filesystem::path& path) const;

    // Whether the personal key may be stored, or a stored one used, now:
    // only while these values say so and the file does too as it is now,
    // since another copy of the program may have said not to after this one
    // read it. A change of the choice made here since this copy last loaded
    // or saved (its save may still wait) is the choice in force. Reads the
    // file, which may wait: never on the UI thread.
    bool remembers_key_now() const;

    // "{server}:{account_id}", the server address trimmed of surrounding
    // white space and then of trailing "/".
    std::string account_scope(std::uint64_t account_id) const;
    // Collapses the group, or expands it when it was collapsed. The caller
    // saves afterwards.
    void toggle_portfolio_group(std::uint64_t account_id, std::string_view group_id);
    // The account's collapsed groups, or null when it has none.
    const std::set<std::string>* collapsed_groups(std::uint64_t account_id) const;
    // Drops every collapsed id of the account that `keep` rejects, and the
    // account's entry once none is left. True when the number of the
    // account's ids changed. The caller saves afterwards.
    bool retain_collapsed_groups(std::uint64_t account_id, const std::function<bool(const std::string&)>& keep);

    // The record's JSON: read from the object form or the array form of
    // its six values (unknown keys skipped, a repeated key refused), and
    // written in the file's pretty form. Neither touches server_url.
    static json::JsonResult<Preferences> read_json(std::string_view text);
    std::string write_pretty_json() const;

    friend bool operator==(const Preferences&, const Preferences&) = default;
};

namespace preferences {

// The most a preferences file may hold. The program writes a few hundred
// bytes and a line for each collapsed group: a file past this (some 300,000
// groups) cannot be one it wrote, and counts as damaged, unread.
inline constexpr std::size_t FILE_LIMIT = 16u << 20;

// The JSON texts of the languages, in the order of Locale.
inline constexpr std::array<std::string_view, 3> LOCALE_CODES = {"en", "hu", "ro"};

// Where the file lives, or none when neither XDG_CONFIG_HOME (absolute) nor
// HOME is set.
std::optional<std::filesystem::path> file_path();

// What the user is told of a failed save (an English text to translate).
std::string_view save_failure_text(SaveFailure failure);

}  // namespace preferences

}  // namespace norvex
