#include "platform/User.h"

namespace vx {

// Windows keeps the trace's specified locations: nothing asks about the user there.
bool RunsAsSuperUser() { return false; }

std::string UserStateFolder() { return std::string(); }

}  // namespace vx
