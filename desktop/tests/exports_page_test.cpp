// The exports page end to end: the export button fetches the account from the
// stand-in server, asks where to save it and writes a private file there; a
// result that arrives after the user moved on places nothing.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "json/reader.h"
#include "pages/exports/exports_page.h"
#include "support/view_harness.h"
#include "takeout/guide.h"

namespace norvex {
namespace {

namespace fs = std::filesystem;

class ExportsPageTest : public testing::UnlockedView {
protected:
    ExportsPageTest() : UnlockedView({.account = testing::account_with_data()}) {}

    void SetUp() override {
        UnlockedView::SetUp();
        folder_ = fs::temp_directory_path() / ("norvex-exports-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        serve("/api/v1/account/takeout-data", takeout_answer());
        click("user-menu-trigger");
        click("menu-exports");
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The stored account as the server's takeout answers it: the profile and
    // the encrypted tax residence.
    std::string takeout_answer() {
        const testing::FakeAccount account = server_.account();
        return R"({"schema_version":1,"account_id":)" + std::to_string(account.id) +
               R"(,"profile":{"name":"Ann","email":"ann@example.com","locale":"en"},"assets":[],"debts":[],)"
               R"("brokers":[],"groups":[],"instruments":[],"holdings":[],"transactions":[],"income_entries":[],)"
               R"("monthly_spending":[],"broker_withholding":[],"tax_settings_encrypted":null,)"
               R"("tax_residence_encrypted":")" +
               testing::seal(account, "profile/tax-residence", "RO") + R"(","doomsday_scenario_encrypted":null})";
    }

    void fail_takeout() {
        server_.http().route("GET", "/api/v1/account/takeout-data",
                             testing::json_response(500, R"({"message":"down"})"));
    }
    ExportState state() { return view().exports_page->export_state; }
    std::vector<ui::testing::FakeFilePanels::Request>& panels() { return t_.panels().requests(); }
    // Answers the save panel the export opened.
    void answer_panel(std::optional<fs::path> path) {
        ASSERT_EQ(panels().size(), 1u);
        panels().front().answer(std::move(path));
        ASSERT_TRUE(t_.run_until_idle());
    }
    std::vector<fs::path> files() {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(folder_)) out.push_back(entry.path().filename());
        return out;
    }

    fs::path folder_;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

TEST_F(ExportsPageTest, WritesThePrivateDecryptedFileWhereTheUserChose) {
    EXPECT_EQ(text_of("export-financial-data"), "export financial data");
    click("export-financial-data");
    EXPECT_EQ(state(), ExportState::Working);
    EXPECT_EQ(text_of("export-financial-data"), "preparing export…");
    EXPECT_FALSE(enabled("export-financial-data")) << "a second click starts nothing";
    ASSERT_EQ(panels().size(), 1u);
    EXPECT_TRUE(panels().front().save);
    EXPECT_TRUE(panels().front().suggested_name.starts_with("norvex-takeout-"));
    EXPECT_TRUE(panels().front().suggested_name.ends_with("Z.json"));

    const fs::path destination = folder_ / "backup.json";
    answer_panel(destination);
    EXPECT_EQ(state(), ExportState::Saved);
    EXPECT_EQ(text_of("export-saved"), "Export saved.");
    EXPECT_EQ(files(), std::vector<fs::path>{"backup.json"}) << "no temporary file is left";
    struct stat info {};
    ASSERT_EQ(::stat(destination.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    const std::string text = read_file(destination);
    EXPECT_TRUE(json::parse(text)) << text;
    EXPECT_NE(text.find("\"RO\""), std::string::npos) << "the residence is decrypted: " << text;
}

TEST_F(ExportsPageTest, EndsWithoutAFileWhenTheExportCannotFinish) {
    using Step = std::function<void()>;
    const Step nothing = [] {};
    struct Case {
        const char* name;
        Step before_click;
        Step after_click;
        ExportState expected;
    };
    const Case cases[] = {
        {"the fetch fails", [this] { fail_takeout(); }, nothing, ExportState::Failed},
        {"the user cancels the panel", nothing, [this] { answer_panel(std::nullopt); }, ExportState::Idle},
        {"the folder cannot be written", nothing, [this] { answer_panel(folder_ / "missing" / "backup.json"); },
         ExportState::Failed},
        {"the user left the page first", nothing,
         [this] {
             click("nav-income");
             answer_panel(folder_ / "backup.json");
         },
         ExportState::Idle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panels().clear();
        serve("/api/v1/account/takeout-data", takeout_answer());
        act([](NorvexView& v, NorvexView::Cx& cx) {
            v.page = Page::Exports;
            v.exports_page->export_state = ExportState::Idle;
            cx.notify();
        });
        c.before_click();
        click("export-financial-data");
        c.after_click();
        EXPECT_EQ(state(), c.expected);
        EXPECT_TRUE(files().empty()) << "nothing is placed and no temporary file stays";
    }
}

TEST_F(ExportsPageTest, ShowsTheFailureUntilTheNextExport) {
    fail_takeout();
    click("export-financial-data");
    EXPECT_EQ(text_of("export-failed"), takeout_guide::guide(Locale::En).texts.failure);
    serve("/api/v1/account/takeout-data", takeout_answer());
    click("export-financial-data");
    EXPECT_FALSE(shown("export-failed")) << "no outcome line while working";
}

TEST_F(ExportsPageTest, LockedTheButtonIsInert) {
    act([](NorvexView& v, NorvexView::Cx& cx) { v.lock(cx); });
    act([](NorvexView& v, NorvexView::Cx& cx) { v.exports_page->export_financial_data(v, cx); });
    EXPECT_EQ(state(), ExportState::Idle);
    EXPECT_TRUE(panels().empty());
}

TEST(ExportStartFolder, PrefersTheDownloadFolderThatExists) {
    const fs::path home = fs::temp_directory_path() / ("norvex-home-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const char* saved_home = std::getenv("HOME");
    const std::string restore = saved_home ? saved_home : "";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DOWNLOAD_DIR");
    EXPECT_EQ(export_start_folder(), home) << "no Downloads folder: the home folder";
    fs::create_directories(home / "Downloads");
    EXPECT_EQ(export_start_folder(), home / "Downloads");
    fs::create_directories(home / "Téléchargements");
    ::setenv("XDG_DOWNLOAD_DIR", (home / "Téléchargements").c_str(), 1);
    EXPECT_EQ(export_start_folder(), home / "Téléchargements");
    ::unsetenv("XDG_DOWNLOAD_DIR");
    ::setenv("HOME", restore.c_str(), 1);
    fs::remove_all(home);
}

class ExportsScreenshots : public testing::ViewHarness {
protected:
    ExportsScreenshots() : ViewHarness({.account = testing::account_with_data(), .real_fonts = true}) {}
};

TEST_F(ExportsScreenshots, Page) {
    unlock();
    click("user-menu-trigger");
    click("menu-exports");
    screenshot("exports_page_en");
    act([](NorvexView& v, NorvexView::Cx& cx) {
        v.exports_page->export_state = ExportState::Saved;
        v.set_locale(Locale::Ro, cx);
    });
    screenshot("exports_saved_ro");
}

}  // namespace
}  // namespace norvex
