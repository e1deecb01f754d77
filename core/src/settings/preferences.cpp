#include "settings/preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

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

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return std::nullopt;
    return text;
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
    Preferences loaded;
    if (std::optional<std::filesystem::path> path = preferences::file_path()) {
        if (std::optional<std::string> text = read_whole_file(*path)) {
            if (json::JsonResult<Preferences> read = read_json(*text)) loaded = std::move(*read);
        }
    }
    loaded.server_url = BUILT_IN_SERVER_URL;
    return loaded;
}

void Preferences::save() const {
    std::optional<std::filesystem::path> path = preferences::file_path();
    if (!path) return;
    std::error_code ignored;
    std::filesystem::create_directories(path->parent_path(), ignored);
    Preferences stored = *this;
    stored.server_url = BUILT_IN_SERVER_URL;
    // A failed write changes nothing on disk; the preferences in memory hold
    // until the program ends.
    (void)write_atomically(*path, stored.write_pretty_json());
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
