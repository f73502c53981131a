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
    const int sent = socket.SendTo(g_monitor_address, kDebugUdpPort, record, length);
    // One socket for the life of the sink: a failed send is reported, and the next record uses the socket
    // again instead of opening another.
    return sent >= 0 && static_cast<std::size_t>(sent) == length ? 0 : -1;
}

}  // namespace vx
