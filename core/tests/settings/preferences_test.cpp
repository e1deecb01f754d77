#include "settings/preferences.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/another_copy.h"
#include "support/damaged_preferences.h"
#include "support/preferences_folder.h"

namespace norvex {
namespace {

namespace fs = std::filesystem;

using testing::PreferencesFile;

Preferences sample() {
    Preferences p;
    p.locale = Locale::Ro;
    p.display_currency = format::Currency::CHF;
    p.sidebar_collapsed = true;
    p.remember_key_in_keychain = false;
    p.toggle_portfolio_group(7, "g-b");
    p.toggle_portfolio_group(7, "g-a");
    p.toggle_portfolio_group(42, "\"quoted\"");
    return p;
}

TEST_F(PreferencesFile, ExactFileForm) {
    Preferences defaults;
    defaults.save();
    EXPECT_EQ(read_file(),
              "{\n"
              "  \"server_url\": \"" NORVEX_SERVER_URL
              "\",\n"
              "  \"locale\": \"hu\",\n"
              "  \"display_currency\": null,\n"
              "  \"sidebar_collapsed\": false,\n"
              "  \"remember_key_in_keychain\": true\n"
              "}");

    Preferences chosen = sample();
    chosen.server_url = "https://elsewhere.example";  // never stored
    chosen.save();
    EXPECT_EQ(read_file(),
              "{\n"
              "  \"server_url\": \"" NORVEX_SERVER_URL
              "\",\n"
              "  \"locale\": \"ro\",\n"
              "  \"display_currency\": \"CHF\",\n"
              "  \"sidebar_collapsed\": true,\n"
              "  \"collapsed_portfolio_groups\": {\n"
              "    \"" NORVEX_SERVER_URL
              ":42\": [\n"
              "      \"\\\"quoted\\\"\"\n"
              "    ],\n"
              "    \"" NORVEX_SERVER_URL
              ":7\": [\n"
              "      \"g-a\",\n"
              "      \"g-b\"\n"
              "    ]\n"
              "  },\n"
              "  \"remember_key_in_keychain\": false\n"
              "}");
    EXPECT_EQ(Preferences::load(), sample());
    EXPECT_EQ(files_in_folder(), 1u);  // no temporary file left behind
}

TEST_F(PreferencesFile, LoadRules) {
    Preferences defaults;
    Preferences empty_object;
    empty_object.locale = Locale::En;
    Preferences english_with_euro = empty_object;
    english_with_euro.display_currency = format::Currency::EUR;
    // A file that does not read whole, its remember-key value not read
    // from it: the key is not remembered.
    Preferences damaged;
    damaged.remember_key_in_keychain = false;
    Preferences damaged_english = damaged;
    damaged_english.locale = Locale::En;

    struct Case {
        const char* name;
        std::optional<std::string> file;
        Preferences expected;
    };
    const Case cases[] = {
        {"no file", std::nullopt, defaults},
        {"empty object", "{}", empty_object},
        {"trailing line feed", "{}\n", empty_object},
        {"other server and unknown keys",
         R"({"server_url":"https://evil.example","theme":{"a":[1,{"b":null}]},"display_currency":"EUR","locale":"en"})",
         english_with_euro},
        {"array form", R"(["https://evil.example","en","EUR"])", english_with_euro},
        {"enumeration as an object", R"({"locale":{"en":null},"display_currency":{"EUR":null}})", english_with_euro},
        {"unknown locale", R"({"locale":"de"})", damaged},
        {"locale in upper case", R"({"locale":"EN"})", damaged},
        // A bad value falls back alone; the others stay.
        {"unknown currency", R"({"locale":"en","display_currency":"SEK"})", damaged_english},
        {"repeated key", R"({"locale":"en","locale":"ro"})", damaged_english},
        {"null for a boolean", R"({"sidebar_collapsed":null})", damaged},
        {"wrong type", R"({"sidebar_collapsed":"true"})", damaged},
        {"a second document", "{}{}", damaged},
        {"not an object", "\"en\"", damaged},
        {"empty file", "", damaged},
        {"not UTF-8", "{\"x\":\"\xFF\"}", damaged},
        // Past the damage, each value still reads on its own.
        {"malformed unknown value", R"({"x":[1,}, "locale":"en"})", damaged_english},
    };
    for (const Case& c : cases) {
        fs::remove_all(root_ / "Norvex");
        if (c.file) write_file(*c.file);
        Preferences loaded = Preferences::load();
        EXPECT_EQ(loaded, c.expected) << c.name;
        EXPECT_EQ(loaded.server_url, NORVEX_SERVER_URL) << c.name;
        if (c.file) {
            EXPECT_EQ(read_file(), *c.file) << c.name;  // loading never rewrites
        }
    }
}

// Loading from each damaged file neither fails nor waits; what the file
// still holds is kept in memory, the file itself until a save, and beside
// the new file after it.
TEST_F(PreferencesFile, DamagedFilesCostNothing) {
    for (const testing::DamagedPreferences& damaged : testing::damaged_preferences()) {
        fs::remove_all(root_);
        fs::create_directories(file_.parent_path());
        damaged.make(file_);
        const fs::file_status made = fs::symlink_status(file_);
        const std::string original = fs::is_regular_file(made) ? read_file() : "";

        const Preferences loaded = Preferences::load();
        EXPECT_EQ(loaded, damaged.expected) << damaged.name;
        EXPECT_EQ(fs::symlink_status(file_).type(), made.type()) << damaged.name << ": loading never rewrites";
        if (fs::is_regular_file(made)) {
            EXPECT_EQ(read_file(), original) << damaged.name;
        }

        loaded.save();
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
            if (entry.path().filename().string().starts_with("preferences.json.damaged-")) kept.push_back(entry.path());
        }
        ASSERT_EQ(kept.size(), damaged.kept_aside ? 1u : 0u) << damaged.name;
        if (damaged.kept_aside) {
            std::ifstream in(kept[0], std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), original) << damaged.name;
            EXPECT_EQ(fs::status(kept[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write)
                << damaged.name;
        }
        if (fs::is_directory(made)) continue;  // nothing replaces a folder
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_))) << damaged.name;
        EXPECT_EQ(read_file(), loaded.write_pretty_json()) << damaged.name;
        EXPECT_EQ(Preferences::load(), loaded) << damaged.name;
        if (fs::is_symlink(made)) {
            // A link to anything but a file of the user's is replaced, never
            // written through.
            EXPECT_FALSE(fs::exists(file_.parent_path() / "gone.json")) << damaged.name;
            EXPECT_TRUE(!fs::exists(root_ / "elsewhere") || fs::is_directory(root_ / "elsewhere")) << damaged.name;
        }
    }
}

