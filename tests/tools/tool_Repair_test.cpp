// vexmora-record --repair against a scripted repair: which files it asks about, what it shows, its exit code.
#include "tools/repair/RepairCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "test_media.h"
#include "tools/session/RecordSession.h"

using namespace vx::tool;
namespace fs = std::filesystem;

namespace {

// Builds the outcome for one file. The final path is the temporary path minus its last four
// characters, so "file0.avi.tmp" gives "file0.avi", and kNotTemporary gets none. The scripted hook
// and the expected lines both come from here, so their figures agree by construction.
RepairResult Result(RepairStatus status, const std::string& tmpPath) {
    RepairResult r;
    r.status = status;
    r.tmpPath = tmpPath;
    r.finalPath = status == RepairStatus::kNotTemporary ? "" : tmpPath.substr(0, tmpPath.size() - 4);
    r.videoChunks = 97;
    r.audioChunks = 98;
    r.keyFrames = 4;
    r.keptBytes = 123456;
    r.droppedBytes = 789;
    r.message = "note on " + fs::path(tmpPath).filename().string();
    return r;
}

// A folder with files file<i>.avi.tmp whose repair gives statuses[i].
struct CRepairRun {
    std::string folder;
    // Must be filled before Go, which creates one file per entry; entry i belongs to File(i).
    std::vector<RepairStatus> statuses;
    std::set<std::string> open;      // what the look at open files finds
    std::string listError;           // set: the folder's listing fails after what it found
    std::vector<std::string> files;  // files the run asked to repair
    std::ostringstream out, err;

    // Each run needs a name of its own: an existing folder is accepted with whatever it holds, and
    // leftover files would be counted by the next run.
    explicit CRepairRun(const std::string& name) : folder(vx::test::ScratchDir() + "/" + name) {
        fs::create_directories(folder);
    }
    std::string File(std::size_t i) const { return folder + "/file" + std::to_string(i) + ".avi.tmp"; }
    // Creates the scripted files, then runs the repair with all three hooks replaced, so no file
    // is really repaired and no process is looked at. An empty path means the run's own folder.
    // The hooks capture this and are used only during the call.
    int Go(bool json, const std::string& path = {}) {
        for (std::size_t i = 0; i < statuses.size(); ++i) std::ofstream(File(i)) << "x";
        CReporter reporter(out, err, json, false, folder);
        CRepairHooks hooks;
        hooks.m_file = [this](const vx::CFolder& in, const std::string& name) {
            const std::string f = in.Path() + "/" + name;
            files.push_back(f);
            // The path is joined exactly as File joins it, so plain string equality finds the
            // entry. A file without an entry counts as repaired, which lets a test create its own
            // files and leave statuses empty.
            for (std::size_t i = 0; i < statuses.size(); ++i)
                if (f == File(i)) return Result(statuses[i], f);
            return Result(RepairStatus::kRepaired, f);
        };
        hooks.m_open_files = [this] { return open; };
        hooks.m_list = [this](const vx::CFolder& f, std::vector<vx::FsEntry>* entries, std::string* error) {
            // The real listing runs first, so the entries are filled even when a failure is then
            // reported. Only the run's own folder can fail this way; folders below it list
            // normally.
            const bool listed = f.List(entries, error);
            if (f.Path() != folder || listError.empty()) return listed;
            *error = listError;
            return false;
        };
        return RunRepair(path.empty() ? folder : path, reporter, hooks);
    }
};

}  // namespace

TEST(Repair, ExitCodeAndLinesFollowEachFilesOutcome) {
    using S = RepairStatus;
    struct Case {
        std::vector<S> statuses;
        int exit;
        const char* summary;
    };
    // Files left untouched do not affect the exit code, while a single kIoError turns it into
    // kExitFailed even though the other file was repaired. The last summary stops where the
    // folder's path would follow.
    const Case cases[] = {
        {{S::kRepaired, S::kRenamed}, kExitOk, "2 temporary files: 1 repaired, 1 renamed, 0 left untouched, 0 failed"},
        {{S::kComplete, S::kNotTemporary, S::kTargetExists, S::kNotRecognized},
         kExitOk,
         "4 temporary files: 0 repaired, 0 renamed, 4 left untouched, 0 failed"},
        {{S::kRepaired, S::kIoError},
         kExitFailed,
         "2 temporary files: 1 repaired, 0 renamed, 0 left untouched, 1 failed"},
        {{}, kExitOk, "no temporary recording files in "},
    };
    int serial = 0;
    for (const Case& c : cases) {
        // A fresh folder per row, outcomes-1 to outcomes-4, keeps one row's files out of the next
        // row's count.
        CRepairRun run("outcomes-" + std::to_string(++serial));
        run.statuses = c.statuses;
        EXPECT_EQ(run.Go(false), c.exit) << c.summary;
        const std::string out = run.out.str();
        EXPECT_NE(out.find(c.summary), std::string::npos) << out;
        for (std::size_t i = 0; i < c.statuses.size(); ++i) {
            // Status first, the final name relative to the folder, the figures; a file left alone says why.
            const RepairResult r = Result(c.statuses[i], "file" + std::to_string(i) + ".avi.tmp");
            // kNotTemporary has no final path, so its line shows the temporary name instead.
            const std::string name = r.finalPath.empty() ? r.tmpPath : r.finalPath;
            std::string line = RepairStatusText(r.status);
            // The status fills a column of 14: "repaired" gets six spaces after it. Taking the
            // larger size keeps a longer status from being cut.
            line.resize(std::max<std::size_t>(line.size(), 14), ' ');
            line += name + "  video 97, audio 98, key 4; kept 123456 bytes, dropped 789 bytes";
            if (!r.Changed()) line += "  (note on file" + std::to_string(i) + ".avi.tmp)";
            // The newline is part of the match, so a changed file that also printed its note would
            // fail here.
            EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << "\n---\n" << out;
        }
    }
}

