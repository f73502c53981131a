// vexmora-record --repair against a scripted repair: which files it asks about, what it shows, its exit code.
#include "tools/RepairCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_media.h"
#include "tools/RecordSession.h"

using namespace vxtool;
namespace fs = std::filesystem;

namespace {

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

struct CRepairRun {
    std::string folder;
    std::vector<RepairStatus> statuses;  // what the repair of the folder's files gives
    std::string listError;               // set: the folder's listing fails
    std::vector<std::string> folders;    // folders the run asked about
    std::vector<std::string> files;      // single files it asked about
    std::ostringstream out, err;

    explicit CRepairRun(const std::string& name) : folder(vxtest::ScratchDir() + "/" + name) {
        fs::create_directories(folder);
    }
    int Go(bool json, const std::string& path = {}) {
        CReporter reporter(out, err, json, false, folder);
        CRepairHooks hooks;
        hooks.m_folder = [this](const std::string& f, std::string* error) {
            folders.push_back(f);
            *error = f == folder ? listError : std::string();
            std::vector<RepairResult> results;
            if (f != folder) return results;
            for (std::size_t i = 0; i < statuses.size(); ++i)
                results.push_back(Result(statuses[i], f + "/file" + std::to_string(i) + ".avi.tmp"));
            return results;
        };
        hooks.m_file = [this](const std::string& f) {
            files.push_back(f);
            return Result(RepairStatus::kRepaired, f);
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
        CRepairRun run("outcomes-" + std::to_string(++serial));
        run.statuses = c.statuses;
        EXPECT_EQ(run.Go(false), c.exit) << c.summary;
        const std::string out = run.out.str();
        EXPECT_NE(out.find(c.summary), std::string::npos) << out;
        for (std::size_t i = 0; i < c.statuses.size(); ++i) {
            // Status first, the final name relative to the folder, the figures; a file left alone says why.
            const RepairResult r = Result(c.statuses[i], "file" + std::to_string(i) + ".avi.tmp");
            const std::string name = r.finalPath.empty() ? r.tmpPath : r.finalPath;
            std::string line = RepairStatusText(r.status);
            line.resize(std::max<std::size_t>(line.size(), 14), ' ');
            line += name + "  video 97, audio 98, key 4; kept 123456 bytes, dropped 789 bytes";
            if (!r.Changed()) line += "  (note on file" + std::to_string(i) + ".avi.tmp)";
            EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << "\n---\n" << out;
        }
    }
}

TEST(Repair, JsonGivesOneObjectPerFileAndASummary) {
    CRepairRun run("json");
    run.statuses = {RepairStatus::kRepaired, RepairStatus::kTargetExists};
    EXPECT_EQ(run.Go(true), kExitOk);
    const std::string tmp = run.folder + "/file0.avi.tmp";
    const std::string expected[] = {
        "{\"event\":\"repair\",\"status\":\"repaired\",\"path\":\"" + tmp + "\",\"final_path\":\"" +
            tmp.substr(0, tmp.size() - 4) +
            "\",\"changed\":true,\"video_chunks\":97,\"audio_chunks\":98,\"key_frames\":4,\"kept_bytes\":123456,"
            "\"dropped_bytes\":789,\"message\":\"note on file0.avi.tmp\"}\n",
        "\"status\":\"" + std::string(RepairStatusText(RepairStatus::kTargetExists)) + "\"",
        "{\"event\":\"repair_summary\",\"path\":\"" + run.folder +
            "\",\"files\":2,\"repaired\":1,\"renamed\":0,\"untouched\":1,\"failed\":0,\"exit_code\":0}\n",
    };
    for (const std::string& e : expected)
        EXPECT_NE(run.out.str().find(e), std::string::npos) << e << "\n" << run.out.str();
    EXPECT_EQ(run.err.str(), "");
}

TEST(Repair, FolderWithItsStreamFoldersOrAFileOnItsOwn) {
    CRepairRun run("walk");
    for (const char* sub : {"stream-2", "stream-1", "stream-x", "stream-", "other"})
        fs::create_directories(run.folder + "/" + sub);
    { std::ofstream(run.folder + "/stream-3") << "a file, not a folder"; }
    EXPECT_EQ(run.Go(false), kExitOk);
    const std::vector<std::string> expected{run.folder, run.folder + "/stream-1", run.folder + "/stream-2"};
    EXPECT_EQ(run.folders, expected);
    EXPECT_TRUE(run.files.empty());

    CRepairRun single("single");
    const std::string file = single.folder + "/x.avi.tmp";
    { std::ofstream(file) << "x"; }
    EXPECT_EQ(single.Go(false, file), kExitOk);
    EXPECT_EQ(single.files, std::vector<std::string>{file});
    EXPECT_TRUE(single.folders.empty());
}

TEST(Repair, UnreadablePathOrFolderExitsOne) {
    CRepairRun missing("missing");
    EXPECT_EQ(missing.Go(false, missing.folder + "/nothing-here"), kExitFailed);
    EXPECT_NE(missing.err.str().find("cannot read " + missing.folder + "/nothing-here"), std::string::npos)
        << missing.err.str();
    EXPECT_TRUE(missing.folders.empty() && missing.files.empty());

    CRepairRun unlisted("unlisted");
    unlisted.statuses = {RepairStatus::kRepaired};  // what could be listed before the listing failed
    unlisted.listError = "Input/output error";
    EXPECT_EQ(unlisted.Go(false), kExitFailed);
    EXPECT_NE(unlisted.err.str().find("cannot list " + unlisted.folder + ": Input/output error"), std::string::npos)
        << unlisted.err.str();
    EXPECT_NE(unlisted.out.str().find("repaired      file0.avi"), std::string::npos) << unlisted.out.str();
}
