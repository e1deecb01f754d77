/*
 * Checks how an export reaches the disk: through a private temporary file beside the destination,
 * which then replaces it or vanishes on failure. The file tests work in a real folder made for
 * each of them, and swap in their own write call or random source to provoke short writes, errors
 * and a known temporary name. After a failure they list the whole folder, so a leftover file shows
 * as well as a damaged destination. The last two tests cover wiping text in memory and finding a
 * path's folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "security/crypto.h"
#include "takeout/export_file.h"

namespace norvex::export_file {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Hidden files are listed too, so a forgotten temporary file, whose name starts with a dot, is
// noticed. Sorted because the iteration order is unspecified.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned mode_of(const fs::path& path) {
    struct stat status {};
    // lstat looks at a link itself, not its target; the mask drops the file type, so 0100600
    // becomes 0600.
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

class ExportFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs apart; a folder left under the same name
        // by an earlier run is removed first.
        folder = fs::temp_directory_path() / ("norvex-export-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        destination = (folder / "norvex-takeout.json").string();
    }
    void TearDown() override {
        // Both hooks outlast a single test, and a failed ASSERT may leave them set, so they are
        // cleared here.
        testing::set_write_call(nullptr);
        crypto::testing::set_random_source(nullptr);
        fs::remove_all(folder);
    }

    fs::path folder;
    std::string destination;
};

TEST_F(ExportFile, ReplacesAnExistingFileWholeWithAPrivateOne) {
    // The old text is far longer than the 13 new bytes, so a file overwritten without being cut
    // would show its tail.
    write_file(destination, std::string(4096, 'x'));
    fs::permissions(destination, fs::perms(0644));
    // However permissive the umask, the file is the owner's alone.
    const mode_t previous = ::umask(0);
    auto saved = save_file(destination, TAKEOUT_TEMP_PREFIX, "{\"new\": true}");
    ::umask(previous);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(read_file(destination), "{\"new\": true}");
    EXPECT_EQ(mode_of(destination), 0600u);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"norvex-takeout.json"});
}

TEST_F(ExportFile, TheTemporaryFileLiesNextToTheDestinationUntilDropped) {
    auto temp = write_temp_file(destination, TAKEOUT_TEMP_PREFIX, "data");
    ASSERT_TRUE(temp) << temp.error().message();
    const fs::path path = temp->path();
    EXPECT_EQ(path.parent_path(), folder);
    const std::string name = path.filename().string();
    // 16 characters of prefix, 36 of UUID and 4 of ".tmp" make 56.
    EXPECT_TRUE(name.starts_with(".norvex-takeout-") && name.ends_with(".tmp") && name.size() == 16 + 36 + 4) << name;
    EXPECT_EQ(read_file(path), "data");
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_FALSE(fs::exists(destination));
    { TempFile dropped = std::move(*temp); }
    EXPECT_TRUE(names_in(folder).empty());
}

// Write calls the way a kernel may answer them.
ssize_t fails_after_some_bytes(int fd, const void* data, std::size_t size) {
    static thread_local int calls = 0;
    // Calls 0, 2, 4 write up to three bytes and the ones between report a full disk, so a save
    // fails after it has begun.
    if (calls++ % 2 == 0) return ::write(fd, data, size < 3 ? size : 3);
    errno = ENOSPC;
    return -1;
}
// No progress and no error: a loop that merely tried again would never end.
ssize_t writes_nothing(int, const void*, std::size_t) { return 0; }
ssize_t interrupted_then_one_byte(int fd, const void* data, std::size_t) {
    static thread_local bool interrupted = false;
    // Alternates, so the 20 bytes of the text saved below take 40 calls, half of them interrupted.
    interrupted = !interrupted;
    if (interrupted) {
        errno = EINTR;
        return -1;
    }
    return ::write(fd, data, 1);
}

TEST_F(ExportFile, AFailedWriteLeavesNothingBehindAndTheDestinationAsItWas) {
    struct Case {
        testing::WriteCall call;
        std::errc error;
    };
    for (const Case& c :
         {Case{fails_after_some_bytes, std::errc::no_space_on_device}, Case{writes_nothing, std::errc::io_error}}) {
        write_file(destination, "previous export");
        testing::set_write_call(c.call);
        auto saved = save_file(destination, TAKEOUT_TEMP_PREFIX, "a document of some length");
        testing::set_write_call(nullptr);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), std::make_error_code(c.error));
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"norvex-takeout.json"});
        EXPECT_EQ(read_file(destination), "previous export");
    }

    testing::set_write_call(interrupted_then_one_byte);
    auto saved = save_file(destination, TAKEOUT_TEMP_PREFIX, "written byte by byte");
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(read_file(destination), "written byte by byte");
}

// A constant source makes the next UUID predictable: 0x11 throughout gives
// 11111111-1111-4111-9111-111111111111 once the version and variant bits are set.
bool ones(std::uint8_t* out, std::size_t size) {
    std::memset(out, 0x11, size);
    return true;
}

TEST_F(ExportFile, AnythingAtTheTemporaryNameIsLeftUntouched) {
    crypto::testing::set_random_source(ones);
    const std::string name = std::string(TAKEOUT_TEMP_PREFIX) + *crypto::new_uuid_v4() + ".tmp";
    write_file(folder / name, "someone else's file");
    // The link's target does not exist, so an open that followed the link while creating a file
    // would make "target" appear.
    fs::create_symlink(folder / "target", folder / ("link" + name));

    auto temp = write_temp_file(destination, TAKEOUT_TEMP_PREFIX, "document");
    ASSERT_FALSE(temp);
    EXPECT_EQ(temp.error(), std::make_error_code(std::errc::file_exists));
    EXPECT_EQ(read_file(folder / name), "someone else's file");

    // A link planted at the name is not followed either.
    auto linked = write_temp_file((folder / "x").string(), "link" + std::string(TAKEOUT_TEMP_PREFIX), "document");
    ASSERT_FALSE(linked);
    EXPECT_FALSE(fs::exists(folder / "target"));
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(ExportFile, AFailedRenameRemovesTheTemporaryFile) {
    // A file cannot be renamed onto a directory, so the move must fail; the folder inside shows
    // that the destination was not cleared either.
    fs::create_directories(fs::path(destination) / "occupied");
    auto temp = write_temp_file(destination, CONTEXT_TEMP_PREFIX, "document");
    ASSERT_TRUE(temp);
    auto moved = move_into_place(std::move(*temp), destination);
    EXPECT_FALSE(moved);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"norvex-takeout.json"});
    EXPECT_TRUE(fs::is_directory(fs::path(destination) / "occupied"));
}

TEST(PlainText, WipeLeavesOnlyZeroBytes) {
    for (std::string text : {std::string("short"), std::string(1000, 's')}) {
        text.reserve(2000);
        PlainText plain(std::move(text));
        // Taken before the wipe, which must zero the bytes but keep the length.
        const std::size_t size = plain.size();
        plain.wipe();
        EXPECT_EQ(plain.view(), std::string(size, '\0'));
    }
}

TEST(ExportFileFolder, IsTheDestinationsFolder) {
    EXPECT_EQ(folder_of("/home/ann/Downloads/a.json"), "/home/ann/Downloads");
    // A file in the root keeps the slash as its folder, and a bare name means the current folder.
    EXPECT_EQ(folder_of("/a.json"), "/");
    EXPECT_EQ(folder_of("a.json"), ".");
}

}  // namespace
}  // namespace norvex::export_file