// Settings kept in a dotfiles folder: preferences.json a link (relative, or
// through a second link) to the user's own file. It is read, and a save
// replaces the file it points to as a whole, keeping the links.
TEST_F(PreferencesFile, ALinkToTheUsersOwnFileIsReadAndSavedThrough) {
    const fs::path dotfiles = root_ / "dotfiles";
    const fs::path target = dotfiles / "norvex.json";
    for (const bool chained : {false, true}) {
        fs::remove_all(root_);
        fs::create_directories(file_.parent_path());
        fs::create_directories(dotfiles);
        std::ofstream(target, std::ios::binary) << R"({"locale":"ro","remember_key_in_keychain":false})";
        if (chained) {
            fs::create_symlink(target, dotfiles / "current.json");
            fs::create_symlink(dotfiles / "current.json", file_);
        } else {
            fs::create_symlink(fs::path("..") / "dotfiles" / "norvex.json", file_);
        }
        Preferences loaded = Preferences::load();
        EXPECT_EQ(loaded.locale, Locale::Ro) << chained;
        EXPECT_FALSE(loaded.remember_key_in_keychain) << chained << ": the choice read through the link holds";

        struct stat old_file {};
        ASSERT_EQ(::stat(target.c_str(), &old_file), 0);
        loaded.sidebar_collapsed = true;
        loaded.save();
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file_))) << chained << ": the link stays";
        std::ifstream in(target, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), loaded.write_pretty_json()) << chained;
        struct stat new_file {};
        ASSERT_EQ(::stat(target.c_str(), &new_file), 0);
        EXPECT_NE(new_file.st_ino, old_file.st_ino) << chained << ": replaced whole, not written in place";
        EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(dotfiles), {})), chained ? 2u : 1u)
            << chained << ": no temporary file is left";
        EXPECT_EQ(Preferences::load(), loaded) << chained;
    }
}

TEST_F(PreferencesFile, WithoutAHomeThereIsNoFile) {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    EXPECT_FALSE(preferences::file_path());
    sample().save();
    EXPECT_EQ(Preferences::load(), Preferences());
    setenv("XDG_CONFIG_HOME", "relative/folder", 1);  // not absolute: ignored
    setenv("HOME", root_.c_str(), 1);
    EXPECT_EQ(preferences::file_path(), root_ / ".config" / "Norvex" / "preferences.json");
}

