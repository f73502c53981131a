#include "platform/Lock.h"
#include "trace/DebugGlobals.h"
#include "trace/DebugSinks.h"

namespace vx {

int DebugUdpSinkSend(const char* record, std::size_t length) {
    CAutoLock lock(DebugSocketLock());
    // Stopped meanwhile: a socket created now would outlive the socket layer.
    if (g_network_enable.load() == 0) return 0;
    CUdpSocket& socket = DebugTraceSocket();
    if (!socket.IsOpen() && !socket.Open()) return 0;
    const char* destination = g_monitor_ip[0] != '\0' ? g_monitor_ip : "127.0.0.1";
    const int sent = socket.SendTo(destination, kDebugUdpPort, record, length);
    if (sent >= 0 && static_cast<std::size_t>(sent) == length) return 0;
    socket.Close();
    return -1;
}

}  // namespace vx
