/*
 * Gives each preferences test an empty configuration folder of its own by changing the
 * environment, then restores the variables and deletes the folder. A derived fixture with its own
 * SetUp() or TearDown() must call these too. The environment belongs to the whole process, so such
 * tests cannot share it between threads.
 */
#pragma once
// The preferences tests' folder: the configuration folder pointed at a fresh
// temporary folder for each test, and put back after it.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace norvex::testing {

// Points the configuration folder at a fresh temporary folder.
class PreferencesFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "norvex-prefs-XXXXXX").string();
        // mkdtemp() writes the chosen name over the X characters, so `pattern` must be writable
        // and holds the real path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        remember("XDG_CONFIG_HOME", saved_config_);
        remember("HOME", saved_home_);
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        // Only the path is formed here; the file and its parent folder do not exist until
        // something writes them.
        file_ = root_ / "Norvex" / "preferences.json";
    }
    void TearDown() override {
        restore("XDG_CONFIG_HOME", saved_config_);
        restore("HOME", saved_home_);
        std::filesystem::remove_all(root_);
    }

    void write_file(std::string_view text) {
        std::filesystem::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << text;
    }
    std::string read_file() const {
        // A missing file reads as an empty string.
        std::ifstream in(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::size_t files_in_folder() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(file_.parent_path()), {}));
    }

    std::filesystem::path root_;
    std::filesystem::path file_;

private:
    static void remember(const char* name, std::optional<std::string>& saved) {
        const char* value = std::getenv(name);
        // An unset variable leaves `saved` empty, which tells restore() to unset it again.
        if (value != nullptr) saved = value;
    }
    static void restore(const char* name, const std::optional<std::string>& saved) {
        if (saved) {
            setenv(name, saved->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    std::optional<std::string> saved_config_;
    std::optional<std::string> saved_home_;
};

}  // namespace norvex::testing
