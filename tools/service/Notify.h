// What the service tells its service manager (systemd, Type=notify): ready once the API listens and every
// camera's first opening is over, reloading while it re-reads its configuration, stopping while it ends its
// files. Nothing is sent when no manager asked for it (NOTIFY_SOCKET unset).
#pragma once

#include <string>

namespace vx::service {

// One notification: lines of "KEY=value" (READY=1, RELOADING=1, STOPPING=1, STATUS=...).
void NotifyManager(const std::string& state);

}  // namespace vx::service
