/*
 * Starts helper servers as shell children and reads their pid and port through a pipe, so
 * construction blocks until both lines arrive or output ends. Signals go to that pid. The event
 * helpers collect parsed tool output and select from it by event name.
 */
#include "test_servers.h"

namespace vx::test {

namespace {

// A line longer than the buffer is joined from several reads: 600 characters arrive as 511, then
// the rest. Text cut off before its newline gives false.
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
    // When only the port is missing, the pid stays, so End() can still kill the process.
    if (!ReadLineFrom(m_pipe, &m_pid) || !ReadLineFrom(m_pipe, &m_port)) m_port.clear();
}

CServerProcess::~CServerProcess() { End(); }

bool CServerProcess::Signal(const std::string& name) {
    return !m_pid.empty() && Shell("kill -" + name + " " + m_pid).m_exit == 0;
}

void CServerProcess::End() {
    if (!m_pipe) return;
    if (!m_pid.empty()) Shell("kill -KILL " + m_pid + " 2>/dev/null; kill -CONT " + m_pid + " 2>/dev/null");
    // pclose waits for the child, so the kill must come first.
    pclose(m_pipe);
    m_pipe = nullptr;
}

std::string RtspServerCommand(const std::string& port) {
    return Quote(VX_SYSTEM_PYTHON) + " " + Quote(VX_RTSP_SERVER) + " " + port;
}

std::string SilentListenerCommand() {
    // Flushing gets the port through the pipe at once; the list keeps accepted sockets from being
    // closed.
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
        // Stored before the comparison, so the awaited event is the last element.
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
