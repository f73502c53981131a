/*
 * Checks that the platform's file and folder calls neither open, follow nor replace what already
 * stands under a name. PlantedEntries supplies the obstacles as a table; the tests that use it
 * make a temporary folder per entry, plant the obstacle, take a Snapshot, run the call and compare
 * the folder with that Snapshot. The SafeFile tests work on full paths and also cover the lock and
 * the random name parts, while the HeldFolder tests work on bare names inside an opened CFolder.
 * An obstacle that the platform cannot plant is reported on stdout and passed over, so such a run
 * still succeeds.
 */
#include "platform/File.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/Folder.h"
#include "platform/Random.h"
#include "platform/Storage.h"
#include "platform/User.h"
#include "test_platform_util.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// What can stand under a name before the recorder comes to it, planted by someone else. false: this
// platform (or Wine) cannot plant it here.
struct Planted {
    const char* what;
    bool regularFile;  // a regular file stands at the name itself (no link on the way)
    // Gets the test's folder for link targets and the full path at which the obstacle must appear;
    // true means it now stands there.
    std::function<bool(const test::CTempFolder& dir, const std::string& at)> plant;
};

// Makes the link without needing the target to exist, which is what allows a dangling one. The
// error_code overload turns a refusal by the system into false instead of an exception, so the
// caller can skip the case.
bool TryLink(const std::string& target, const std::string& at) {
    std::error_code error;
    fs::create_symlink(target, at, error);
    return !error;
}

// The entries rely on names the test prepares: "outside" must exist before plant runs, or the hard
// link cannot be made, and "nothing-yet" must not exist, or the dangling link would not dangle. A
// new entry has to set regularFile by what stands at the name itself.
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
             // A hard link is a second name of the same file, not a link that could be followed,
             // so it counts as a regular file here. Writing through it would change "outside" too,
             // which the Snapshot would show.
             fs::create_hard_link(dir.Join("outside"), at, error);
             return !error;
         }},
    };
#ifndef _WIN32
    // Opening a FIFO for reading normally blocks until a writer comes, so code that opened it
    // carelessly could hang the test rather than fail it.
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
        // is_regular_file follows links, hence the extra is_symlink test. Links, folders and FIFOs
        // add only their name, so a FIFO is not read, which could block. An untouched "outside"
        // adds "outside=root's private file;".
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
    EXPECT_FALSE(file.IsOpen()) << "the stream owns the file now";  // NOLINT(bugprone-use-after-move)
    ASSERT_EQ(std::fwrite("abcdef", 1, 6, stream), 6u);
    // C requires a reposition or a flush between writing and reading on the same update stream;
    // this one also goes back to the first byte.
    std::rewind(stream);
    char back[6] = {};
    EXPECT_EQ(std::fread(back, 1, 6, stream), 6u);
    EXPECT_EQ(std::string(back, 6), "abcdef");
    EXPECT_EQ(std::fclose(stream), 0);
    EXPECT_EQ(test::ReadFile(path), "abcdef");
