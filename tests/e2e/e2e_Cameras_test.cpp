// Live cameras over RTSP on the loopback interface (GStreamer's RTSP server): a normal recording, a
// server that freezes and comes back, one that is killed and started again, and listeners that never
// answer. The tests act on the tool's JSON events, never on fixed waits.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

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

// The codecs and logins of cameras, each through the tool's own RTSP client: what the files hold.
struct CCodecCase {
    const char* m_name;
    std::string m_server;  // rtsp_server.py's options
    std::string m_login;   // USER:PASSWORD in the URL
    const char* m_video;   // the files' codecs
    const char* m_audio;
};

const CCodecCase kCodecCases[] = {
    {"H265WithAac", "--codec h265 --audio aac", "", "hevc", "aac"},
    {"H264WithALaw", "--audio pcma", "", "h264", "pcm_mulaw"},
    {"DigestLogin", "--login admin:S3cretPw --digest", "admin:S3cretPw@", "h264", "pcm_mulaw"},
};

void PrintTo(const CCodecCase& c, std::ostream* os) { *os << c.m_name; }

class CameraCodecs : public ::testing::TestWithParam<CCodecCase> {};

TEST_P(CameraCodecs, AreRecordedIntoCompleteFiles) {
    const CCodecCase& c = GetParam();
    CServerProcess server(RtspServerCommand("0", c.m_server));
    ASSERT_TRUE(server.Started());
    const std::string out = NewFolder(c.m_name);
    const std::string url = "rtsp://" + c.m_login + "127.0.0.1:" + server.Port() + "/cam";
    const CRun run = RunTool("--input " + Quote(url) + " --out " + Quote(out) +
                             " --pre 1 --duration 2 --max-file 2 --rtsp-client builtin --json");
    ASSERT_EQ(run.m_exit, 0) << run.m_err << run.m_out;
    const auto lines = JsonLines(run.m_out);
    ASSERT_FALSE(lines.empty());
    const CJson& summary = lines.back();
    ASSERT_FALSE(summary["files"].m_array.empty());
    for (const CJson& f : summary["files"].m_array) {
        EXPECT_TRUE(f["readable"].m_bool) << f["path"].m_string << ": " << f["problem"].m_string;
        EXPECT_EQ(f["video_codec"].m_string, c.m_video);
        EXPECT_EQ(f["audio_codec"].m_string, c.m_audio);
        EXPECT_GT(f["audio_frames"].m_number, 0);
        EXPECT_EQ(f["missing_video_frames"].m_number, 0);
        EXPECT_EQ(f["missing_audio_frames"].m_number, 0);
        EXPECT_EQ(DecodeErrors(f["path"].m_string), "") << f["path"].m_string;
    }
    EXPECT_EQ(OnlyInput(summary)["state"].m_string, "complete");
    EXPECT_EQ((run.m_out + run.m_err).find("S3cretPw"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cameras, CameraCodecs, ::testing::ValuesIn(kCodecCases),
                         [](const ::testing::TestParamInfo<CCodecCase>& info) { return info.param.m_name; });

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
        const CRun run =
            RunTool("--input " + Quote(url) + " --out " + Quote(NewFolder("silent")) + " --timeout 1 --reconnect 0");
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

// Cameras that misbehave as real ones do, one row each: what the tool must tell (an event), how the run
// ends (exit code, the input's state) and what its files must be. Every row's files are readable, none
// was left under its temporary name, and each holds pictures of one size only, the one its header says.
namespace {

// The picture size the AVI header of a file says (its video format chunk), "WxH"; "" when not found.
std::string HeaderSize(const std::string& path) {
    const std::string bytes = FileBytes(path);
    const auto vids = bytes.find("vids");
    const auto strf = vids == std::string::npos ? std::string::npos : bytes.find("strf", vids);
    if (strf == std::string::npos || strf + 20 > bytes.size()) return {};
    auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return std::to_string(le32(strf + 12)) + "x" + std::to_string(le32(strf + 16));
}

// The sizes of the pictures a file holds, as a decoder sees them.
std::set<std::string> PictureSizes(const std::string& path) {
    const CRun r = Shell(Quote(VX_FFPROBE) +
                         " -v error -select_streams v -show_entries frame=width,height -of csv=p=0 " + Quote(path));
    std::set<std::string> sizes;
    std::istringstream lines(r.m_out);
    for (std::string line; std::getline(lines, line);) {
        // width,height[,side data ...]
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        const auto end = line.find(',', comma + 1);
        sizes.insert(line.substr(0, comma) + "x" + line.substr(comma + 1, end - comma - 1));
    }
    return sizes;
}

// What a row's run needs beyond the tool: its servers, a namespace, a clip.
struct CCameraWorld {
    std::vector<std::unique_ptr<CServerProcess>> m_servers;
    std::unique_ptr<CLossyNetwork> m_network;
    std::string m_port;  // of the first server
    std::string m_skip;  // why the row cannot run here

    CServerProcess& Start(const std::string& command) {
        m_servers.push_back(std::make_unique<CServerProcess>(command));
        if (m_port.empty()) m_port = m_servers.back()->Port();
        return *m_servers.back();
    }
    CServerProcess& Server() { return *m_servers.front(); }
};

struct CCameraCase {
    const char* m_name;
    // Starts what the row needs; returns the input URL.
    std::function<std::string(CCameraWorld&)> m_setup;
    std::string m_args;
    // Acts on the tool's events while it records (seen: the events so far).
    std::function<void(CCameraWorld&, CToolProcess&, std::vector<CJson>&)> m_during;
    std::string m_event;                 // must be among the events
    std::string m_text;                  // in that event's message
    int m_exit;                          // the tool's exit code
    std::string m_state;                 // of the input in the summary ("" when there is no summary)
    std::size_t m_files;                 // at least this many
    std::set<std::string> m_sizes = {};  // every one of these picture sizes among the files
    std::string m_secret = {};           // never in any output
};

std::string HttpClip() {
    static const std::string clip =
        MakeMedia("http.mkv",
                  "-f lavfi -i testsrc2=size=176x144:rate=25:duration=4 -f lavfi -i sine=sample_rate=8000:duration=4 "
                  "-pix_fmt yuv420p -g 25 -c:v libx264 -bf 0 -c:a aac");
    return clip;
}

std::string LocalCamera(CCameraWorld& w, const std::string& options = "") {
    w.Start(RtspServerCommand("0", options));
    return "rtsp://127.0.0.1:" + w.m_port + "/cam";
}

// Every string a JSON value holds, keys and values.
std::string AllText(const CJson& v) {
    std::string text = v.m_string;
    for (const CJson& e : v.m_array) text += "\n" + AllText(e);
    for (const auto& [key, e] : v.m_object) text += "\n" + key + "\n" + AllText(e);
    return text;
}

void Await(CToolProcess& tool, std::vector<CJson>& seen, const std::string& event) {
    ASSERT_TRUE(WaitForEvent(tool, event, &seen)) << "no " << event;
}

void Signal(CServerProcess& server, const std::string& name) { ASSERT_TRUE(server.Signal(name)) << name; }

const CCameraCase kCameraCases[] = {
    {"RestartedAtAnotherSize",
     [](CCameraWorld& w) { return LocalCamera(w, "--size 320x240"); },
     "--pre 1 --duration 14 --max-file 3 --timeout 3",
     [](CCameraWorld& w, CToolProcess& tool, std::vector<CJson>& seen) {
         Await(tool, seen, "ProcessBegin");
         const std::string port = w.m_port;
         w.Server().End();
         Await(tool, seen, "source_lost");
         w.Start(RtspServerCommand(port, "--size 176x144"));
         Await(tool, seen, "media_changed");
     },
     "media_changed",
     "320x240",
     4,
     "lost",
     2,
     {"320x240", "176x144"}},
    {"SizeChangeOnOneSession",
     [](CCameraWorld& w) { return LocalCamera(w, "--size 320x240 --switch-size 176x144@5"); },
     "--pre 1 --duration 10 --max-file 3",
     nullptr,
     "media_changed",
     "176x144",
     0,
     "complete",
     3,
     {"320x240", "176x144"}},
    {"UpLaterThanTheTool",
     [](CCameraWorld& w) {
         w.m_port = FreePort();
         return "rtsp://127.0.0.1:" + w.m_port + "/cam";
     },
     "--pre 1 --duration 8 --max-file 3 --timeout 2",
     [](CCameraWorld& w, CToolProcess& tool, std::vector<CJson>& seen) {
         // Refused at first and retried with a growing wait (0.5, 1, 2, 4 s); the camera comes up about 4 s
         // after the tool, and is found by the attempt after.
         do {
             Await(tool, seen, "reconnect_failed");
         } while (seen.back()["time"].m_number < 3.0);
         w.Start(RtspServerCommand(w.m_port));
         Await(tool, seen, "ProcessBegin");
     },
     "reconnect_failed", "attempt 1", 4, "opened late", 1},
    {"HttpCameraStalls",
     [](CCameraWorld& w) {
         w.Start(HttpServerCommand(HttpClip()));
         return "http://127.0.0.1:" + w.m_port + "/";
     },
     "--pre 1 --duration 10 --max-file 3 --timeout 10",
     [](CCameraWorld& w, CToolProcess& tool, std::vector<CJson>& seen) {
         Await(tool, seen, "ProcessBegin");
         Signal(w.Server(), "STOP");
         Await(tool, seen, "source_stalled");
         Signal(w.Server(), "CONT");
         Await(tool, seen, "source_resumed");
     },
     "source_resumed", "frames again", 4, "stalled", 2},
    {"HttpCameraKilled",
     [](CCameraWorld& w) {
         w.Start(HttpServerCommand(HttpClip()));
         return "http://127.0.0.1:" + w.m_port + "/";
     },
     "--pre 1 --duration 10 --max-file 3 --timeout 3 --reconnect 2",
     [](CCameraWorld& w, CToolProcess& tool, std::vector<CJson>& seen) {
         Await(tool, seen, "ProcessBegin");
         w.Server().End();
         Await(tool, seen, "source_lost");
     },
     "input_ended", "given up after 2 attempts", 4, "lost", 1},
    {"RtspServerThatSendsNothing", [](CCameraWorld& w) { return LocalCamera(w, "--silent"); },
     "--pre 1 --duration 3 --max-file 2 --timeout 2 --reconnect 0", nullptr, "error", "no video in 2 s", 1, "", 0},
    {"MediaStopsOnAnOpenSession", [](CCameraWorld& w) { return LocalCamera(w); },
     "--pre 1 --duration 20 --max-file 3 --timeout 4 --reconnect 0",
     [](CCameraWorld& w, CToolProcess& tool, std::vector<CJson>& seen) {
         Await(tool, seen, "ProcessBegin");
         Signal(w.Server(), "USR1");
         Await(tool, seen, "source_stalled");
         const double stalled = seen.back()["time"].m_number;
         Await(tool, seen, "source_lost");
         // Lost when the source was silent for --timeout: 2 s after the stall was told, give or take.
         EXPECT_NEAR(seen.back()["time"].m_number - stalled, 2.0, 1.5) << seen.back()["message"].m_string;
     },
     "source_lost", "nothing for 4 s", 4, "lost", 1},
    {"MediaPausesOnAnOpenSession", [](CCameraWorld& w) { return LocalCamera(w); },
     "--pre 1 --duration 9 --max-file 3 --timeout 10",
     [](CCameraWorld& w, CToolProcess& tool, std::vector<CJson>& seen) {
         Await(tool, seen, "ProcessBegin");
         Signal(w.Server(), "USR1");
         Await(tool, seen, "source_stalled");
         // Told at 2 s; the media stays away longer than the 3 s a time-stamp jump must exceed.
         std::this_thread::sleep_for(std::chrono::milliseconds(1500));
         Signal(w.Server(), "USR2");
         Await(tool, seen, "source_resumed");
     },
     "source_resumed", "frames again", 4, "stalled", 2},
    {"UdpWithLoss",
     [](CCameraWorld& w) {
         w.m_network = std::make_unique<CLossyNetwork>(5);
         if (!w.m_network->Ready()) {
             w.m_skip = w.m_network->Why();
             return std::string();
         }
         const std::string address = w.m_network->InsideAddress();
         w.Start(
             w.m_network->Inside(RtspServerCommand("0", "--address " + address + " --size 320x240 --bitrate 600000")));
         return "rtsp://" + address + ":" + w.m_port + "/cam";
     },
     "--pre 1 --duration 4 --max-file 2 --rtsp-transport udp", nullptr, "packets_lost", "RTP packets", 4, "lossy", 1},
    {"CredentialsInTheUrl",
     [](CCameraWorld& w) {
         LocalCamera(w, "--login admin:S3cretPw");
         return "rtsp://admin:S3cretPw@127.0.0.1:" + w.m_port + "/cam?token=T0kenV4lue";
     },
     "--pre 1 --duration 3 --max-file 2",
     nullptr,
     "info",
     "admin:***@",
     0,
     "complete",
     2,
     {},
     "S3cretPw|T0kenV4lue"},
};

void PrintTo(const CCameraCase& c, std::ostream* os) { *os << c.m_name; }

class CamerasCase : public ::testing::TestWithParam<CCameraCase> {};

}  // namespace

TEST_P(CamerasCase, TellsWhatHappenedAndKeepsItsFilesTrue) {
    const CCameraCase& c = GetParam();
    CCameraWorld world;
    const std::string url = c.m_setup(world);
    if (!world.m_skip.empty()) GTEST_SKIP() << world.m_skip;
    for (const auto& server : world.m_servers) ASSERT_TRUE(server->Started()) << c.m_name;
    const std::string out = NewFolder(c.m_name);
    std::vector<CJson> seen;
    int status = 0;
    {
        CToolProcess tool("--input " + Quote(url) + " --out " + Quote(out) + " " + c.m_args + " --json", out + ".err");
        ASSERT_TRUE(tool.Started());
        if (c.m_during) c.m_during(world, tool, seen);
        if (HasFatalFailure()) return;
        WaitForEvent(tool, "summary", &seen);
        for (std::string line; tool.ReadLine(&line);) {
            CJson v;
            if (ParseJson(line, &v)) seen.push_back(v);
        }
        status = tool.Wait();
    }
    const std::string err = FileBytes(out + ".err");
    EXPECT_EQ((status >> 8) & 0xFF, c.m_exit) << err;

    std::string messages;
    bool told = false;
    for (const CJson& e : seen) {
        messages += e["event"].m_string + ": " + e["message"].m_string + "\n";
        told = told || (e["event"].m_string == c.m_event && e["message"].m_string.find(c.m_text) != std::string::npos);
    }
    EXPECT_TRUE(told) << "no " << c.m_event << " saying \"" << c.m_text << "\" among\n" << messages;
    EXPECT_TRUE(EventsOf(seen, "discontinuity").empty()) << messages;

    const std::vector<CJson> summaries = EventsOf(seen, "summary");
    if (c.m_state.empty()) {
        EXPECT_TRUE(summaries.empty());
    } else {
        ASSERT_EQ(summaries.size(), 1u) << messages << err;
        EXPECT_EQ(OnlyInput(summaries[0])["state"].m_string, c.m_state) << messages;
    }
    std::set<std::string> sizes;
    std::size_t files = 0;
    for (const CJson& f : summaries.empty() ? std::vector<CJson>{} : summaries[0]["files"].m_array) {
        const std::string& path = f["path"].m_string;
        ++files;
        EXPECT_TRUE(f["readable"].m_bool) << path << ": " << f["problem"].m_string;
        const std::set<std::string> pictures = PictureSizes(path);
        EXPECT_EQ(pictures, std::set<std::string>{HeaderSize(path)}) << path << " says " << HeaderSize(path);
        sizes.insert(pictures.begin(), pictures.end());
    }
    EXPECT_GE(files, c.m_files) << messages;
    for (const std::string& size : c.m_sizes) EXPECT_EQ(sizes.count(size), 1u) << size << " in no file";
    for (const std::string& name : FilesIn(out)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    if (!c.m_secret.empty()) {
        // Everything the tool said, on either output, and every name it gave a file.
        std::string everything = err;
        for (const CJson& e : seen) everything += AllText(e);
        std::istringstream secrets(c.m_secret);
        for (std::string secret; std::getline(secrets, secret, '|');) {
            EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
            EXPECT_EQ(Shell("grep -r -l " + Quote(secret) + " " + Quote(out)).m_out, "") << secret;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cameras, CamerasCase, ::testing::ValuesIn(kCameraCases),
                         [](const ::testing::TestParamInfo<CCameraCase>& info) { return info.param.m_name; });
