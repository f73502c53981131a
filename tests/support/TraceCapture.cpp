/*
 * Routes trace calls through a test hook into one store shared by the process. Starting a capture
 * empties and activates the store before setting the hook; ending it removes the hook first.
 * Readers copy entries out under the store's mutex, so results outlive Clear.
 */
#include "tests/support/TraceCapture.h"

#include <algorithm>
#include <mutex>

#include "trace/debug_util.h"

namespace vx::test {

namespace {

struct CEntry {
    std::string function;
    const void* object;
    std::string message;
};

struct CTraceStore {
    std::mutex mutex;
    bool active = false;
    std::vector<CEntry> entries;
};

CTraceStore& Store() {
    static auto* store = new CTraceStore;  // never freed: late trace calls still find it
    return *store;
}

// Reads the store, never the context: a trace call may load the hook just before it is taken away.
void OnTrace(void*, const char* function, const void* object, const char* message) {
    CTraceStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    // A call arriving after the capture has ended is dropped here. Null texts become empty ones,
    // since a std::string must not be built from a null pointer.
    if (store.active) store.entries.push_back({function ? function : "", object, message ? message : ""});
}

// Runs take under the lock, so take must not call anything that locks the store again: std::mutex
// is not recursive.
template <class Take>
std::vector<std::string> Select(const void* object, Take take) {
    std::lock_guard<std::mutex> lock(Store().mutex);
    std::vector<std::string> out;
    for (const CEntry& e : Store().entries) {
        if (object == nullptr || e.object == object) out.push_back(take(e));
    }
    return out;
}

}  // namespace

CTraceCapture::CTraceCapture() {
    {
        std::lock_guard<std::mutex> lock(Store().mutex);
        Store().entries.clear();
        Store().active = true;
    }
    DebugSetCaptureForTesting(&OnTrace, nullptr);
}

CTraceCapture::~CTraceCapture() {
    // The hook goes first; a call that had already loaded it either adds an entry cleared below or
    // finds the store inactive.
    DebugSetCaptureForTesting(nullptr, nullptr);
    std::lock_guard<std::mutex> lock(Store().mutex);
    Store().active = false;
    Store().entries.clear();
}

std::vector<std::string> CTraceCapture::Messages() const { return Messages(nullptr); }

std::vector<std::string> CTraceCapture::Messages(const void* object) const {
    return Select(object, [](const CEntry& e) { return e.message; });
}

std::vector<std::string> CTraceCapture::Functions(const void* object) const {
    return Select(object, [](const CEntry& e) { return e.function; });
}

int CTraceCapture::Count(const void* object, const std::string& prefix) const {
    const std::vector<std::string> messages = Messages(object);
    return static_cast<int>(std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
        // A message shorter than prefix compares unequal, and an empty prefix counts them all.
        return m.compare(0, prefix.size(), prefix) == 0;
    }));
}

bool CTraceCapture::Contains(const std::string& message) const {
    const std::vector<std::string> m = Messages();
    return std::find(m.begin(), m.end(), message) != m.end();
}

void CTraceCapture::Clear() {
    std::lock_guard<std::mutex> lock(Store().mutex);
    Store().entries.clear();
}

}  // namespace vx::test
