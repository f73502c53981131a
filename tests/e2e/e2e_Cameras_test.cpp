// Live cameras over RTSP on the loopback interface (GStreamer's RTSP server): a normal recording, a
// server that freezes and comes back, one that is killed and started again, and listeners that never
// answer. The tests act on the tool's JSON events, never on fixed waits.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "test_e2e.h"
#include "test_servers.h"

using namespace vx::test;

namespace {

std::string CameraUrl(const CServerProcess& server) { return "rtsp://127.0.0.1:" + server.Port() + "/cam"; }

// Every file of the summary is readable, holds camera video and audio and lacks no frame that was
// pushed; no two files hold the same bytes. decode: every picture decodes too, which holds only while the
// server was not killed in the middle of sending one.
void ExpectSoundFiles(const CJson& summary, bool decode = true) {
    std::set<std::string> contents;
    for (const CJson& f : summary["files"].m_array) {
        EXPECT_TRUE(f["readable"].m_bool) << f["path"].m_string << ": " << f["problem"].m_string;
        EXPECT_EQ(f["video_codec"].m_string, "h264");
        EXPECT_EQ(f["audio_codec"].m_string, "pcm_mulaw");
        EXPECT_EQ(f["missing_video_frames"].m_number, 0) << f["path"].m_string;
        EXPECT_EQ(f["missing_audio_frames"].m_number, 0) << f["path"].m_string;
        if (decode) {
            EXPECT_EQ(DecodeErrors(f["path"].m_string), "") << f["path"].m_string;
        }
        EXPECT_TRUE(contents.insert(FileBytes(f["path"].m_string)).second) << "a copy: " << f["path"].m_string;
    }
}

const CJson& OnlyInput(const CJson& summary) {
    EXPECT_EQ(summary["inputs"].m_array.size(), 1u);
    static const CJson none;
    return summary["inputs"].m_array.empty() ? none : summary["inputs"].m_array[0];
}

}  // namespace

TEST(Cameras, RtspCameraIsRecordedOverTcpIntoCompleteFiles) {
    CServerProcess server(RtspServerCommand());
    ASSERT_TRUE(server.Started());
    const std::string out = NewFolder("camera");
    const CRun run = RunTool("--input " + Quote(CameraUrl(server)) + " --out " + Quote(out) +
                             " --pre 1 --duration 3 --max-file 2 --json");
    ASSERT_EQ(run.m_exit, 0) << run.m_err << run.m_out;
    const auto lines = JsonLines(run.m_out);
    ASSERT_FALSE(lines.empty());
    const CJson& summary = lines.back();
    EXPECT_TRUE(summary["problems"].m_array.empty());
    ASSERT_EQ(summary["files"].m_array.size(), 2u);
    ExpectSoundFiles(summary);
    EXPECT_EQ(OnlyInput(summary)["state"].m_string, "complete");
    EXPECT_TRUE(EventsOf(lines, "source_stalled").empty());
}

