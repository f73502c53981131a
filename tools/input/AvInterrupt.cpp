/*
 * Lets a blocking libavformat call continue or abandons it: the caller's stop comes first, then
 * the byte limit, then the deadline, the last two leaving a flag that tells why.
 */
#include "tools/input/AvInterrupt.h"

namespace vx::tool {

int InterruptTrampoline(void* opaque) {
    auto* i = static_cast<CInterrupt*>(opaque);
    if (i->m_interrupted && i->m_interrupted()) return 1;
    if (i->m_pb != nullptr && i->m_pb->pos - i->m_bytes_from > i->m_bytes_limit) {
        i->m_too_large = true;
        return 1;
    }
    if (i->m_deadline_ms > 0.0 && i->m_clock.NowMs() > i->m_deadline_ms) {
        i->m_timed_out = true;
        return 1;
    }
    return 0;
}

}  // namespace vx::tool