TEST(Repair, JsonGivesOneObjectPerFileAndASummary) {
    CRepairRun run("json");
    run.statuses = {RepairStatus::kRepaired, RepairStatus::kTargetExists};
    EXPECT_EQ(run.Go(true), kExitOk);
    const std::string tmp = run.folder + "/file0.avi.tmp";
    // The first and last strings are whole objects with their newline, which pins field names,
    // order and values. The middle one checks only the status. A target that already exists counts
    // as untouched, so the exit code stays 0.
    const std::string expected[] = {
        "{\"event\":\"repair\",\"status\":\"repaired\",\"path\":\"" + tmp + "\",\"final_path\":\"" +
            tmp.substr(0, tmp.size() - 4) +
            "\",\"changed\":true,\"video_chunks\":97,\"audio_chunks\":98,\"key_frames\":4,\"kept_bytes\":123456,"
            "\"dropped_bytes\":789,\"message\":\"note on file0.avi.tmp\"}\n",
        "\"status\":\"" + std::string(RepairStatusText(RepairStatus::kTargetExists)) + "\"",
        "{\"event\":\"repair_summary\",\"path\":\"" + run.folder +
            "\",\"files\":2,\"repaired\":1,\"renamed\":0,\"removed\":0,\"untouched\":1,\"in_use\":0,\"links\":0,"
            "\"failed\":0,\"exit_code\":0}\n",
    };
    for (const std::string& e : expected)
        EXPECT_NE(run.out.str().find(e), std::string::npos) << e << "\n" << run.out.str();
    EXPECT_EQ(run.err.str(), "");
}

// The folders the tool makes: stream folders, input folders (any name an input may have) and their stream
// folders; nothing deeper, and no folder whose name no input may have.
TEST(Repair, FolderWithItsInputAndStreamFoldersOrAFileOnItsOwn) {
    CRepairRun run("walk");
    for (const char* sub : {"stream-2", "stream-1", "cam1", "cam1/stream-1", "cam1/stream-1/stream-2", "cam1/deeper",
                            "cam2", ".hidden", "not a name"})
        fs::create_directories(run.folder + "/" + sub);
    for (const char* file : {"stream-3", "a.avi.tmp", "b.avi", "c.tmp", "stream-1/d.avi.tmp", "stream-2/e.avi.tmp",
                             "cam1/f.avi.tmp", "cam1/stream-1/g.avi.tmp", "cam1/stream-1/stream-2/h.avi.tmp",
                             "cam1/deeper/i.avi.tmp", "cam2/j.avi.tmp", ".hidden/k.avi.tmp", "not a name/l.avi.tmp"})
        std::ofstream(run.folder + "/" + file) << "x";
    fs::create_directories(run.folder + "/m.avi.tmp");  // a folder, not a file
    EXPECT_EQ(run.Go(false), kExitOk);
    const std::vector<std::string> expected{
        run.folder + "/a.avi.tmp",      run.folder + "/cam1/f.avi.tmp",     run.folder + "/cam1/stream-1/g.avi.tmp",
        run.folder + "/cam2/j.avi.tmp", run.folder + "/stream-1/d.avi.tmp", run.folder + "/stream-2/e.avi.tmp"};
    EXPECT_EQ(run.files, expected);

    // A file named on its own is handed over whatever its name: the repair says what it is.
    CRepairRun single("single");
    const std::string file = single.folder + "/x.avi";
    { std::ofstream(file) << "x"; }
    EXPECT_EQ(single.Go(false, file), kExitOk);
    EXPECT_EQ(single.files, std::vector<std::string>{file});
}