#ifndef _WIN32
    // Only the owner may read and write (0600), compared after masking with 0777. Exact equality
    // means that any group or other bit fails the test.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
    // A missing parent folder must give kFailed, not kNameTaken, since no other name would help.
    // The handle moved from above is reused as the output and must stay closed.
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
        // Taken after planting, so it holds the obstacle as well as "outside": a change to either
        // one shows up in the comparison.
        const std::string before = Snapshot(dir);
        CFileHandle file;
        EXPECT_EQ(FsCreateNewFile(name, false, &file), FsCreateResult::kNameTaken);
        EXPECT_FALSE(file.IsOpen());
        // The same call is expected to succeed for the plain file and the hard link and to fail
        // for the folder, both links and the FIFO.
        EXPECT_EQ(FsOpenExistingFile(name, true, &file), planted.regularFile)
            << "only a regular file is opened as existing: never a link, a folder or a FIFO";
        file.Reset();
        EXPECT_EQ(Snapshot(dir), before);
        // Creating through the dangling link would have made its target, so this name must still
        // be absent.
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
        // A plain POSIX rename would silently replace an existing file. The Snapshot also contains
        // "a.avi.tmp", so a refused rename must leave the source in place as well.
        EXPECT_EQ(FsRenameNoReplace(from, to), FsRenameResult::kTargetExists);
        EXPECT_EQ(Snapshot(dir), before);
        EXPECT_FALSE(FsExists(dir.Join("nothing-yet")));
    }
    test::CTempFolder dir;
    test::WriteFile(dir.Join("a.avi.tmp"), "recording");
    EXPECT_EQ(FsRenameNoReplace(dir.Join("a.avi.tmp"), dir.Join("a.avi")), FsRenameResult::kRenamed);
    EXPECT_EQ(test::ReadFile(dir.Join("a.avi")), "recording");
    EXPECT_FALSE(FsExists(dir.Join("a.avi.tmp")));
    // The source went away with the successful rename above and the target name is free, so this
    // is a failure and not kTargetExists.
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
    // The lock is taken on the handle before the stream takes it over, and it must survive that
    // move: from here on, only closing the stream ends it.
    std::FILE* stream = FsStreamFromFile(std::move(writer), "wb+");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::fwrite("RIFF", 1, 4, stream), 4u);
    // Without the flush the four bytes could still sit in the stdio buffer, and the ReadFile below
    // would not see them.
    ASSERT_EQ(std::fflush(stream), 0);

    CFileHandle repair;
    // A second open of the same file within one process: the lock must conflict between separate
    // opens, not just between processes.
    ASSERT_TRUE(FsOpenExistingFile(path, true, &repair));
    EXPECT_EQ(FsTryLockFile(repair), FsLockResult::kBusy);
    EXPECT_EQ(FsTryLockFile(repair), FsLockResult::kBusy) << "asking again changes nothing";
    EXPECT_EQ(test::ReadFile(path), "RIFF") << "the lock keeps nobody from reading the file";

    EXPECT_EQ(std::fclose(stream), 0);
    // The handle that was refused twice gets the lock without being opened again.
    EXPECT_EQ(FsTryLockFile(repair), FsLockResult::kLocked) << "the lock went with the stream";
    CFileHandle third;
    ASSERT_TRUE(FsOpenExistingFile(path, false, &third));
    EXPECT_EQ(FsTryLockFile(third), FsLockResult::kBusy) << "the repair holds it now";
    EXPECT_EQ(FsTryLockFile(CFileHandle()), FsLockResult::kFailed);
}

TEST(SafeFile, RandomNamePartsDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        // Eight random bytes give 16 hex digits. With 64 random bits each, the 64 draws form 2016
        // pairs, so a chance repeat has odds of about 1 in 10^16 and a smaller set means the parts
        // are not random.
        const std::string part = RandomHex(8);
        ASSERT_EQ(part.size(), 16u);
        EXPECT_EQ(part.find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(part);
    }
    EXPECT_EQ(seen.size(), 64u);
}