// A frozen server keeps the connection but sends nothing: the open file is closed at once, and when
// frames come again a new recording begins, so that no file is made of the frames from before the stall.
TEST(Cameras, StalledCameraClosesItsFilesAndResumesInANewRecording) {
    CServerProcess server(RtspServerCommand());
    ASSERT_TRUE(server.Started());
    const std::string out = NewFolder("stall");
    CToolProcess tool("--input " + Quote(CameraUrl(server)) + " --out " + Quote(out) +
                          " --pre 1 --duration 8 --max-file 3 --timeout 10 --json",
                      out + ".err");
    ASSERT_TRUE(tool.Started());
    std::vector<CJson> seen;
    ASSERT_TRUE(WaitForEvent(tool, "ProcessBegin", &seen));
    ASSERT_TRUE(server.Signal("STOP"));
    ASSERT_TRUE(WaitForEvent(tool, "source_stalled", &seen));
    const std::size_t atStall = seen.size();
    // The file open at the stall is ended without waiting for the source.
    ASSERT_TRUE(WaitForEvent(tool, "ProcessEnd", &seen));
    ASSERT_TRUE(server.Signal("CONT"));
    ASSERT_TRUE(WaitForEvent(tool, "source_resumed", &seen));
    ASSERT_TRUE(WaitForEvent(tool, "summary", &seen));
    const int status = tool.Wait();
    EXPECT_EQ((status >> 8) & 0xFF, 4) << FileBytes(out + ".err");
    for (std::size_t i = atStall; i < seen.size() && seen[i]["event"].m_string != "source_resumed"; ++i)
        EXPECT_NE(seen[i]["event"].m_string, "ProcessBegin") << "a file began while the source was silent";
    const CJson& summary = seen.back();
    const CJson& input = OnlyInput(summary);
    EXPECT_EQ(input["stalls"].m_number, 1);
    EXPECT_EQ(input["recordings"].m_number, 2);
    EXPECT_EQ(input["losses"].m_number, 0);
    // The stall; and, when the recorder began a file just as the frames stopped, a note that the file holds
    // only frames from before (it depends on when the server was stopped, to the tens of milliseconds).
    int stalls = 0;
    for (const CJson& p : input["problems"].m_array) {
        const std::string& text = p.m_string;
        stalls += text.find("stalled at") != std::string::npos;
        EXPECT_TRUE(text.find("stalled at") != std::string::npos || text.find("was silent when") != std::string::npos)
            << text;
    }
    EXPECT_EQ(stalls, 1);
    ExpectSoundFiles(summary);
    EXPECT_GE(summary["files"].m_array.size(), 3u);  // one or more before the stall, two after
    for (const std::string& name : FilesIn(out)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// A killed server is lost at once; the tool tries again with a growing wait and records on once the
// server is back on its port. With --reconnect 0 the input ends instead. The recording's time leaves
// room for the restart, a retry wait, the reopen and the pre-record time buffered anew, all of which
// take seconds more on a loaded machine; the run without reconnecting ends at the loss anyway.
TEST(Cameras, LostCameraIsReconnectedOrEndsItsInput) {
    for (const bool reconnect : {true, false}) {
        auto server = std::make_unique<CServerProcess>(RtspServerCommand());
        ASSERT_TRUE(server->Started());
        const std::string port = server->Port();
        const std::string out = NewFolder(reconnect ? "reconnect" : "no-reconnect");
        CToolProcess tool("--input " + Quote(CameraUrl(*server)) + " --out " + Quote(out) +
                              " --pre 1 --duration 12 --max-file 2 --timeout 3 --json" +
                              (reconnect ? "" : " --reconnect 0"),
                          out + ".err");
        ASSERT_TRUE(tool.Started());
        std::vector<CJson> seen;
        ASSERT_TRUE(WaitForEvent(tool, "ProcessBegin", &seen));
        server.reset();
        ASSERT_TRUE(WaitForEvent(tool, "source_lost", &seen));
        if (reconnect) {
            ASSERT_TRUE(WaitForEvent(tool, "reconnect_failed", &seen));  // nothing listens on the port yet
            server = std::make_unique<CServerProcess>(RtspServerCommand(port));
            ASSERT_TRUE(server->Started());
            ASSERT_TRUE(WaitForEvent(tool, "source_reconnected", &seen));
            ASSERT_TRUE(WaitForEvent(tool, "ProcessBegin", &seen));
        }
        ASSERT_TRUE(WaitForEvent(tool, "summary", &seen));
        const int status = tool.Wait();
        EXPECT_EQ((status >> 8) & 0xFF, 4) << FileBytes(out + ".err");
        const CJson& summary = seen.back();
        const CJson& input = OnlyInput(summary);
        EXPECT_EQ(input["state"].m_string, "lost");
        EXPECT_EQ(input["losses"].m_number, 1);
        EXPECT_EQ(input["reconnects"].m_number, reconnect ? 1 : 0);
        EXPECT_EQ(input["recordings"].m_number, reconnect ? 2 : 1);
        EXPECT_EQ(input["stalls"].m_number, 0);  // lost, not stalled as well
        EXPECT_FALSE(summary["files"].m_array.empty());
        ExpectSoundFiles(summary, false);
    }
}

// A listener that takes the connection and never answers: the open gives up at the timeout, for each
// protocol, and the input's failure is the run's when it is the only input.
TEST(Cameras, ListenerThatNeverAnswersFailsAtTheTimeout) {
    CServerProcess listener(SilentListenerCommand());
    ASSERT_TRUE(listener.Started());
    for (const std::string& url : {"rtsp://127.0.0.1:" + listener.Port() + "/cam", "tcp://127.0.0.1:" + listener.Port(),
                                   "http://127.0.0.1:" + listener.Port() + "/"}) {
        const CRun run = RunTool("--input " + Quote(url) + " --out " + Quote(NewFolder("silent")) + " --timeout 1");
        EXPECT_EQ(run.m_exit, 1) << url << run.m_err;
        EXPECT_NE(run.m_err.find("no answer in 1 s"), std::string::npos) << url << ": " << run.m_err;
    }
}

// Several inputs in one process, one of which never answers: the others record their whole time, each
// into a folder of its name, and the failed one is the run's problem.
TEST(Cameras, SeveralInputsRecordOnWhenOneFails) {
    CServerProcess camera(RtspServerCommand());
    CServerProcess listener(SilentListenerCommand());
    ASSERT_TRUE(camera.Started());
    ASSERT_TRUE(listener.Started());
    const std::string clip = MakeShortClip("several.mkv");
    ASSERT_NE(clip, "");
    const std::string out = NewFolder("several");
    const std::string list = out + ".inputs";
    Shell("printf '%s\\n' " + Quote("# test inputs") + " " + Quote(CameraUrl(camera) + " door") + " " +
          Quote("rtsp://127.0.0.1:" + listener.Port() + "/cam dead") + " > " + Quote(list));
    const CRun run = RunTool("--inputs " + Quote(list) + " --input " + Quote(clip) + " --loop --out " + Quote(out) +
                             " --pre 1 --duration 3 --max-file 2 --timeout 2 --json");
    EXPECT_EQ(run.m_exit, 4) << run.m_err;
    const auto lines = JsonLines(run.m_out);
    ASSERT_FALSE(lines.empty());
    const CJson& summary = lines.back();
    std::map<std::string, std::string> states;
    for (const CJson& in : summary["inputs"].m_array) states[in["name"].m_string] = in["state"].m_string;
    EXPECT_EQ(states,
              (std::map<std::string, std::string>{{"door", "complete"}, {"dead", "failed"}, {"input-1", "complete"}}));
    ASSERT_EQ(summary["problems"].m_array.size(), 1u);
    EXPECT_NE(summary["problems"].m_array[0].m_string.find("no answer in 2 s"), std::string::npos);
    std::map<std::string, int> perFolder;
    for (const CJson& f : summary["files"].m_array) {
        EXPECT_TRUE(f["readable"].m_bool) << f["path"].m_string;
        EXPECT_EQ(f["missing_video_frames"].m_number, 0) << f["path"].m_string;
        const std::string rel = f["path"].m_string.substr(out.size() + 1);
        ++perFolder[rel.substr(0, rel.find('/'))];
    }
    EXPECT_EQ(perFolder, (std::map<std::string, int>{{"door", 2}, {"input-1", 2}}));
    EXPECT_TRUE(FilesIn(out + "/dead").empty());
}
