#include "settings/preferences.h"

#include <dirent.h>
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
#include <vector>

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
// `base`; the collapsed groups are taken group by group, so that two copies
// folding different groups of one account keep both folds.
Preferences changes_onto(Preferences now, const Preferences& base, const Preferences& mine) {
    take_if_changed(now.locale, base.locale, mine.locale);
    take_if_changed(now.display_currency, base.display_currency, mine.display_currency);
    take_if_changed(now.sidebar_collapsed, base.sidebar_collapsed, mine.sidebar_collapsed);
    take_if_changed(now.remember_key_in_keychain, base.remember_key_in_keychain, mine.remember_key_in_keychain);
    static const std::set<std::string> none;
    const auto groups_of = [](const Preferences& p, const std::string& scope) -> const std::set<std::string>& {
        const auto found = p.collapsed_portfolio_groups.find(scope);
        return found != p.collapsed_portfolio_groups.end() ? found->second : none;
    };
    std::set<std::string> scopes;
    for (const auto& [scope, groups] : base.collapsed_portfolio_groups) scopes.insert(scope);
    for (const auto& [scope, groups] : mine.collapsed_portfolio_groups) scopes.insert(scope);
    for (const std::string& scope : scopes) {
        const std::set<std::string>& had = groups_of(base, scope);
        const std::set<std::string>& has = groups_of(mine, scope);
        if (had == has) continue;
        std::set<std::string>& stored = now.collapsed_portfolio_groups[scope];
        for (const std::string& group : had) {
            if (!has.contains(group)) stored.erase(group);
        }
        for (const std::string& group : has) {
            if (!had.contains(group)) stored.insert(group);
        }
        if (stored.empty()) now.collapsed_portfolio_groups.erase(scope);
    }
    return now;
}

// Holds the folder of the file against the saves of other copies of the
// program (an advisory lock on the folder itself, so no file is left
// behind). A copy that does not let go within a short while is not waited
// for: the save goes ahead, as it would without the lock.
class FolderLock {
public:
    enum class Wait : unsigned char { AWhile, Not };

    explicit FolderLock(const std::filesystem::path& folder, Wait wait = Wait::AWhile)
        : folder_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (folder_.get() < 0) return;
        constexpr int ATTEMPTS = 200;
        constexpr timespec PAUSE{0, 5'000'000};
        const int attempts = wait == Wait::AWhile ? ATTEMPTS : 1;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            if (::flock(folder_.get(), LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            if (attempt + 1 < attempts) ::nanosleep(&PAUSE, nullptr);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // Closing the folder lets the lock go.

    // No other copy's save is under way in the folder.
    bool held() const { return held_; }

private:
    local_file::Descriptor folder_;
    bool held_ = false;
};

// The name of a save's temporary file beside `path`, up to its six random
// characters (mkostemp's).
std::string temporary_prefix(const std::filesystem::path& path) { return "." + path.filename().string() + "."; }

bool is_temporary_name(std::string_view name, std::string_view prefix) {
    constexpr std::size_t RANDOM_PART = 6;
    if (name.size() != prefix.size() + RANDOM_PART || !name.starts_with(prefix)) return false;
    for (char c : name.substr(prefix.size())) {
        const bool letter_or_digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter_or_digit) return false;
    }
    return true;
}

// A save killed between making its temporary file and renaming it (a crash,
// a kill, a power loss) leaves that file for good. Removes those of the
// file at `path`: regular files of the user's with the name of one, which
// no save is writing now (a save locks its temporary file until it is
// renamed; a file left by a killed save is locked by nobody).
void remove_leftover_temporaries(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    const local_file::Descriptor folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder_fd.get() < 0) return;
    DIR* listing = ::fdopendir(::dup(folder_fd.get()));
    if (listing == nullptr) return;
    const std::string prefix = temporary_prefix(path);
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(listing)) {
        if (is_temporary_name(entry->d_name, prefix)) leftovers.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    for (const std::string& name : leftovers) {
        const local_file::Descriptor file(
            ::openat(folder_fd.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
        struct stat info {};
        if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            continue;
        }
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(folder_fd.get(), name.c_str(), 0);
    }
}

// The same for a load, which never waits: while another copy holds the
// folder for its save, the leftovers stay for a later load or save.
void remove_leftovers_unless_busy(const std::filesystem::path& path) {
    const FilePlace place = locate(path);
    if (!place.usable) return;
    const FolderLock lock(place.path.parent_path(), FolderLock::Wait::Not);
    if (lock.held()) remove_leftover_temporaries(place.path);
}

SaveFailure failure_of(std::error_code error) {
    if (error == std::errc::no_space_on_device || error.value() == EDQUOT) return SaveFailure::NoSpace;
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
        return SaveFailure::NotAllowed;
    }
    if (error == std::errc::read_only_file_system) return SaveFailure::ReadOnly;
    return SaveFailure::Other;
}

