// One recorder as a Python program sees it: the recorder lives on an events thread of its own (a Python
// thread the package starts), which owns it as the library wants, runs every call that must run on the
// owner's thread, and runs the file callbacks with the GIL taken. Frames are pushed from any thread
// straight into the recorder, never through the events thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include <pybind11/pybind11.h>

#include "vexmora/Recorder.h"

namespace vx::python {

class CSession {
public:
    // Work for the owner's thread; it runs without the GIL and must not touch Python objects.
    using Work = std::function<void(vexmora::Recorder&)>;

    CSession() = default;
    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;
    ~CSession();

    // The events thread's body, called with the GIL held: makes the recorder, then runs calls and file
    // events until Close, then stops the recorder (end callbacks) and destroys it there.
    void Run();
    // Any thread, GIL held: waits until Run has made the recorder; Ok, or why it could not.
    vexmora::Result WaitStarted();
    // Any thread: asks Run to finish. Calls queued before it still run.
    void Close();

    // Runs work on the owner's thread and returns when it has run: directly when called there (from a
    // callback), else through the queue with the GIL released meanwhile. NotStarted when the recorder is
    // closed or was never made.
    vexmora::Result Call(const Work& work);

    // Any thread, GIL released: one frame into the recorder; NotStarted once it is closed.
    vexmora::Result Push(bool video, vexmora::StreamId stream, vexmora::ByteView frame, bool key, double stampMs);

    // GIL held. None (or any object that is not callable) for no callback.
    void SetCallbacks(pybind11::object begin, pybind11::object end);
    pybind11::object BeginCallback() const { return m_begin; }
    pybind11::object EndCallback() const { return m_end; }

private:
    enum class EState { New, Running, Closed };
    struct CTask {
        Work work;
        std::promise<bool> done;  // true: it ran; false: the recorder was gone
    };

    void Loop(vexmora::Recorder& recorder);
    void RunQueued(vexmora::Recorder& recorder);
    void DropQueued();
    // On the owner's thread: one file event to the Python callback, GIL taken.
    void Deliver(bool begin, vexmora::FileId file, const std::string& path);
    bool OnOwnerThread() const { return std::this_thread::get_id() == m_owner.load(); }

    std::mutex m_mutex;              // guards m_state, m_closing, m_tasks
    std::condition_variable m_wake;  // a task, Close, or the state moving on
    EState m_state = EState::New;
    vexmora::Result m_startResult = vexmora::Result::NotStarted;
    bool m_closing = false;
    std::deque<CTask> m_tasks;
    std::atomic<std::thread::id> m_owner;  // the events thread, once Run has begun

    std::shared_mutex m_life;                       // pushes share it; the recorder goes under it alone
    std::unique_ptr<vexmora::Recorder> m_recorder;  // made and destroyed on the owner's thread

    pybind11::object m_begin;  // read and written with the GIL held only
    pybind11::object m_end;
};

}  // namespace vx::python