// Saves in a child process that may write only `limit` bytes to any file:
// with the signal left at its default the write kills the child half-way,
// as a crash or power loss would; with it ignored the write fails.
int save_under_file_size_limit(const Preferences& preferences, rlim_t limit, bool killed) {
    pid_t child = fork();
    if (child == 0) {
        struct rlimit small = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &small);
        signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
        preferences.save();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST_F(PreferencesFile, AnInterruptedWriteLeavesTheOldFileIntact) {
    Preferences old_preferences;
    old_preferences.save();
    const std::string old_text = read_file();

    int status = save_under_file_size_limit(sample(), 64, /*killed=*/true);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(read_file(), old_text);
    // The killed save could not remove its temporary file; the next load
    // does.
    EXPECT_EQ(files_in_folder(), 2u);
    EXPECT_EQ(Preferences::load(), old_preferences);
    EXPECT_EQ(files_in_folder(), 1u);

    status = save_under_file_size_limit(sample(), 64, /*killed=*/false);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(read_file(), old_text);
    // The failed write removed its temporary file.
    EXPECT_EQ(files_in_folder(), 1u);
}

using testing::in_another_copy;

// Two copies of the program at once: a save puts over the file only what
// its own copy changed, so neither undoes the other's choice.
TEST_F(PreferencesFile, TwoCopiesKeepEachOthersChanges) {
    Preferences().save();
    Preferences first = Preferences::load();
    first.toggle_portfolio_group(42, "g-gone");
    first.save();
    int status = in_another_copy([] {
        Preferences second = Preferences::load();
        second.remember_key_in_keychain = false;
        second.display_currency = format::Currency::HUF;
        second.toggle_portfolio_group(7, "g-b");
        second.toggle_portfolio_group(42, "g-gone");
        second.save();
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    first.locale = Locale::Ro;
    first.display_currency = format::Currency::CHF;
    first.toggle_portfolio_group(9, "g-a");
    first.save();
    const Preferences both = Preferences::load();
    EXPECT_FALSE(both.remember_key_in_keychain) << "the other copy's choice not to remember holds";
    EXPECT_EQ(both.locale, Locale::Ro);
    EXPECT_EQ(both.display_currency, format::Currency::CHF) << "the later change of the same value wins";
    EXPECT_EQ(both.collapsed_portfolio_groups,
              (std::map<std::string, std::set<std::string>>{{first.account_scope(7), {"g-b"}},
                                                            {first.account_scope(9), {"g-a"}}}))
        << "each account's groups as the copy that changed them last left them";
    EXPECT_EQ(read_file(), both.write_pretty_json());
}

// Saves of two copies at the same moment, each changing its own values
// many times: the folder is held for each save, so none is lost between
// the other's read and its rename.
TEST_F(PreferencesFile, SavesAtTheSameMomentLoseNothing) {
    Preferences().save();
    constexpr int SAVES = 40;
    auto save_each = [](std::uint64_t account, std::string prefix) {
        Preferences copy = Preferences::load();
        for (int i = 0; i < SAVES; ++i) {
            copy.toggle_portfolio_group(account, prefix + std::to_string(i));
            copy.save();
        }
    };
    pid_t child = fork();
    if (child == 0) {
        save_each(7, "c");
        _exit(0);
    }
    save_each(42, "p");
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const Preferences saved = Preferences::load();
    for (const auto& [account, prefix] : {std::pair{std::uint64_t{7}, "c"}, std::pair{std::uint64_t{42}, "p"}}) {
        const std::set<std::string>* groups = saved.collapsed_groups(account);
        ASSERT_TRUE(groups) << account;
        EXPECT_EQ(groups->size(), std::size_t{SAVES}) << account;
    }
}

TEST(Preferences, TogglesAndScopes) {
    Preferences p;
    p.server_url = "  https://app.example//\t";
    EXPECT_EQ(p.account_scope(42), "https://app.example:42");
    EXPECT_EQ(p.collapsed_groups(42), nullptr);
    p.toggle_portfolio_group(42, "z");
    p.toggle_portfolio_group(42, "a");
    p.toggle_portfolio_group(43, "a");
    ASSERT_NE(p.collapsed_groups(42), nullptr);
    EXPECT_EQ(*p.collapsed_groups(42), (std::set<std::string>{"a", "z"}));
    p.toggle_portfolio_group(42, "z");
    p.toggle_portfolio_group(42, "a");
    EXPECT_EQ(p.collapsed_groups(42), nullptr);  // no empty set is kept
    EXPECT_EQ(p.collapsed_portfolio_groups.size(), 1u);
    p.toggle_portfolio_group(43, "a");
    EXPECT_TRUE(p.collapsed_portfolio_groups.empty());
}

}  // namespace
}  // namespace norvex