// A held folder: files made and renamed in it by name, nothing planted under a name opened or replaced.
TEST(HeldFolder, MakesAndRenamesFilesWithoutOpeningOrReplacingWhatIsPlanted) {
    for (const Planted& planted : PlantedEntries()) {
        SCOPED_TRACE(planted.what);
        test::CTempFolder dir;
        test::WriteFile(dir.Join("outside"), "root's private file");
        CFolder folder;
        ASSERT_TRUE(folder.Open(dir.Path()));
        if (!planted.plant(dir, dir.Join("a.avi"))) {
            std::printf("cannot plant %s here; case skipped\n", planted.what);
            continue;
        }
        // Holds for the dangling link too, so Exists must look at the entry itself and not at what
        // it points to.
        EXPECT_TRUE(folder.Exists("a.avi"));
        const std::string before = Snapshot(dir);
        CFileHandle file;
        EXPECT_EQ(folder.CreateNewFile("a.avi", false, &file), FsCreateResult::kNameTaken);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(Snapshot(dir), before);
        ASSERT_EQ(folder.CreateNewFile("a.avi.tmp", true, &file), FsCreateResult::kCreated);
        file.Reset();
        EXPECT_EQ(folder.Rename("a.avi.tmp", "a.avi"), FsRenameResult::kTargetExists);
        // Works only if the refused rename just before left "a.avi.tmp" where it was.
        EXPECT_EQ(folder.Rename("a.avi.tmp", "b.avi"), FsRenameResult::kRenamed);
        EXPECT_TRUE(folder.Exists("b.avi"));
        EXPECT_FALSE(folder.Exists("a.avi.tmp"));
        EXPECT_FALSE(FsExists(dir.Join("nothing-yet"))) << "a dangling link was followed";
    }
    CFolder folder;
    CFileHandle file;
    EXPECT_EQ(folder.CreateNewFile("x", false, &file), FsCreateResult::kFailed) << "not open";
    test::CTempFolder dir;
    ASSERT_TRUE(folder.Open(dir.Path()));
    // The folder is open now, so the refusal comes from the name: it must be a single component
    // that cannot lead to the folder itself, its parent or a deeper one.
    for (const char* name : {"", ".", "..", "sub/x"}) {
        EXPECT_EQ(folder.CreateNewFile(name, false, &file), FsCreateResult::kFailed) << name;
        EXPECT_EQ(folder.Rename(name, "y"), FsRenameResult::kFailed) << name;
    }
    EXPECT_EQ(folder.PathOf("x.avi"), dir.Join("x.avi"));
}

// A folder swapped for a link while it is held: what is made in it goes on into the folder first opened
// (POSIX); on Windows the held folder cannot be renamed away at all.
TEST(HeldFolder, FilesGoIntoTheFolderFirstOpenedWhateverHappensToItsPath) {
    test::CTempFolder dir;
    const std::string rec = dir.Join("rec");
    const std::string victim = dir.Join("victim");
    ASSERT_TRUE(FsCreateDirectory(rec));
    ASSERT_TRUE(FsCreateDirectory(victim));
    CFolder folder;
    ASSERT_TRUE(folder.Open(rec));
    std::error_code error;
    // Moves the held folder away so that its old path can be given to a link to "victim". Code
    // that went back to the path would then write into "victim".
    fs::rename(rec, dir.Join("rec.old"), error);
    if (error) {
        std::printf("the held folder cannot be renamed here (%s): nothing can be swapped\n", error.message().c_str());
        return;
    }
    if (!TryLink(victim, rec)) {
        std::printf("cannot plant a link here; case skipped\n");
        return;
    }
    CFileHandle file;
    ASSERT_EQ(folder.CreateNewFile("b.avi.tmp", false, &file), FsCreateResult::kCreated);
    file.Reset();
    EXPECT_EQ(folder.Rename("b.avi.tmp", "b.avi"), FsRenameResult::kRenamed);
    // The file must turn up under the folder's new name, because the held folder and not its path
    // decides where it goes.
    EXPECT_TRUE(fs::is_regular_file(dir.Join("rec.old") + kPathSeparator + "b.avi"));
    EXPECT_TRUE(fs::is_empty(victim));
    CFolder sub;
    EXPECT_EQ(folder.OpenOrCreateFolder("stream-1", false, &sub), FsOpenResult::kOpened);
    EXPECT_TRUE(fs::is_directory(dir.Join("rec.old") + kPathSeparator + "stream-1"));
    EXPECT_TRUE(fs::is_empty(victim));
}

