#include "settings/preferences.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <system_error>

#include "base/local_file.h"
#include "json/codec.h"
#include "json/currency.h"
#include "json/fields.h"

namespace norvex {
namespace {

constexpr std::string_view BUILT_IN_SERVER_URL = NORVEX_SERVER_URL;
constexpr std::string_view FILE_NAME = "preferences.json";

const json::EnumCodec<Locale> locale_codec = json::enumeration<Locale>(preferences::LOCALE_CODES);

const json::Record<Preferences>& preferences_record() {
    static const json::Record<Preferences> record(
        "Preferences",
        {
            json::defaulted_to("server_url", &Preferences::server_url, std::string(BUILT_IN_SERVER_URL)),
            json::defaulted("locale", &Preferences::locale, locale_codec),
            json::optional_defaulted("display_currency", &Preferences::display_currency, json::currency),
            json::defaulted("sidebar_collapsed", &Preferences::sidebar_collapsed),
            json::defaulted("collapsed_portfolio_groups", &Preferences::collapsed_portfolio_groups).omit_if_empty(),
            json::defaulted_to("remember_key_in_keychain", &Preferences::remember_key_in_keychain, true),
        });
    return record;
}

bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Held by every load and save: the damaged file found and the values last
// synced are the process's, and the saves run on a worker while the UI
// thread may load.
std::mutex& state_mutex() {
    static std::mutex mutex;
    return mutex;
}

// A damaged file that the last load found: the next save to its path keeps
// it aside first.
struct DamagedFile {
    std::filesystem::path path;
    local_file::FileIdentity identity;
};

std::optional<DamagedFile>& damaged_file() {
    static std::optional<DamagedFile> found;
    return found;
}

// Where the preferences of `path` live.
struct FilePlace {
    std::filesystem::path path;
    bool exists = false;  // something stands at `path`
    bool usable = false;  // `path` may be read and written
};

// The path itself, or, for a symbolic link to a regular file of the user's
// (settings kept in a dotfiles folder), that file: a save then replaces the
// file the link points to and keeps the link. A link to anything else is
// not followed.
FilePlace locate(const std::filesystem::path& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) return {path, errno != ENOENT, errno == ENOENT};
    if (!S_ISLNK(link.st_mode)) return {path, true, true};
    char resolved[PATH_MAX];
    struct stat target {};
    if (::realpath(path.c_str(), resolved) == nullptr || ::stat(resolved, &target) != 0 || !S_ISREG(target.st_mode) ||
        target.st_uid != ::geteuid()) {
        return {path, true, false};
    }
    return {resolved, true, true};
}

// What the preferences at `path` hold, and whether a file stood there.
struct FileRead {
    Preferences values;
    bool found = false;  // something stood at the path
    bool damaged = false;  // a file that did not read whole; see damaged_file()
};

// A file that exists but whose remember-key value cannot be read (no
// regular file of the user's, empty, damaged there) does not remember the
// key: where the user may have said no, the key is not stored again.
// Without a file the key is remembered.
FileRead read_preferences_file(const std::filesystem::path& path) {
    const FilePlace place = locate(path);
    if (!place.exists) return {};
    FileRead read;
    read.found = true;
    read.values.remember_key_in_keychain = false;
    if (!place.usable) return read;
    std::optional<local_file::LocalFile> file =
        local_file::read_regular_file(place.path, preferences::FILE_LIMIT, local_file::Links::Refuse);
    // A file reached through a link must still be the user's own when read.
    if (!file || (place.path != path && file->owner != ::geteuid())) return read;
    if (!file->too_large) {
        if (json::JsonResult<Preferences> whole = preferences_record().read_json(file->bytes)) {
            read.values = std::move(*whole);
            return read;
        }
        // An empty file holds nothing to keep.
        if (file->bytes.empty()) return read;
    }
    damaged_file() = DamagedFile{place.path, file->identity};
    read.damaged = true;
    if (!file->too_large) (void)preferences_record().salvage_json(file->bytes, read.values);
    return read;
}

// What this copy of the program last read from the file or wrote to it, as
// it held them. A save writes over the file as it is now only the values
// that differ from these, so two copies running at once keep each other's
// changes.
struct SyncedValues {
    std::filesystem::path path;
    Preferences values;
};

std::optional<SyncedValues>& synced_values() {
    static std::optional<SyncedValues> synced;
    return synced;
}

template <class T>
void take_if_changed(T& out, const T& base, const T& mine) {
    if (mine != base) out = mine;
}

// `now` (the file as it is) with every value that `mine` changed since
// `base`; the collapsed groups are taken account by account.
Preferences changes_onto(Preferences now, const Preferences& base, const Preferences& mine) {
    take_if_changed(now.locale, base.locale, mine.locale);
    take_if_changed(now.display_currency, base.display_currency, mine.display_currency);
    take_if_changed(now.sidebar_collapsed, base.sidebar_collapsed, mine.sidebar_collapsed);
    take_if_changed(now.remember_key_in_keychain, base.remember_key_in_keychain, mine.remember_key_in_keychain);
    std::set<std::string> scopes;
    for (const auto& [scope, groups] : base.collapsed_portfolio_groups) scopes.insert(scope);
    for (const auto& [scope, groups] : mine.collapsed_portfolio_groups) scopes.insert(scope);
    for (const std::string& scope : scopes) {
        const auto in_base = base.collapsed_portfolio_groups.find(scope);
        const auto in_mine = mine.collapsed_portfolio_groups.find(scope);
        const bool had = in_base != base.collapsed_portfolio_groups.end();
        const bool has = in_mine != mine.collapsed_portfolio_groups.end();
        if (had == has && (!has || in_base->second == in_mine->second)) continue;
        if (has) {
            now.collapsed_portfolio_groups[scope] = in_mine->second;
        } else {
            now.collapsed_portfolio_groups.erase(scope);
        }
    }
    return now;
}

// Holds the folder of the file against the saves of other copies of the
// program (an advisory lock on the folder itself, so no file is left
// behind). A copy that does not let go within a short while is not waited
// for: the save goes ahead, as it would without the lock.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder)
        : folder_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (folder_.get() < 0) return;
        constexpr int ATTEMPTS = 200;
        constexpr timespec PAUSE{0, 5'000'000};
        for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
            if (::flock(folder_.get(), LOCK_EX | LOCK_NB) == 0) return;
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            ::nanosleep(&PAUSE, nullptr);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // Closing the folder lets the lock go.

private:
    local_file::Descriptor folder_;
};

