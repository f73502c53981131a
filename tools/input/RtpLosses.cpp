/*
 * Counts lost RTP packets by reading libavformat's log messages as they pass. CLossWatch::Start
 * registers a context with its counter in the one CLossLog, whose callback recognises two messages
 * and adds to the counter of the context that logged them. The destructor takes the entry out
 * again; the map uses the context pointer only as a key.
 */
#include "tools/input/RtpLosses.h"

#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace vx::tool {

namespace {

// The log callback, passing every line on to the usual log; counts the losses of the contexts watched.
class CLossLog {
public:
    static CLossLog& Instance() {
        static CLossLog log;
        return log;
    }
    void Watch(const void* context, std::atomic<std::int64_t>* counter) {
        // FFmpeg has one log callback for the whole process, so it is set once and stays.
        std::call_once(m_installed, [] { av_log_set_callback(&CLossLog::Callback); });
        std::lock_guard<std::mutex> guard(m_lock);
        m_counters[context] = counter;
    }
    void Forget(const void* context) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_counters.erase(context);
    }

private:
    static void Callback(void* context, int level, const char* format, va_list args) {
        if (context && format && std::strcmp(format, "RTP: missed %d packets\n") == 0) {
            // Reading arguments uses up a va_list; the copy leaves args whole for the default
            // callback below.
            va_list copy;
            va_copy(copy, args);
            const int missed = va_arg(copy, int);
            va_end(copy);
            Instance().Count(context, missed);
        } else if (context && format && std::strcmp(format, "RTP: PT=%02x: bad cseq %04x expected=%04x\n") == 0) {
            // A gap too large for the reordering queue: the packets between were lost.
            va_list copy;
            va_copy(copy, args);
            (void)va_arg(copy, int);
            const int got = va_arg(copy, int);
            const int expected = va_arg(copy, int);
            va_end(copy);
            // Sequence numbers wrap at 65536: got 0003 with FFFE expected gives 3 - 65534 + 65536
            // = 5 packets.
            Instance().Count(context, (got - expected + 0x10000) & 0xFFFF);
        }
        av_log_default_callback(context, level, format, args);
    }
    void Count(const void* context, int missed) {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto it = m_counters.find(context);
        // Added under the lock, so once Forget has returned no thread touches that counter, which
        // dies with its CLossWatch.
        if (it != m_counters.end() && missed > 0) *it->second += missed;
    }
    std::once_flag m_installed;
    std::mutex m_lock;
    std::map<const void*, std::atomic<std::int64_t>*> m_counters;
};

}  // namespace

CLossWatch::~CLossWatch() {
    if (m_context) CLossLog::Instance().Forget(m_context);
}

void CLossWatch::Start(const void* context) {
    m_context = context;
    CLossLog::Instance().Watch(context, &m_lost);
}

}  // namespace vx::tool
