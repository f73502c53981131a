// Network sources for the tests: a live RTSP camera, a live HTTP camera and a listener that accepts
// connections and never answers, each a process of the test's own, ended with it; on the loopback
// interface, or behind a private network namespace of the test's own that loses packets.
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
// options: rtsp_server.py's (--size WxH, --switch-size WxH@S, --silent, --login USER:PASSWORD ...); SIGUSR1
// stops its media on an open session, SIGUSR2 lets it go on.
std::string RtspServerCommand(const std::string& port = "0", const std::string& options = "");
// An HTTP camera streaming `media` as MPEG-TS at its own pace to every GET of http://127.0.0.1:<port>/.
std::string HttpServerCommand(const std::string& media);
// A port nothing listens on now (bound and let go), for TCP or for UDP.
std::string FreePort(bool udp = false);

// A network namespace of the test's own joined to this one by a veth pair, whose outgoing UDP packets are
// dropped at random (nftables; this kernel has no netem). Needs root and iproute2; removed with the object.
class CLossyNetwork {
public:
    explicit CLossyNetwork(int lossPercent);
    ~CLossyNetwork();
    CLossyNetwork(const CLossyNetwork&) = delete;
    CLossyNetwork& operator=(const CLossyNetwork&) = delete;

    bool Ready() const { return m_ready; }
    const std::string& Why() const { return m_why; }
    // The address of the namespace's end, where a server in it listens.
    const std::string& InsideAddress() const { return m_inside; }
    // command, run inside the namespace.
    std::string Inside(const std::string& command) const;

private:
    std::string m_ns;
    std::string m_link;
    std::string m_inside;
    bool m_ready = false;
    std::string m_why;
};
// Accepts every connection and never sends a byte.
std::string SilentListenerCommand();

// Reads the tool's JSON lines into *seen until one of `event` comes (true) or the output ends (false).
bool WaitForEvent(CToolProcess& tool, const std::string& event, std::vector<CJson>* seen);

// The events of one kind among lines.
std::vector<CJson> EventsOf(const std::vector<CJson>& lines, const std::string& event);

}  // namespace vx::test
