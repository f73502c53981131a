#include "tools/service/Notify.h"

#include <systemd/sd-daemon.h>

namespace vx::service {

void NotifyManager(const std::string& state) {
    // A manager that does not listen is not the service's fault: the result only says whether one heard.
    (void)sd_notify(0, state.c_str());
}

}  // namespace vx::service
