// A later end asked of a running recording. The control's thread asks; the record thread takes the request
// at its next step and shuts the door when its run ends, so that an ask that comes too late is told so
// instead of being dropped unseen. One atomic word carries both: the asked end tick and the state.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

class CEndRequest {
public:
    // The longest a single ask may reach ahead: its end tick must stay comparable on the 32-bit tick clock.
    static constexpr std::int32_t kMaxSeconds = 1000000;

    // Control's thread, before a run starts: no request, door open.
    void Reset() { m_word.store(Pack(0, kNone)); }

    // Control's thread: the recording should go on until at least `seconds` after `now` (1 to kMaxSeconds).
    // A pending request that reaches further is kept. false: the run has ended (or seconds is out of range).
    bool Ask(std::uint32_t now, std::int32_t seconds) {
        if (seconds < 1 || seconds > kMaxSeconds) return false;
        const std::uint32_t end = now + static_cast<std::uint32_t>(seconds) * 1000u;
        std::uint64_t old = m_word.load();
        for (;;) {
            const std::uint32_t state = StateOf(old);
            if (state == kClosed) return false;
            if (state == kPending && static_cast<std::int32_t>(TickOf(old) - end) >= 0) return true;
            if (m_word.compare_exchange_weak(old, Pack(end, kPending))) return true;
        }
    }

    // Record thread: the pending request as milliseconds from now (0 when its end has passed), or nothing.
    std::optional<std::int64_t> Take(std::uint32_t now) {
        std::uint64_t old = m_word.load();
        while (StateOf(old) == kPending) {
            if (m_word.compare_exchange_weak(old, Pack(0, kNone))) {
                const std::int32_t ahead = static_cast<std::int32_t>(TickOf(old) - now);
                return ahead > 0 ? ahead : 0;
            }
        }
        return std::nullopt;
    }

    // Record thread, when its run ends however it ends: the door is shut, a pending request dropped.
    void Shut() { m_word.store(Pack(0, kClosed)); }

    // Record thread, when its run would end: true when the door is shut now (later asks fail); false when a
    // request is pending, which the thread takes and records on for.
    bool Close() {
        std::uint64_t old = m_word.load();
        while (StateOf(old) != kPending) {
            if (m_word.compare_exchange_weak(old, Pack(0, kClosed))) return true;
        }
        return false;
    }

private:
    static constexpr std::uint32_t kNone = 0;
    static constexpr std::uint32_t kPending = 1;
    static constexpr std::uint32_t kClosed = 2;

    static std::uint64_t Pack(std::uint32_t tick, std::uint32_t state) {
        return (static_cast<std::uint64_t>(tick) << 32) | state;
    }
    static std::uint32_t TickOf(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }
    static std::uint32_t StateOf(std::uint64_t word) { return static_cast<std::uint32_t>(word & 0xFFFFFFFFu); }

    std::atomic<std::uint64_t> m_word{Pack(0, kNone)};
};