TEST(HeldFolder, SubFoldersAreMadeOrOpenedButNeverFollowed) {
    struct Case {
        const char* what;
        std::function<bool(const test::CTempFolder& dir, const std::string& at)> plant;  // false: cannot here
        FsOpenResult result;
    };
    // The first two cases show that making a folder and opening an existing one give the same
    // kOpened. Both links give kLink whether or not their target exists, and a file gets a result
    // of its own.
    const std::vector<Case> cases = {
        {"nothing", [](const test::CTempFolder&, const std::string&) { return true; }, FsOpenResult::kOpened},
        {"a folder of ours", [](const test::CTempFolder&, const std::string& at) { return FsCreateDirectory(at); },
         FsOpenResult::kOpened},
        {"a link to a folder",
         [](const test::CTempFolder& d, const std::string& at) { return TryLink(d.Join("victim"), at); },
         FsOpenResult::kLink},
        {"a dangling link",
         [](const test::CTempFolder& d, const std::string& at) { return TryLink(d.Join("none"), at); },
         FsOpenResult::kLink},
        {"a file",
         [](const test::CTempFolder&, const std::string& at) {
             test::WriteFile(at, "x");
             return true;
         },
         FsOpenResult::kNotPlainFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::CTempFolder dir;
        ASSERT_TRUE(FsCreateDirectory(dir.Join("victim")));
        if (!c.plant(dir, dir.Join("stream-1"))) {
            std::printf("cannot plant %s here; case skipped\n", c.what);
            continue;
        }
        CFolder top;
        ASSERT_TRUE(top.Open(dir.Path()));
        CFolder sub;
        EXPECT_EQ(top.OpenOrCreateFolder("stream-1", false, &sub), c.result);
        // The output folder may be open only on kOpened, so a caller cannot go on with a folder
        // that was refused.
        EXPECT_EQ(sub.IsOpen(), c.result == FsOpenResult::kOpened);
        EXPECT_TRUE(fs::is_empty(dir.Join("victim")));
        EXPECT_FALSE(FsExists(dir.Join("none")));
        if (sub.IsOpen()) {
            CFileHandle file;
            EXPECT_EQ(sub.CreateNewFile("a.avi.tmp", false, &file), FsCreateResult::kCreated);
            EXPECT_TRUE(fs::is_regular_file(dir.Join("stream-1") + kPathSeparator + "a.avi.tmp"));
        }
    }
}

#ifndef _WIN32
// In a folder others may write, a sub-folder that someone else made is not ours to fill: they could empty
// it or swap what is put there. In a folder only we may write, whoever made it, we made it so.
TEST(HeldFolder, AForeignSubFolderIsRefusedWhereOthersMayWriteTheParent) {
    if (!RunsAsSuperUser()) GTEST_SKIP() << "needs root: only root can give a folder to another user";
    const struct {
        const char* what;
        // The first mode has the sticky bit, which keeps others from removing or renaming entries
        // they do not own, yet a foreign sub-folder is refused there too.
        mode_t parentMode;
        FsOpenResult result;
    } cases[] = {
        {"parent anyone may write", 01777, FsOpenResult::kForeignOwner},
        {"parent the group may write", 0775, FsOpenResult::kForeignOwner},
        {"parent only we may write", 0755, FsOpenResult::kOpened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::CTempFolder dir;
        const std::string sub = dir.Join("stream-1");
        ASSERT_TRUE(FsCreateDirectory(sub));
        // Any owner other than root would do, as the test runs as root. The parent's mode is set
        // with chmod below because chmod, unlike a mode given at creation, is not cut down by the
        // umask.
        ASSERT_EQ(chown(sub.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(dir.Path().c_str(), c.parentMode), 0);
        CFolder top;
        ASSERT_TRUE(top.Open(dir.Path()));
        CFolder opened;
        EXPECT_EQ(top.OpenOrCreateFolder("stream-1", false, &opened), c.result);
        EXPECT_EQ(opened.IsOpen(), c.result == FsOpenResult::kOpened);
        CFolder own;
        // Made under the same parent as the refused one, which shows that the owner of the
        // sub-folder matters and not the parent's mode alone.
        EXPECT_EQ(top.OpenOrCreateFolder("stream-2", false, &own), FsOpenResult::kOpened) << "one we make is ours";
    }
}
#endif

}  // namespace
}  // namespace vx