// Links planted as a temporary file or as a stream folder are reported and never followed: nothing they
// point to is repaired.
TEST(Repair, LinksAreReportedAndNeverFollowed) {
    CRepairRun run("links");
    const std::string elsewhere = vx::test::ScratchDir() + "/links-elsewhere";
    fs::create_directories(elsewhere + "/stream-9");
    for (const char* file : {"/x.avi.tmp", "/stream-9/y.avi.tmp"}) std::ofstream(elsewhere + file) << "x";
    fs::create_symlink(elsewhere + "/x.avi.tmp", run.folder + "/a.avi.tmp");
    fs::create_symlink(elsewhere + "/stream-9", run.folder + "/stream-1");
    fs::create_directories(run.folder + "/stream-2");
    fs::create_symlink(elsewhere + "/x.avi.tmp", run.folder + "/stream-2/b.avi.tmp");
    fs::create_symlink(elsewhere, run.folder + "/cam1");                  // an input folder
    fs::create_symlink(elsewhere + "/x.avi.tmp", run.folder + "/notes");  // a link to a file: none of ours
    EXPECT_EQ(run.Go(false), kExitOk);
    EXPECT_TRUE(run.files.empty());
    const std::string out = run.out.str();
    for (const char* line : {"link          a.avi.tmp  ", "link          stream-1  ",
                             "link          stream-2/b.avi.tmp  ", "link          cam1  "})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("notes"), std::string::npos) << out;
    EXPECT_NE(out.find("symbolic link: never followed; skipped"), std::string::npos) << out;
    EXPECT_NE(out.find("4 temporary files: 0 repaired, 0 renamed, 4 left untouched (4 links), 0 failed"),
              std::string::npos)
        << out;
}

// Names come from a folder others may write: shown on a terminal, their control characters could clear
// the screen, move the cursor or pose as lines of their own.
TEST(Repair, ControlCharactersInNamesAreShownEscaped) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"plain name.avi", "plain name.avi"},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {"line\r\nPROBLEM: none", "line\\x0d\\x0aPROBLEM: none"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b"
         "31m",
         "c1 \\u009b31m"},                                                     // CSI as UTF-8
        {"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5", "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5"},  // text of other scripts stays
    };
    for (const auto& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << c.shown;

    CRepairRun run("control");
    std::ofstream(run.folder + "/evil\x1b[2J\rname.avi.tmp") << "x";
    EXPECT_EQ(run.Go(false), kExitOk);
    const std::string out = run.out.str();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos) << out;
    EXPECT_NE(out.find("evil\\x1b[2J\\x0dname.avi  "), std::string::npos) << out;
}

TEST(Repair, AFileARunningProcessHoldsOpenIsLeftAlone) {
    CRepairRun run("in-use");
    run.statuses = {RepairStatus::kRepaired, RepairStatus::kRepaired};
    // The set holds canonical paths. The file does not exist until Go creates it, so
    // weakly_canonical is needed here; canonical would throw.
    run.open = {fs::weakly_canonical(run.File(1)).string()};
    EXPECT_EQ(run.Go(false), kExitOk);
    EXPECT_EQ(run.files, std::vector<std::string>{run.File(0)});
    const std::string out = run.out.str();
    // The figures are zero because the repair was never asked about this file; its scripted result
    // would have shown 97 video chunks.
    EXPECT_NE(out.find("in use        file1.avi  video 0, audio 0, key 0; kept 0 bytes, dropped 0 bytes  "
                       "(a running process has it open (a recording in progress?); left untouched)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("2 temporary files: 1 repaired, 0 renamed, 1 left untouched (1 in use), 0 failed"),
              std::string::npos)
        << out;
}

TEST(Repair, OpenFilesOfProcessesSeesThisProcesssFiles) {
    const std::string path = vx::test::ScratchDir() + "/held-open.avi.tmp";
    // The lambda's scope sets how long the file is held: the stream closes on return, so the same
    // path must be found inside and be gone from the set afterwards.
    const std::string canonical = [&] {
        std::ofstream held(path);
        held << "x" << std::flush;
        const std::string c = fs::canonical(path).string();
        EXPECT_EQ(OpenFilesOfProcesses().count(c), 1u) << c;
        return c;
    }();
    EXPECT_EQ(OpenFilesOfProcesses().count(canonical), 0u) << canonical;
}

TEST(Repair, UnreadablePathOrFolderExitsOne) {
    CRepairRun missing("missing");
    EXPECT_EQ(missing.Go(false, missing.folder + "/nothing-here"), kExitFailed);
    EXPECT_NE(missing.err.str().find("cannot read " + missing.folder + "/nothing-here"), std::string::npos)
        << missing.err.str();
    EXPECT_TRUE(missing.files.empty());

    // A listing that breaks off still has its entries repaired and reported, but the run exits as
    // failed because files may have been missed.
    CRepairRun unlisted("unlisted");
    unlisted.statuses = {RepairStatus::kRepaired};  // what could be listed before the listing failed
    unlisted.listError = "Input/output error";
    EXPECT_EQ(unlisted.Go(false), kExitFailed);
    EXPECT_NE(unlisted.err.str().find("cannot list " + unlisted.folder + ": Input/output error"), std::string::npos)
        << unlisted.err.str();
    EXPECT_NE(unlisted.out.str().find("repaired      file0.avi"), std::string::npos) << unlisted.out.str();
}