std::error_code last_error() { return {errno, std::generic_category()}; }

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
    std::error_code error;  // why it could not be kept, when not done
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
    if (!kept.done) kept.error = last_error();
    if (kept.done) damaged.reset();
    return kept;
}

// Replaces the file as a whole or not at all: the bytes go to a new file in
// the same folder, reach the disk, and only then take the file's name. A
// crash at any point leaves either the old file or the new one (and the new
// one's temporary file, which a later load or save removes).
Result<void, std::error_code> write_atomically(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path folder = path.parent_path();
    std::string temp = (folder / temporary_prefix(path)).string() + "XXXXXX";
    local_file::Descriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return fail(last_error());
    // Held until the file is closed: the file is being written, and a
    // leftover's removal in another copy passes it by.
    (void)::flock(fd.get(), LOCK_EX | LOCK_NB);
    Result<void, std::error_code> written = local_file::write_all(fd.get(), bytes);
    if (written) written = local_file::flush(fd.get());
    if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = fail(last_error());
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    // The new file has its name: the values are saved. The rename is durable
    // only once the folder is flushed, which a failure there cannot undo.
    (void)local_file::flush_folder(folder);
    return {};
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

std::string_view save_failure_text(SaveFailure failure) {
    switch (failure) {
    case SaveFailure::NoSpace: return "Your settings could not be saved: there is no space left on the disk.";
    case SaveFailure::NotAllowed: return "Your settings could not be saved: the settings folder may not be written to.";
    case SaveFailure::ReadOnly: return "Your settings could not be saved: the disk is read-only.";
    case SaveFailure::Other: break;
    }
    return "Your settings could not be saved: the settings file could not be written.";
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
        remove_leftovers_unless_busy(*path);
    }
    loaded.server_url = BUILT_IN_SERVER_URL;
    return loaded;
}

SaveOutcome Preferences::save() const {
    std::optional<std::filesystem::path> path = preferences::file_path();
    if (!path) return {};
    return save_at(*path);
}

SaveOutcome Preferences::save_at(const std::filesystem::path& path) const {
    const std::lock_guard state(state_mutex());
    std::error_code folder_error;
    std::filesystem::create_directories(path.parent_path(), folder_error);
    if (folder_error) return {.failure = failure_of(folder_error)};
    // Through a link to the user's own file, that file is replaced; any
    // other thing in the file's place is replaced itself.
    const FilePlace place = locate(path);
    const std::filesystem::path target = place.usable ? place.path : path;
    const FolderLock lock(target.parent_path());
    if (lock.held()) remove_leftover_temporaries(target);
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
    if (!kept.done) return {.failure = failure_of(kept.error)};
    // A failed write changes nothing on disk, and the values last synced
    // stay: the next save puts this one's changes over the file too.
    Result<void, std::error_code> written = write_atomically(target, stored.write_pretty_json());
    if (!written) return {.kept_aside = std::move(kept.name), .failure = failure_of(written.error())};
    synced = SyncedValues{path, std::move(mine)};
    return {.kept_aside = std::move(kept.name)};
}

bool Preferences::remembers_key_now() const {
    if (!remember_key_in_keychain) return false;
    const std::lock_guard state(state_mutex());
    const std::optional<std::filesystem::path> path = preferences::file_path();
    const std::optional<SyncedValues>& synced = synced_values();
    // Without a file, or with a choice made here since it was read, these
    // values hold.
    if (!path || !synced || synced->path != *path) return true;
    if (synced->values.remember_key_in_keychain != remember_key_in_keychain) return true;
    const FileRead now = read_preferences_file(*path);
    return !now.found || now.values.remember_key_in_keychain;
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
