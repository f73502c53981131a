/*
 * Runs the storage and file-system wrappers against the real disk: root lookup, free space, and
 * creating, renaming and removing entries. Tests that touch the disk work in a CTempFolder of
 * their own, so none depends on what another left behind. Refusals are checked as closely as
 * successes: a failed call must return false and leave the folder, the files or the output value
 * as they were.
 */
#include "platform/Storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "test_platform_util.h"

namespace vx {
namespace {

TEST(Storage, QueryRootFollowsThePlatformsPathRules) {
#ifdef _WIN32
    // The volume of the whole path, made absolute: a relative path lies on the current folder's volume.
    const std::string here = std::filesystem::current_path().root_name().string() + "\\";
    // A bare "D:" gains its backslash because Windows reads it as the current folder on that
    // drive, not as the root. One leading backslash stays on the current volume, two name a server
    // and share.
    const std::pair<std::string, std::string> cases[] = {
        {"D:\\rec", "D:\\"},
        {"D:", "D:\\"},
        {"\\share", here},
        {"rel\\x", here},
        {"\\\\server\\share\\rec", "\\\\server\\share\\"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(StorageQueryRoot(c.first), c.second) << c.first;
#else
    EXPECT_EQ(StorageQueryRoot("/var/rec"), "/var/rec");
#endif
}

TEST(Storage, FreeBytesOfAnExistingFolderMatchTheVolume) {
    test::CTempFolder dir;
    const std::string root = StorageQueryRoot(dir.Path());
    std::uint64_t first = 0, second = 0;
    ASSERT_TRUE(StorageFreeBytes(root, &first));
    // Taken between the two readings, so a change in either direction is bracketed by their
    // minimum and maximum. free also counts space reserved for privileged users, which available
    // would leave out.
    const std::uint64_t reference = std::filesystem::space(root).free;
    ASSERT_TRUE(StorageFreeBytes(root, &second));
    EXPECT_GT(first, 0u);
    // Other programs write meanwhile; the figure must still be the volume's total free bytes.
    constexpr std::uint64_t kSlack = 64ull << 20;
    EXPECT_LE(std::min(first, second), reference + kSlack);
    EXPECT_GE(std::max(first, second) + kSlack, reference);
}

TEST(Storage, FreeBytesOfAMissingLocationAreRefused) {
    test::CTempFolder dir;
#ifdef _WIN32
    // A drive letter with nothing behind it.
    std::string missing;
    for (char letter = 'Y'; letter >= 'M' && missing.empty(); --letter) {
        const std::string root = std::string(1, letter) + ":\\";
        if (!FsExists(root)) missing = root + "rec";
    }
    ASSERT_FALSE(missing.empty()) << "every drive letter is taken";
#else
    const std::string missing = dir.Join("missing");
#endif
    // A marker: the refused call must not overwrite the caller's value.
    std::uint64_t bytes = 123;
    EXPECT_FALSE(StorageFreeBytes(StorageQueryRoot(missing), &bytes));
    EXPECT_EQ(bytes, 123u);
    EXPECT_FALSE(StorageFreeBytes("", &bytes));
}

TEST(FileSystem, DirectoriesAreCreatedOnceAndRecognised) {
    test::CTempFolder dir;
    const std::string sub = dir.Join("sub");
    EXPECT_FALSE(FsIsDirectory(sub));
    EXPECT_FALSE(FsExists(sub));
    ASSERT_TRUE(FsCreateDirectory(sub));
    EXPECT_TRUE(FsIsDirectory(sub));
    EXPECT_TRUE(FsExists(sub));
    EXPECT_FALSE(FsCreateDirectory(sub)) << "an existing folder is not created again";
    EXPECT_FALSE(FsCreateDirectory(dir.Join("no") + kPathSeparator + "deeper")) << "one level only";

    const std::string file = dir.Join("file.avi");
    test::WriteFile(file, "x");
    EXPECT_FALSE(FsIsDirectory(file));
    EXPECT_TRUE(FsExists(file));
    EXPECT_FALSE(FsRemoveFile(sub)) << "a folder is not a file";
    EXPECT_TRUE(FsIsDirectory(sub));
}

TEST(FileSystem, RenameMovesAndNeverReplacesAnExistingFile) {
    test::CTempFolder dir;
    const std::string tmp = dir.Join("a.avi.tmp");
    const std::string done = dir.Join("a.avi");
    test::WriteFile(tmp, "new");
    ASSERT_TRUE(FsRenameFile(tmp, done));
    EXPECT_FALSE(FsExists(tmp));
    EXPECT_EQ(test::ReadFile(done), "new");

    // A plain POSIX rename silently replaces its target, so the wrapper has to refuse by itself
    // and keep both files.
    test::WriteFile(tmp, "other");
    EXPECT_FALSE(FsRenameFile(tmp, done)) << "a finished file was replaced";
    EXPECT_EQ(test::ReadFile(done), "new");
    EXPECT_TRUE(FsExists(tmp));

    EXPECT_FALSE(FsRenameFile(dir.Join("none"), dir.Join("other")));

    EXPECT_TRUE(FsRemoveFile(tmp));
    EXPECT_FALSE(FsExists(tmp));
    EXPECT_FALSE(FsRemoveFile(tmp)) << "removing a missing file reports failure";
}

}  // namespace
}  // namespace vx
