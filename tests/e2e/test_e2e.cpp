#include "test_e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace vx::test {

namespace {

std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

std::string NewFolder(const std::string& name) {
    static int serial = 0;
    const fs::path p = fs::path(ScratchDir()) / (name + "-" + std::to_string(++serial));
    fs::create_directories(p);
    return p.string();
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so a quote in the text closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

CRun Shell(const std::string& command) {
    const std::string base = NewFolder("run");
    const std::string out = base + "/out", err = base + "/err", rc = base + "/rc";
    // The parentheses make the redirections cover a whole pipeline or list, and keep an exit
    // inside the command from skipping the echo that saves its code.
    const std::string full =
        "(" + command + ") >" + Quote(out) + " 2>" + Quote(err) + " </dev/null; echo $? >" + Quote(rc);
    CRun r;
    // The status here is that of the final echo, not of the command, whose own failure is read
    // from rc below. When the shell itself fails, m_exit stays -1.
    if (std::system(full.c_str()) != 0) return r;
    r.m_out = ReadFile(out);
    r.m_err = ReadFile(err);
    r.m_exit = std::atoi(ReadFile(rc).c_str());
    return r;
}

CRun RunTool(const std::string& args) { return Shell(Quote(VX_TOOL) + " " + args); }

std::string MakeMedia(const std::string& name, const std::string& args) {
    const std::string path = (fs::path(ScratchDir()) / name).string();
    const std::string command = Quote(VX_FFMPEG) + " -nostdin -v error -y " + args + " " + Quote(path);
    CRun r = Shell(command);
    if (r.m_exit > 128) {
        // The encoder itself crashed (seen once, x265 on a loaded machine): the input is made once more.
        std::cerr << "ffmpeg ended by signal " << r.m_exit - 128 << " making " << name << "; once more\n";
        r = Shell(command);
    }
    EXPECT_EQ(r.m_exit, 0) << r.m_err;
    return r.m_exit == 0 ? path : std::string();
}

std::string MakeShortClip(const std::string& name) {
    return MakeMedia(
        name,
        "-f lavfi -i testsrc2=size=176x144:rate=25:duration=2 -f lavfi -i sine=sample_rate=8000:duration=2 "
        "-pix_fmt yuv420p -g 10 -c:v libx264 -c:a pcm_mulaw");
}

std::string StreamsOf(const std::string& path) {
    const CRun r =
        Shell(Quote(VX_FFPROBE) + " -v error -show_entries stream=codec_type,codec_name -of csv=p=0 " + Quote(path));
    std::istringstream lines(r.m_out);
    std::vector<std::string> parts;
    for (std::string line; std::getline(lines, line);) {
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        // ffprobe prints the codec name first, so "h264,video" is turned round into "video:h264".
        parts.push_back(line.substr(comma + 1) + ":" + line.substr(0, comma));
    }
    std::sort(parts.begin(), parts.end(), std::greater<>());  // video before audio
    std::string s;
    for (const std::string& p : parts) s += (s.empty() ? "" : " ") + p;
    return r.m_exit == 0 ? s : "ffprobe failed: " + r.m_err;
}

std::string DecodeErrors(const std::string& path) {
    // The output keeps the file's own time base: when the rate a file declares is a multiple of the rate
    // in the codec's timing information, ffmpeg would otherwise pick the codec's rate for the null output
    // and complain about the output time stamps, which says nothing about the decoding.
    const CRun r =
        Shell(Quote(VX_FFMPEG) + " -nostdin -v error -xerror -i " + Quote(path) + " -enc_time_base -1 -f null -");
    // Without this, a failure that printed nothing would return "" and pass for a clean decode.
    if (r.m_exit != 0 && r.m_err.empty()) return "ffmpeg exit " + std::to_string(r.m_exit);
    return r.m_err;
}

std::vector<CJson> JsonLines(const std::string& text) {
    std::vector<CJson> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        CJson v;
        EXPECT_TRUE(ParseJson(line, &v)) << "not JSON: " << line;
        EXPECT_EQ(v.m_type, CJson::EType::Object) << line;
        values.push_back(std::move(v));
    }
    return values;
}

CToolProcess::CToolProcess(const std::string& args, const std::string& errFile) {
    // popen's shell says its pid, then becomes the tool: that pid, and the wait status, are the tool's.
    const std::string cmd = "echo $$; exec " + Quote(VX_TOOL) + " " + args + " 2>" + Quote(errFile) + " </dev/null";
    m_pipe = popen(cmd.c_str(), "r");
    // The first line is the pid from echo; taking it here leaves only the tool's own output for
    // later ReadLine calls.
    if (m_pipe && !ReadLine(&m_pid)) m_pid.clear();
}

// A test that gave up early does not wait for a long recording to end.
CToolProcess::~CToolProcess() {
    // The kill comes before Wait because pclose blocks until the process ends. After an earlier
    // Wait m_pipe is null, so a pid that may belong to another process by now is not signalled.
    if (m_pipe && !m_pid.empty()) Shell("kill -KILL " + m_pid + " 2>/dev/null");
    Wait();
}

bool CToolProcess::ReadLine(std::string* line) {
    line->clear();
    if (!m_pipe) return false;
    char buf[4096];
    // fgets returns at most 4095 characters at a time, so a longer line is put together over
    // several rounds.
    while (std::fgets(buf, sizeof buf, m_pipe)) {
        *line += buf;
        if (!line->empty() && line->back() == '\n') {
            line->pop_back();
            return true;
        }
    }
    // A last line without a line end still counts as a line.
    return !line->empty();
}

int CToolProcess::Wait() {
    if (!m_pipe) return -1;
    const int status = pclose(m_pipe);
    m_pipe = nullptr;
    return status;
}

std::string FileBytes(const std::string& path) { return ReadFile(path); }

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) names.push_back(it->path().filename().string());
    // Directory order is unspecified; sorting lets tests compare lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vx::test
