// Network sources on the loopback interface for the tests: a live RTSP camera and a listener that accepts
// connections and never answers. Each runs as a process of the test's own, ended with it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "test_e2e.h"

namespace vx::test {

class CServerProcess {
public:
    // command prints one line once it listens: its port.
    explicit CServerProcess(const std::string& command);
    ~CServerProcess();  // kills it (and lets a stopped one go on first, so that it can die)
    CServerProcess(const CServerProcess&) = delete;
    CServerProcess& operator=(const CServerProcess&) = delete;

    bool Started() const { return !m_port.empty(); }
    const std::string& Port() const { return m_port; }
    // Sends a signal ("STOP", "CONT", "KILL" ...).
    bool Signal(const std::string& name);
    // Kills it and waits for it to end.
    void End();

private:
    std::FILE* m_pipe = nullptr;
    std::string m_pid;
    std::string m_port;
};

// GStreamer's RTSP server with a live H.264 + G.711 camera at rtsp://127.0.0.1:<port>/cam; port "0": any.
std::string RtspServerCommand(const std::string& port = "0");
// Accepts every connection and never sends a byte.
std::string SilentListenerCommand();

// Reads the tool's JSON lines into *seen until one of `event` comes (true) or the output ends (false).
bool WaitForEvent(CToolProcess& tool, const std::string& event, std::vector<CJson>* seen);

// The events of one kind among lines.
std::vector<CJson> EventsOf(const std::vector<CJson>& lines, const std::string& event);

}  // namespace vx::test
