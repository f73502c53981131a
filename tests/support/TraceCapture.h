// The trace messages of a test, the same in every test folder and on every platform.
#pragma once

#include <string>
#include <vector>

namespace vx::test {

// Collects every trace message emitted while it lives, from any thread; one at a time. The messages go to a
// store that lives as long as the process: a record thread may be inside a trace call when the recorder
// goes, and must not write into freed memory.
class CTraceCapture {
public:
    CTraceCapture();
    ~CTraceCapture();
    CTraceCapture(const CTraceCapture&) = delete;
    CTraceCapture& operator=(const CTraceCapture&) = delete;

    // Every message since the last Clear, in order.
    std::vector<std::string> Messages() const;
    // Those traced with the given object (null: every message).
    std::vector<std::string> Messages(const void* object) const;
    // The functions those messages were traced under, in the same order.
    std::vector<std::string> Functions(const void* object) const;
    // How many messages with the object (null: any) start with prefix.
    int Count(const void* object, const std::string& prefix) const;
    bool Contains(const std::string& message) const;
    void Clear();
};

}  // namespace vx::test
