/*
 * Starts helper servers as child processes for the tests and builds the shell commands they run. A
 * command string, wrapped by Inside() when it must run in the lossy namespace, goes to
 * CServerProcess, which reads the child's pid and then its port from one pipe. The event helpers
 * at the end work on the tool's JSON output instead, matching by event name.
 */
#include "test_servers.h"

#include <random>

namespace vx::test {

namespace {

// Joins the pieces of a line longer than the buffer; text that ends without a newline counts as
// failure.
bool ReadLineFrom(std::FILE* f, std::string* line) {
    line->clear();
    char buf[512];
    while (f && std::fgets(buf, sizeof buf, f)) {
        *line += buf;
        if (line->back() == '\n') {
            line->pop_back();
            return true;
        }
    }
    return false;
}

}  // namespace

CServerProcess::CServerProcess(const std::string& command) {
    // The shell says its pid, then becomes the server, which says its port.
    const std::string cmd = "echo $$; exec " + command + " 2>/dev/null </dev/null";
    m_pipe = popen(cmd.c_str(), "r");
    // On failure only the port is cleared: Started() turns false, while End() can still kill by
    // pid.
    if (!ReadLineFrom(m_pipe, &m_pid) || !ReadLineFrom(m_pipe, &m_port)) m_port.clear();
}

CServerProcess::~CServerProcess() { End(); }

bool CServerProcess::Signal(const std::string& name) {
    return !m_pid.empty() && Shell("kill -" + name + " " + m_pid).m_exit == 0;
}

void CServerProcess::End() {
    if (!m_pipe) return;
    if (!m_pid.empty()) Shell("kill -KILL " + m_pid + " 2>/dev/null; kill -CONT " + m_pid + " 2>/dev/null");
    // pclose() waits for the child, so the kill has to come first or a server that runs on would
    // block here.
    pclose(m_pipe);
    m_pipe = nullptr;
}

std::string RtspServerCommand(const std::string& port, const std::string& options) {
    // options stays unquoted so that the shell splits it into separate arguments.
    return Quote(VX_SYSTEM_PYTHON) + " " + Quote(VX_RTSP_SERVER) + " " + port + " " + options;
}

std::string HttpServerCommand(const std::string& media) {
    return Quote(VX_SYSTEM_PYTHON) + " " + Quote(VX_HTTP_SERVER) + " " + Quote(VX_FFMPEG) + " " + Quote(media);
}

std::string FreePort(bool udp) {
    const std::string kind = udp ? "socket.SOCK_DGRAM" : "socket.SOCK_STREAM";
    // Binding to port 0 lets the system choose; the port is released when Python exits, before the
    // caller uses it.
    const CRun r = Shell(Quote(VX_SYSTEM_PYTHON) + " -c 'import socket; s = socket.socket(socket.AF_INET, " + kind +
                         "); s.bind((\"127.0.0.1\", 0)); print(s.getsockname()[1])'");
    std::string port = r.m_out;
    while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();
    return port;
}

CLossyNetwork::CLossyNetwork(int lossPercent) {
    if (Shell("command -v ip && command -v nft && [ \"$(id -u)\" = 0 ]").m_exit != 0) {
        m_why = "needs root, ip (iproute2) and nft (nftables)";
        return;
    }
    // Names and a subnet of its own: tests of other worktrees make theirs at the same time.
    std::random_device rd;
    const unsigned tag = rd() % 0xFFFF;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x", tag);
    m_ns = std::string("vxloss-") + hex;
    m_link = std::string("vxl") + hex;
    // Tag 0x1234 (4660) gives 10.160.46.: 100 + 60, then 46.
    const std::string subnet = "10." + std::to_string(100 + tag % 100) + "." + std::to_string(tag / 100 % 250) + ".";
    m_inside = subnet + "2";
    // numgen yields 0 to 99, so 0 drops nothing and 100 drops every UDP packet; TCP passes
    // untouched.
    const std::string rules =
        "table inet loss { chain out { type filter hook output priority 0; policy accept; "
        "meta l4proto udp numgen random mod 100 < " +
        std::to_string(lossPercent) + " drop; }; }";
    // set -e turns any failed step into a failed run. The b end must be moved into the namespace
    // before it is addressed there.
    const CRun r =
        Shell("set -e; ip netns add " + m_ns + "; ip link add " + m_link + "a type veth peer name " + m_link +
              "b; ip link set " + m_link + "b netns " + m_ns + "; ip addr add " + subnet + "1/30 dev " + m_link +
              "a; ip link set " + m_link + "a up; ip netns exec " + m_ns + " ip addr add " + m_inside + "/30 dev " +
              m_link + "b; ip netns exec " + m_ns + " ip link set " + m_link + "b up; ip netns exec " + m_ns +
              " ip link set lo up; ip netns exec " + m_ns + " nft " + Quote(rules));
    m_ready = r.m_exit == 0;
    if (!m_ready) m_why = "the namespace could not be made: " + r.m_err;
}

CLossyNetwork::~CLossyNetwork() {
    // m_ns is set before the set-up commands run, so a half-made namespace is removed too.
    if (m_ns.empty()) return;
    Shell("ip link del " + m_link + "a 2>/dev/null; ip netns del " + m_ns + " 2>/dev/null");
}

std::string CLossyNetwork::Inside(const std::string& command) const { return "ip netns exec " + m_ns + " " + command; }

std::string SilentListenerCommand() {
    // The port is flushed because a pipe is buffered; held keeps the sockets referenced, or Python
    // would close them.
    const std::string script =
        "import socket\n"
        "s = socket.socket()\n"
        "s.bind(('127.0.0.1', 0))\n"
        "s.listen(16)\n"
        "print(s.getsockname()[1], flush=True)\n"
        "held = []\n"
        "while True:\n"
        "    held.append(s.accept()[0])\n";
    return Quote(VX_SYSTEM_PYTHON) + " -c " + Quote(script);
}

bool WaitForEvent(CToolProcess& tool, const std::string& event, std::vector<CJson>* seen) {
    for (std::string line; tool.ReadLine(&line);) {
        CJson v;
        if (!ParseJson(line, &v)) continue;
        // Stored before the test, so the awaited event is the last in *seen; another call reads on
        // from there.
        seen->push_back(v);
        if (v["event"].m_string == event) return true;
    }
    return false;
}

std::vector<CJson> EventsOf(const std::vector<CJson>& lines, const std::string& event) {
    std::vector<CJson> found;
    for (const CJson& l : lines)
        if (l["event"].m_string == event) found.push_back(l);
    return found;
}

}  // namespace vx::test