std::string utc_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Gives the file at `path` a second name beside it (the first free one of
// `base`, `base`-2, ...), or moves it there where the folder takes no hard
// links. The name, or none when neither works.
std::optional<std::filesystem::path> name_aside(const std::filesystem::path& path, const std::string& base) {
    constexpr int MAX_ATTEMPTS = 100;
    for (int attempt = 1; attempt <= MAX_ATTEMPTS; ++attempt) {
        const std::string aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (::link(path.c_str(), aside.c_str()) == 0) return aside;
        if (errno != EEXIST && ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            return aside;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

struct KeptAside {
    bool done = false;  // nothing (left) to keep: the save may go on
    std::optional<std::filesystem::path> name;  // where it was kept, when it was now
};

// Keeps the damaged file that the last read found at `path`, readable by the
// user alone, before a save replaces it. Done when there is nothing (left)
// to keep: no damaged file was found, or another file stands there now.
KeptAside keep_damaged_file_aside(const std::filesystem::path& path) {
    std::optional<DamagedFile>& damaged = damaged_file();
    KeptAside kept;
    kept.done = true;
    if (!damaged || damaged->path != path) return kept;
    const local_file::Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    struct stat info {};
    const bool same = file.get() >= 0 && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) &&
                      local_file::FileIdentity{info.st_dev, info.st_ino} == damaged->identity;
    kept.done = !same;
    if (same && ::fchmod(file.get(), S_IRUSR | S_IWUSR) == 0) {
        kept.name = name_aside(path, path.string() + ".damaged-" + utc_stamp());
        kept.done = kept.name.has_value();
    }
    if (kept.done) damaged.reset();
    return kept;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Replaces the file as a whole or not at all: the bytes go to a new file in
// the same folder, reach the disk, and only then take the file's name. A
// crash at any point leaves either the old file or the new one.
bool write_atomically(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path folder = path.parent_path();
    std::string temp = folder.string();
    temp.append("/.");
    temp.append(path.filename().string());
    temp.append(".XXXXXX");
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself is durable only once the folder is synced.
    return sync_folder(folder);
}

}  // namespace

namespace preferences {

std::optional<std::filesystem::path> file_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') return std::nullopt;
        base = std::filesystem::path(home) / ".config";
    }
    return base / "Norvex" / FILE_NAME;
}

}  // namespace preferences

json::JsonResult<Preferences> Preferences::read_json(std::string_view text) {
    return preferences_record().read_json(text);
}

std::string Preferences::write_pretty_json() const { return preferences_record().write_pretty(*this); }

Preferences Preferences::load() {
    LoadReport ignored;
    return load(ignored);
}

Preferences Preferences::load(LoadReport& report) {
    const std::lock_guard state(state_mutex());
    damaged_file().reset();
    synced_values().reset();
    report = {};
    Preferences loaded;
    if (std::optional<std::filesystem::path> path = preferences::file_path()) {
        FileRead read = read_preferences_file(*path);
        loaded = std::move(read.values);
        loaded.server_url = BUILT_IN_SERVER_URL;
        report.from_file = read.found;
        report.damaged = read.damaged;
        synced_values() = SyncedValues{*path, loaded};
    }
    loaded.server_url = BUILT_IN_SERVER_URL;
    return loaded;
}

std::optional<std::filesystem::path> Preferences::save() const {
    std::optional<std::filesystem::path> path = preferences::file_path();
    if (!path) return std::nullopt;
    return save_at(*path);
}

std::optional<std::filesystem::path> Preferences::save_at(const std::filesystem::path& path) const {
    const std::lock_guard state(state_mutex());
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    // Through a link to the user's own file, that file is replaced; any
    // other thing in the file's place is replaced itself.
    const FilePlace place = locate(path);
    const std::filesystem::path target = place.usable ? place.path : path;
    const FolderLock lock(target.parent_path());
    Preferences mine = *this;
    mine.server_url = BUILT_IN_SERVER_URL;
    Preferences stored = mine;
    std::optional<SyncedValues>& synced = synced_values();
    if (synced && synced->path == path) {
        // The file as it is now, another copy's saves included; a file
        // damaged since is kept aside below like one the load found.
        FileRead now = read_preferences_file(path);
        if (now.found) stored = changes_onto(std::move(now.values), synced->values, mine);
        stored.server_url = BUILT_IN_SERVER_URL;
    }
    KeptAside kept = keep_damaged_file_aside(target);
    if (!kept.done) return std::nullopt;
    // A failed write changes nothing on disk; the preferences in memory hold
    // until the program ends.
    if (write_atomically(target, stored.write_pretty_json())) synced = SyncedValues{path, std::move(mine)};
    return kept.name;
}

std::string Preferences::account_scope(std::uint64_t account_id) const {
    std::string_view server = server_url;
    while (!server.empty() && is_white_space(server.front())) server.remove_prefix(1);
    while (!server.empty() && is_white_space(server.back())) server.remove_suffix(1);
    while (server.ends_with('/')) server.remove_suffix(1);
    return std::string(server) + ":" + std::to_string(account_id);
}

void Preferences::toggle_portfolio_group(std::uint64_t account_id, std::string_view group_id) {
    std::string scope = account_scope(account_id);
    std::set<std::string>& groups = collapsed_portfolio_groups[scope];
    auto found = groups.find(std::string(group_id));
    if (found != groups.end()) {
        groups.erase(found);
    } else {
        groups.emplace(group_id);
    }
    if (groups.empty()) collapsed_portfolio_groups.erase(scope);
}

const std::set<std::string>* Preferences::collapsed_groups(std::uint64_t account_id) const {
    auto found = collapsed_portfolio_groups.find(account_scope(account_id));
    return found != collapsed_portfolio_groups.end() ? &found->second : nullptr;
}

bool Preferences::retain_collapsed_groups(std::uint64_t account_id,
                                          const std::function<bool(const std::string&)>& keep) {
    auto entry = collapsed_portfolio_groups.find(account_scope(account_id));
    if (entry == collapsed_portfolio_groups.end()) return false;
    const std::size_t before = entry->second.size();
    std::erase_if(entry->second, [&](const std::string& id) { return !keep(id); });
    const bool changed = entry->second.size() != before;
    if (entry->second.empty()) collapsed_portfolio_groups.erase(entry);
    return changed;
}

}  // namespace norvex
