// The exports page end to end on the sample account: the export button
// fetches the account from the stand-in server, asks where to save it (the
// panel opens on the download folder) and writes a private file there that
// is exactly the core's decrypted document; every way it can end short of
// that leaves no file; a result that arrives after the user moved on places
// nothing.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "json/reader.h"
#include "page_kit/export_folder.h"
#include "pages/exports/exports_page.h"
#include "support/job_testing.h"
#include "support/view_harness.h"
#include "takeout/guide.h"
#include "takeout/takeout.h"

namespace norvex {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they were written, so the comparison with the core's document is
// exact. A file that cannot be opened reads as an empty string, not as an error of its own.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// True when some string in `value` is still an encrypted field text.
bool holds_sealed_text(const json::Value& value) {
    // The "v1." prefix alone decides: "v1.AAAA" counts as sealed, "10.5" does not. A string has
    // nothing below it, so the search ends here either way.
    if (const std::string* text = value.as_string()) return text->starts_with("v1.");
    if (const json::Array* array = value.as_array()) {
        for (const json::Value& item : *array) {
            if (holds_sealed_text(item)) return true;
        }
    }
    // Object keys are skipped and just their values searched. Numbers, booleans and null match
    // none of the branches and fall through to false.
    if (const json::Object* object = value.as_object()) {
        for (const auto& [key, item] : *object) {
            if (holds_sealed_text(item)) return true;
        }
    }
    return false;
}

// Starts each test on the exports page of the sample account, with an empty folder of its own as
// the download folder. Tests click the export button, answer the recorded save panel through
// answer_panel, and then compare the page's state with what files() finds on disk.
class ExportsPageTest : public testing::SampleView {
protected:
    explicit ExportsPageTest(testing::HarnessOptions options = testing::sample_options())
        : SampleView(std::move(options)) {}

