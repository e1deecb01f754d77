#pragma once
// Preferences files as a user may find them after a crash, a full disk or a
// hand edit, for the tests that start the program's state from each: what
// loading gives, and whether the next save keeps the file aside.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/preferences.h"

namespace norvex::testing {

struct DamagedPreferences {
    std::string name;
    // Puts the damaged thing at `file`, whose folder exists.
    std::function<void(const std::filesystem::path& file)> make;
    // What loading gives (server_url the built-in address).
    Preferences expected;
    // The next save keeps the file beside the new one.
    bool kept_aside = false;
};

inline void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

inline std::vector<DamagedPreferences> damaged_preferences() {
    namespace fs = std::filesystem;
    const auto text = [](std::string bytes) { return [bytes](const fs::path& file) { write_bytes(file, bytes); }; };
    const auto with = [](const std::function<void(Preferences&)>& change) {
        Preferences p;
        change(p);
        return p;
    };
    // A file that exists but whose remember-key value does not read does not
    // remember the key.
    const auto not_remembering = with([](Preferences& p) { p.remember_key_in_keychain = false; });
    return {
        {"a folder", [](const fs::path& file) { fs::create_directory(file); }, not_remembering, false},
        {"a FIFO", [](const fs::path& file) { ::mkfifo(file.c_str(), 0600); }, not_remembering, false},
        {"empty", text(""), not_remembering, false},
        {"a symbolic link to a folder",
         [](const fs::path& file) {
             const fs::path target = file.parent_path().parent_path() / "elsewhere";
             fs::create_directory(target);
             fs::create_symlink(target, file);
         },
         not_remembering, false},
        {"a symbolic link to nothing",
         [](const fs::path& file) { fs::create_symlink(file.parent_path() / "gone.json", file); }, not_remembering,
         false},
        {"cut short", text(R"({"locale": "ro", "display_currency": "CHF", "remember_key_in_keychain": fal)"),
         with([](Preferences& p) {
             p.locale = Locale::Ro;
             p.display_currency = format::Currency::CHF;
             p.remember_key_in_keychain = false;
         }),
         true},
        {"holding a NUL",
         text(std::string(R"({"locale":"ro","sidebar_collapsed":tr)") + '\0' +
              R"(ue,"display_currency":"CHF","remember_key_in_keychain":true})"),
         with([](Preferences& p) {
             p.locale = Locale::Ro;
             p.display_currency = format::Currency::CHF;
         }),
         true},
        {"a value cut off before others",
         text(R"({"display_currency":"CH,"sidebar_collapsed":true,"locale":"ro","remember_key_in_keychain":true})"),
         with([](Preferences& p) {
             p.locale = Locale::Ro;
             p.sidebar_collapsed = true;
         }),
         true},
        {"a damaged remember-key value", text(R"({"locale":"en","remember_key_in_keychain":"no"})"),
         with([](Preferences& p) {
             p.locale = Locale::En;
             p.remember_key_in_keychain = false;
         }),
         true},
        {"over the size limit", text(R"({"locale":"ro"})" + std::string(preferences::FILE_LIMIT, ' ')), not_remembering,
         true},
        {"values of the wrong type",
         text(R"({"locale":"ro","sidebar_collapsed":"yes","display_currency":5,"remember_key_in_keychain":false})"),
         with([](Preferences& p) {
             p.locale = Locale::Ro;
             p.remember_key_in_keychain = false;
         }),
         true},
        {"an unknown currency",
         text(R"({"locale":"en","display_currency":"SEK","sidebar_collapsed":true,"remember_key_in_keychain":true})"),
         with([](Preferences& p) {
             p.locale = Locale::En;
             p.sidebar_collapsed = true;
         }),
         true},
        {"a repeated key", text(R"({"remember_key_in_keychain":false,"remember_key_in_keychain":true})"),
         with([](Preferences& p) { p.remember_key_in_keychain = false; }), true},
        {"invalid UTF-8", text("{\"remember_key_in_keychain\":false,\"locale\":\"ro\",\"x\":\"\xC3\x28\"}"),
         with([](Preferences& p) {
             p.locale = Locale::Ro;
             p.remember_key_in_keychain = false;
         }),
         true},
    };
}

}  // namespace norvex::testing
