// The two destinations of a finished record.
#pragma once

#include <cstddef>

#include "platform/Time.h"

namespace vx {

// Appends the record to the day's log file, opening, rotating and closing files as needed. Takes the
// trace lock. Nothing happens once the facility has been stopped.
void DebugFileSinkWrite(const LocalTime& time, const char* record, std::size_t length);

// Flushes and closes the log file if one is open. Caller holds the trace lock.
void DebugCloseLogFile();

// Sends the record as one datagram to the monitor address resolved at the start. 0 when sent whole or when
// no socket could be created (or the facility was stopped meanwhile); -1 when the send failed. The socket
// is made once and kept until DebugRelease. Takes the socket lock for the whole create-and-send sequence,
// so that two threads neither create two sockets nor send on a closed one.
int DebugUdpSinkSend(const char* record, std::size_t length);

}  // namespace vx
