// Running vexmora-record, ffmpeg and ffprobe from the end-to-end tests.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "test_json.h"
#include "tests/support/TempFolder.h"

namespace vx::test {

// A fresh folder inside the scratch folder.
std::string NewFolder(const std::string& name);

// Runs a shell command; its exit code, standard output and error.
struct CRun {
    int m_exit = -1;
    std::string m_out;
    std::string m_err;
};
CRun Shell(const std::string& command);

std::string Quote(const std::string& s);
CRun RunTool(const std::string& args);

// ffmpeg writing `name` in the scratch folder from `args`; "" on failure.
std::string MakeMedia(const std::string& name, const std::string& args);
// A 2-second 176x144 H.264 (a key frame every 10) and 8 kHz G.711 clip, the tool's usual looped input here.
std::string MakeShortClip(const std::string& name);

// "video:h264 audio:aac" style list of a file's streams, as ffprobe sees them.
std::string StreamsOf(const std::string& path);
// Decodes every frame; "" when ffmpeg reported no error at all, else what it said.
std::string DecodeErrors(const std::string& path);

// One JSON value per line of text; a line that is not JSON fails the test.
std::vector<CJson> JsonLines(const std::string& text);

// vexmora-record running in the background, its standard output read line by line (standard error goes to
// errFile), so that a test can act on its events while it records.
class CToolProcess {
public:
    CToolProcess(const std::string& args, const std::string& errFile);
    ~CToolProcess();  // kills the tool when it was not waited for
    CToolProcess(const CToolProcess&) = delete;
    CToolProcess& operator=(const CToolProcess&) = delete;

    bool Started() const { return m_pipe != nullptr && !m_pid.empty(); }
    const std::string& Pid() const { return m_pid; }
    // The next line of its output without the line end; false once the output has ended.
    bool ReadLine(std::string* line);
    // Waits for it to end; its wait status (as from waitpid).
    int Wait();

private:
    std::FILE* m_pipe = nullptr;
    std::string m_pid;
};

// The contents of a file ("" when it cannot be read).
std::string FileBytes(const std::string& path);

// Files of a folder (not recursive), names only, sorted.
std::vector<std::string> FilesIn(const std::string& folder);

}  // namespace vx::test
