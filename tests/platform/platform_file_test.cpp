#include "platform/File.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/Random.h"
#include "platform/Storage.h"
#include "test_platform_util.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// What can stand under a name before the recorder comes to it, planted by someone else. false: this
// platform (or Wine) cannot plant it here.
struct Planted {
    const char* what;
    bool regularFile;  // a regular file stands at the name itself (no link on the way)
    std::function<bool(const test::CTempFolder& dir, const std::string& at)> plant;
};

bool TryLink(const std::string& target, const std::string& at) {
    std::error_code error;
    fs::create_symlink(target, at, error);
    return !error;
}

std::vector<Planted> PlantedEntries() {
    std::vector<Planted> all = {
        {"a file", true,
         [](const test::CTempFolder&, const std::string& at) {
             test::WriteFile(at, "someone's data");
             return true;
         }},
        {"a folder", false, [](const test::CTempFolder&, const std::string& at) { return FsCreateDirectory(at); }},
        {"a link to a file outside", false,
         [](const test::CTempFolder& dir, const std::string& at) { return TryLink(dir.Join("outside"), at); }},
        {"a dangling link", false,
         [](const test::CTempFolder& dir, const std::string& at) { return TryLink(dir.Join("nothing-yet"), at); }},
        {"a hard link to a file outside", true,
         [](const test::CTempFolder& dir, const std::string& at) {
             std::error_code error;
             fs::create_hard_link(dir.Join("outside"), at, error);
             return !error;
         }},
    };
#ifndef _WIN32
    all.push_back({"a FIFO", false,
                   [](const test::CTempFolder&, const std::string& at) { return mkfifo(at.c_str(), 0666) == 0; }});
#endif
    return all;
}

// Everything in the folder other than the planted name, with its content: none of it may change.
std::string Snapshot(const test::CTempFolder& dir) {
    std::string all;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        all += entry.path().filename().string() + "=";
        if (entry.is_regular_file() && !entry.is_symlink()) all += test::ReadFile(entry.path().string());
        all += ";";
    }
    return all;
}

TEST(SafeFile, CreatesANewFileThatAStreamWritesAndReads) {
    test::CTempFolder dir;
    const std::string path = dir.Join("new.avi.tmp");
    CFileHandle file;
    ASSERT_EQ(FsCreateNewFile(path, true, &file), FsCreateResult::kCreated);
    ASSERT_TRUE(file.IsOpen());
    std::FILE* stream = FsStreamFromFile(std::move(file), "wb+");
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(file.IsOpen()) << "the stream owns the file now";
    ASSERT_EQ(std::fwrite("abcdef", 1, 6, stream), 6u);
    std::rewind(stream);
    char back[6] = {};
    EXPECT_EQ(std::fread(back, 1, 6, stream), 6u);
    EXPECT_EQ(std::string(back, 6), "abcdef");
    EXPECT_EQ(std::fclose(stream), 0);
    EXPECT_EQ(test::ReadFile(path), "abcdef");
#ifndef _WIN32
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
    EXPECT_EQ(FsCreateNewFile(dir.Join("missing") + kPathSeparator + "x", false, &file), FsCreateResult::kFailed);
    EXPECT_FALSE(file.IsOpen());
}

TEST(SafeFile, NothingPlantedUnderTheNameIsOpenedFollowedOrChanged) {
    for (const Planted& planted : PlantedEntries()) {
        SCOPED_TRACE(planted.what);
        test::CTempFolder dir;
        test::WriteFile(dir.Join("outside"), "root's private file");
        const std::string name = dir.Join("090000-av-1.avi.tmp");
        if (!planted.plant(dir, name)) {
            std::printf("cannot plant %s here; case skipped\n", planted.what);
            continue;
        }
        const std::string before = Snapshot(dir);
        CFileHandle file;
        EXPECT_EQ(FsCreateNewFile(name, false, &file), FsCreateResult::kNameTaken);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(FsOpenExistingFile(name, true, &file), planted.regularFile)
            << "only a regular file is opened as existing: never a link, a folder or a FIFO";
        file.Reset();
        EXPECT_EQ(Snapshot(dir), before);
        EXPECT_FALSE(FsExists(dir.Join("nothing-yet"))) << "a dangling link was followed";
    }
}

