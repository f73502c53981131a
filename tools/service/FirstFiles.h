// The first file of each event recording a trigger began, for the API's threads: a trigger's answer names
// it, and waits for it there, off the owner's thread, which records it when the recorder tells of the file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "vexmora/Recorder.h"

namespace vx::service {

class CFirstFiles {
public:
    // The owner's thread: a recording whose first file is still to begin.
    void Expect(vexmora::FileId id);
    // The owner's thread: an expected recording's first file has begun (later files change nothing).
    void Note(vexmora::FileId id, const std::string& file);
    // The owner's thread: the recording is stopped; its waiters are released.
    void Forget(vexmora::FileId id);
    // Any thread: the recording's first file, once it has begun; empty when the recording is not expected
    // (or forgotten meanwhile), when timeoutMs ran out first, or after Close.
    std::string Wait(vexmora::FileId id, std::uint32_t timeoutMs);
    // Every waiter is released now and later waits return at once.
    void Close();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<vexmora::FileId, std::string> m_files;  // empty while the first file has not begun
    bool m_closed = false;
};

}  // namespace vx::service