    void SetUp() override {
        // The process id and the test's name keep tests that run side by side out of each other's
        // folder, which matters because files() reports whatever lies in it.
        folder_ = fs::temp_directory_path() / ("norvex-exports-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that was cut short may have left files here, and the
        // checks for an empty folder would count them.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // The user's download folder: the save panel opens there.
        const char* saved = std::getenv("XDG_DOWNLOAD_DIR");
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned. An empty optional keeps "not set" apart from "set to an empty text".
        saved_download_dir_ = saved ? std::optional<std::string>(saved) : std::nullopt;
        ::setenv("XDG_DOWNLOAD_DIR", folder_.c_str(), 1);
        // Comes after the variable is set, so whatever reads it while the view opens already gets
        // the test's folder.
        SampleView::SetUp();
        click("user-menu-trigger");
        click("menu-exports");
    }
    // The environment belongs to the whole process, so it is put back as SetUp found it: the old
    // value again, or no variable at all if there was none.
    void TearDown() override {
        if (saved_download_dir_) {
            ::setenv("XDG_DOWNLOAD_DIR", saved_download_dir_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DOWNLOAD_DIR");
        }
        fs::remove_all(folder_);
    }

    ExportState state() { return view().exports_page->export_state; }
    // Handed out by reference, so a test can clear the recorded requests as well as read and
    // answer them.
    std::vector<ui::testing::FakeFilePanels::Request>& panels() { return t_.panels().requests(); }
    // Answers the save panel the export opened.
    void answer_panel(std::optional<fs::path> path) {
        // Exactly one request must be recorded, so a test that exports several times clears the
        // list between exports. A failed ASSERT leaves this helper but not the test that called
        // it.
        ASSERT_EQ(panels().size(), 1u);
        panels().front().answer(std::move(path));
        // The answer just lets the export go on; running until idle lets the write and the change
        // of state finish before the caller looks at either.
        ASSERT_TRUE(t_.run_until_idle());
    }
    // Gives bare names in whatever order the system lists them, so it suits comparisons with an
    // empty folder or a single file. A leftover temporary file shows up here too.
    std::vector<fs::path> files() {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(folder_)) out.push_back(entry.path().filename());
        return out;
    }
    // The document the core makes of what the stand-in holds now, stamped
    // with `exported_at`.
    std::string core_document(std::string_view exported_at) {
        auto answer = testing::run_job(server_.client().send(api::Method::Get, "/api/v1/account/takeout-data", {}));
        // The answer is wrapped in layers, and each is checked before the next is opened. If one
        // is empty the test is marked failed and the empty text returned cannot equal a real
        // document.
        const bool fetched = answer && answer->has_value() && answer->value().has_value();
        EXPECT_TRUE(fetched);
        if (!fetched) return {};
        json::JsonResult<json::Value> data = json::parse(answer->value().value().view());
        EXPECT_TRUE(data);
        const testing::FakeAccount account = server_.account();
        // The stamp is passed in and not read from the clock, so the same data and the same stamp
        // can be compared as text.
        auto document = takeout::export_takeout_json(account.key, account.id, *data, exported_at);
        EXPECT_TRUE(document);
        return document ? *document : std::string();
    }

    fs::path folder_;
    std::optional<std::string> saved_download_dir_;
};

// Follows one export from the click to the file. The file is checked three ways: it holds no
// sealed text, it equals the core's document, and it contains the names the dashboard shows.
TEST_F(ExportsPageTest, WritesThePrivateDecryptedFileWhereTheUserChose) {
    EXPECT_EQ(text_of("export-financial-data"), "export financial data");
    click("export-financial-data");
    // The fetch is over by now and the panel is open, so Working also covers the time spent
    // waiting for the user's answer.
    EXPECT_EQ(state(), ExportState::Working);
    EXPECT_EQ(text_of("export-financial-data"), "preparing export…") << "while the panel is open";
    EXPECT_FALSE(enabled("export-financial-data")) << "a second click starts nothing";
    ASSERT_EQ(panels().size(), 1u);
    EXPECT_TRUE(panels().front().save);
    EXPECT_EQ(panels().front().start_folder, folder_) << "the panel opens on the download folder";
    const std::string suggested = panels().front().suggested_name;
    EXPECT_TRUE(suggested.starts_with("norvex-takeout-")) << suggested;
    EXPECT_TRUE(suggested.ends_with("Z.json")) << suggested;
    // An ISO time such as 10:00:00 contains colons, which Windows does not allow in file names.
    EXPECT_EQ(suggested.find(':'), std::string::npos) << "no colons in the name";

    const fs::path destination = folder_ / suggested;
    answer_panel(destination);
    EXPECT_EQ(state(), ExportState::Saved);
    EXPECT_EQ(text_of("export-saved"), "Export saved.");
    // The whole listing is compared, so a stray file beside the export fails the test as surely as
    // a wrong name.
    EXPECT_EQ(files(), std::vector<fs::path>{suggested}) << "no temporary file is left";
    struct stat info {};
    ASSERT_EQ(::stat(destination.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and keeps the permissions; 0600 is read and
    // write for the owner and nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600);

    const std::string text = read_file(destination);
    json::JsonResult<json::Value> parsed = json::parse(text);
    ASSERT_TRUE(parsed) << "valid JSON";
    EXPECT_FALSE(holds_sealed_text(*parsed)) << "every field is decrypted";
    // The moment of the export cannot be known beforehand, so the stamp is taken from the file and
    // given to the core; everything else in the two texts then has to agree byte for byte.
    const json::Value* exported_at = parsed->as_object()->find("exported_at");
    ASSERT_TRUE(exported_at && exported_at->as_string());
    EXPECT_EQ(text, core_document(*exported_at->as_string())) << "the core's document of the same data";
    // Searches the raw text, so it relies on names that JSON writes without escapes. It ties the
    // file to what the user sees, which the comparison with the core's document does not do.
    for (const inventory::Item& asset : view().dashboard->assets) {
        EXPECT_NE(text.find(asset.name), std::string::npos) << asset.name;
    }
    for (const portfolio::Broker& broker : view().dashboard->portfolio->brokers) {
        EXPECT_NE(text.find(broker.display_name), std::string::npos) << broker.display_name;
    }
}

// Runs each way of falling short through the same steps: reset the account and page, prepare the
// server, click, act on the panel, then expect the given state and an empty folder.
TEST_F(ExportsPageTest, EndsWithoutAFileWhenTheExportCannotFinish) {
    using Step = std::function<void()>;
    const Step nothing = [] {};
    struct Case {
        const char* name;
        // Changes what the server will answer, so it has to run before the click that starts the
        // fetch. The step after the click deals with the panel and is empty where the export ends
        // before needing an answer.
        Step before_click;
        Step after_click;
        ExportState expected;
    };
    const Case cases[] = {
        {"the fetch fails", [this] { server_.fail_route("GET", "/api/v1/account/takeout-data", 500); }, nothing,
         ExportState::Failed},
        {"the account's data does not decrypt",
         [this] {
             // The text keeps the "v1." prefix of a sealed field but was not sealed with the
             // account's key. The fetch itself therefore succeeds and the export fails later, at
             // decryption.
             server_.edit([](testing::FakeAccount& account) {
                 account.tax_residence_encrypted = "v1.AAAAAAAAAAAAAAAA.AAAAAAAAAAAAAAAAAAAAAAAAAAAA";
             });
         },
         nothing, ExportState::Failed},
        {"the user cancels the panel", nothing, [this] { answer_panel(std::nullopt); }, ExportState::Idle},
        {"the folder cannot be written", nothing, [this] { answer_panel(folder_ / "missing" / "backup.json"); },
         ExportState::Failed},
        {"the user left the page first", nothing,
         [this] {
             // The page is left while the panel is still open, and the panel is then answered with
             // a writable path. No file may appear even though the user did choose a place.
             click("nav-income");
             answer_panel(folder_ / "backup.json");
         },
         ExportState::Idle},
    };
    // A copy taken before any case runs. Without it the tax residence that does not decrypt would
    // stay on the server and spoil the cases after it.
    const testing::FakeAccount original = server_.account();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // answer_panel insists on exactly one request, so those of earlier cases must go first.
        panels().clear();
        server_.edit([&](testing::FakeAccount& account) { account = original; });
        // A Failed state left by the case before would hide whether this one set its own. The
        // notify has the page drawn again, so that the click finds its button.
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
        // A failed or cancelled export is not a reason to lock or sign out; the 401 in the next
        // test is.
        EXPECT_EQ(view().session_phase, SessionPhase::Unlocked);
    }
}

TEST_F(ExportsPageTest, AnExpiredSignInDuringTheFetchSignsOut) {
    // The same route as in the failing fetch above, but with 401 in place of 500: the session
    // ends, so the user is never asked for a place to save.
    server_.fail_route("GET", "/api/v1/account/takeout-data", 401);
    click("export-financial-data");
    EXPECT_EQ(view().session_phase, SessionPhase::SignedOut);
    EXPECT_TRUE(panels().empty());
    EXPECT_TRUE(files().empty());
}

TEST_F(ExportsPageTest, ShowsTheFailureUntilTheNextExport) {
    // The body carries a message that the page must replace with the guide's own failure text.
    server_.fail_route("GET", "/api/v1/account/takeout-data", 500, R"({"message":"disk on fire"})");
    click("export-financial-data");
    EXPECT_EQ(text_of("export-failed"), takeout_guide::guide(Locale::En).texts.failure);
    EXPECT_EQ(text_of("exports-page").find("disk on fire"), std::string::npos) << "the server's message is not shown";
    // The failure set above applies to one request: this second fetch succeeds and opens the panel
    // that is answered below.
    click("export-financial-data");
    EXPECT_FALSE(shown("export-failed")) << "no outcome line while working";
    answer_panel(std::nullopt);
    EXPECT_FALSE(shown("export-failed")) << "a cancelled panel leaves no outcome line";
    EXPECT_TRUE(enabled("export-financial-data"));
}

TEST_F(ExportsPageTest, LockedTheButtonIsInert) {
    act([](NorvexView& v, NorvexView::Cx& cx) { v.lock(cx); });
    // Calls the method directly and not through a click, so the test covers the method's own
    // handling of a locked view and does not depend on the button being reachable.
    act([](NorvexView& v, NorvexView::Cx& cx) { v.exports_page->export_financial_data(v, cx); });
    EXPECT_EQ(state(), ExportState::Idle);
    EXPECT_TRUE(panels().empty());
}

// Climbs the order of preference from the bottom: the home folder, then Downloads inside it, then
// the folder XDG_DOWNLOAD_DIR names, provided it exists.
TEST(ExportStartFolder, PrefersTheDownloadFolderThatExists) {
    const fs::path home = fs::temp_directory_path() / ("norvex-home-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const char* saved_home = std::getenv("HOME");
    const std::string restore = saved_home ? saved_home : "";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DOWNLOAD_DIR");
    EXPECT_EQ(page_kit::export_start_folder(), home) << "no Downloads folder: the home folder";
    fs::create_directories(home / "Downloads");
    EXPECT_EQ(page_kit::export_start_folder(), home / "Downloads");
    ::setenv("XDG_DOWNLOAD_DIR", (home / "missing").c_str(), 1);
    EXPECT_EQ(page_kit::export_start_folder(), home / "Downloads")
        << "a download folder that does not exist is passed over";
    // A name outside ASCII has to come back unchanged from the environment variable.
    fs::create_directories(home / "Téléchargements");
    ::setenv("XDG_DOWNLOAD_DIR", (home / "Téléchargements").c_str(), 1);
    EXPECT_EQ(page_kit::export_start_folder(), home / "Téléchargements");
    ::unsetenv("XDG_DOWNLOAD_DIR");
    ::setenv("HOME", restore.c_str(), 1);
    fs::remove_all(home);
}

class ExportsScreenshots : public ExportsPageTest {
protected:
    ExportsScreenshots() : ExportsPageTest(testing::sample_options(true)) {}
};

// The page in the chosen language: the guide, the button and the outcome.
TEST_F(ExportsScreenshots, PageInEachLanguage) {
    for (Locale locale : {Locale::En, Locale::Ro}) {
        const std::string suffix = locale == Locale::En ? "en" : "ro";
        SCOPED_TRACE(suffix);
        show_in(locale);
        // The expected texts come from the guide in the same language, so a change of wording
        // there does not break the test.
        const takeout_guide::Guide& guide = takeout_guide::guide(locale).texts;
        EXPECT_EQ(text_of("export-financial-data"), guide.action);
        EXPECT_NE(text_of("exports-page").find(guide.sections.at("inventory")), std::string::npos);
        screenshot("exports_page_" + suffix);
        // The first language leaves its request in the list, and answer_panel accepts just one.
        panels().clear();
        click("export-financial-data");
        EXPECT_EQ(text_of("export-financial-data"), guide.working);
        screenshot("exports_working_" + suffix);
        answer_panel(folder_ / ("export-" + suffix + ".json"));
        EXPECT_EQ(text_of("export-saved"), guide.saved);
        screenshot("exports_saved_" + suffix);
        // Set after the successful export, so one pass shows the page as opened, working, saved
        // and failed.
        server_.fail_route("GET", "/api/v1/account/takeout-data", 500);
        click("export-financial-data");
        EXPECT_EQ(text_of("export-failed"), guide.failure);
        screenshot("exports_failed_" + suffix);
    }
}

}  // namespace
}  // namespace norvex