TEST(SafeFile, RenameNeverReplacesNorFollowsWhatHasTheName) {
    for (const Planted& planted : PlantedEntries()) {
        SCOPED_TRACE(planted.what);
        test::CTempFolder dir;
        test::WriteFile(dir.Join("outside"), "root's private file");
        const std::string from = dir.Join("a.avi.tmp");
        const std::string to = dir.Join("a.avi");
        test::WriteFile(from, "recording");
        if (!planted.plant(dir, to)) {
            std::printf("cannot plant %s here; case skipped\n", planted.what);
            continue;
        }
        const std::string before = Snapshot(dir);
        EXPECT_EQ(FsRenameNoReplace(from, to), FsRenameResult::kTargetExists);
        EXPECT_EQ(Snapshot(dir), before);
        EXPECT_FALSE(FsExists(dir.Join("nothing-yet")));
    }
    test::CTempFolder dir;
    test::WriteFile(dir.Join("a.avi.tmp"), "recording");
    EXPECT_EQ(FsRenameNoReplace(dir.Join("a.avi.tmp"), dir.Join("a.avi")), FsRenameResult::kRenamed);
    EXPECT_EQ(test::ReadFile(dir.Join("a.avi")), "recording");
    EXPECT_FALSE(FsExists(dir.Join("a.avi.tmp")));
    EXPECT_EQ(FsRenameNoReplace(dir.Join("a.avi.tmp"), dir.Join("b.avi")), FsRenameResult::kFailed);

    // A link as the old name is renamed itself: its target stays where and what it is.
    test::WriteFile(dir.Join("outside"), "root's private file");
    if (TryLink(dir.Join("outside"), dir.Join("l.avi.tmp"))) {
        EXPECT_EQ(FsRenameNoReplace(dir.Join("l.avi.tmp"), dir.Join("l.avi")), FsRenameResult::kRenamed);
        EXPECT_TRUE(fs::is_symlink(dir.Join("l.avi")));
        EXPECT_EQ(test::ReadFile(dir.Join("outside")), "root's private file");
    }
}

TEST(SafeFile, TheWriterLockIsSeenByEveryOtherOpenUntilTheStreamCloses) {
    test::CTempFolder dir;
    const std::string path = dir.Join("live.avi.tmp");
    CFileHandle writer;
    ASSERT_EQ(FsCreateNewFile(path, false, &writer), FsCreateResult::kCreated);
    ASSERT_EQ(FsTryLockFile(writer), FsLockResult::kLocked);
    std::FILE* stream = FsStreamFromFile(std::move(writer), "wb+");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::fwrite("RIFF", 1, 4, stream), 4u);
    ASSERT_EQ(std::fflush(stream), 0);

    CFileHandle repair;
    ASSERT_TRUE(FsOpenExistingFile(path, true, &repair));
    EXPECT_EQ(FsTryLockFile(repair), FsLockResult::kBusy);
    EXPECT_EQ(FsTryLockFile(repair), FsLockResult::kBusy) << "asking again changes nothing";
    EXPECT_EQ(test::ReadFile(path), "RIFF") << "the lock keeps nobody from reading the file";

    EXPECT_EQ(std::fclose(stream), 0);
    EXPECT_EQ(FsTryLockFile(repair), FsLockResult::kLocked) << "the lock went with the stream";
    CFileHandle third;
    ASSERT_TRUE(FsOpenExistingFile(path, false, &third));
    EXPECT_EQ(FsTryLockFile(third), FsLockResult::kBusy) << "the repair holds it now";
    EXPECT_EQ(FsTryLockFile(CFileHandle()), FsLockResult::kFailed);
}

TEST(SafeFile, RandomNamePartsDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string part = RandomHex(8);
        ASSERT_EQ(part.size(), 16u);
        EXPECT_EQ(part.find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(part);
    }
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace vx
