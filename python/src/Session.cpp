#include "python/src/Session.h"

#include <chrono>
#include <new>
#include <utility>

namespace py = pybind11;

namespace vx::python {

namespace {

// How long the events thread waits for a call before it looks for file events again: the most a callback
// is late by.
constexpr auto kEventPoll = std::chrono::milliseconds(10);

}  // namespace

CSession::~CSession() {
    // Run has ended by now (the events thread holds its own reference); a recorder is left only when the
    // thread never ran, and then it was never made.
    DropQueued();
}

void CSession::Run() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != EState::New) return;  // a second run of the same session
        m_owner = std::this_thread::get_id();
    }
    {
        const py::gil_scoped_release nogil;
        vexmora::FileEvents events;
        events.begin = [this](vexmora::FileId file, const std::string& path) { Deliver(true, file, path); };
        events.end = [this](vexmora::FileId file, const std::string& path) { Deliver(false, file, path); };
        std::unique_ptr<vexmora::Recorder> recorder;
        vexmora::Result started = vexmora::Result::OutOfMemory;
        try {
            recorder = std::make_unique<vexmora::Recorder>(std::move(events));
            started = *recorder ? vexmora::Result::Ok : vexmora::Result::NotStarted;
        } catch (const std::bad_alloc&) {
            recorder.reset();
        }
        if (started == vexmora::Result::Ok) {
            const std::unique_lock<std::shared_mutex> life(m_life);
            m_recorder = std::move(recorder);
        }
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_startResult = started;
            m_state = started == vexmora::Result::Ok ? EState::Running : EState::Closed;
        }
        m_wake.notify_all();
        if (m_recorder) {
            Loop(*m_recorder);
            // Every open file is closed here, on the owner's thread, with its end callback.
            m_recorder->Stop();
            const std::unique_lock<std::shared_mutex> life(m_life);
            m_recorder.reset();
        }
        recorder.reset();  // one that could not start
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_state = EState::Closed;
        }
        DropQueued();
        m_wake.notify_all();
    }
    // The callbacks may hold the recorder's Python object: let them go while the GIL is ours.
    m_begin = py::object();
    m_end = py::object();
}

void CSession::Loop(vexmora::Recorder& recorder) {
    for (;;) {
        RunQueued(recorder);
        recorder.PumpEvents(0);
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_closing && m_tasks.empty()) return;
        m_wake.wait_for(lock, kEventPoll, [this] { return m_closing || !m_tasks.empty(); });
    }
}

void CSession::RunQueued(vexmora::Recorder& recorder) {
    for (;;) {
        CTask task;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_tasks.empty()) return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task.work(recorder);
        task.done.set_value(true);
    }
}

void CSession::DropQueued() {
    std::deque<CTask> dropped;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        dropped.swap(m_tasks);
    }
    for (CTask& task : dropped) task.done.set_value(false);
}

vexmora::Result CSession::WaitStarted() {
    const py::gil_scoped_release nogil;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return m_state != EState::New; });
    return m_startResult;
}

void CSession::Close() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_all();
}

vexmora::Result CSession::Call(const Work& work) {
    if (OnOwnerThread()) {
        // From a callback: the recorder is there until Run has stopped it.
        if (!m_recorder) return vexmora::Result::NotStarted;
        const py::gil_scoped_release nogil;
        work(*m_recorder);
        return vexmora::Result::Ok;
    }
    std::future<bool> ran;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != EState::Running || m_closing) return vexmora::Result::NotStarted;
        CTask task;
        task.work = work;
        ran = task.done.get_future();
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_all();
    const py::gil_scoped_release nogil;
    return ran.get() ? vexmora::Result::Ok : vexmora::Result::NotStarted;
}

vexmora::Result CSession::Push(bool video, vexmora::StreamId stream, vexmora::ByteView frame, bool key,
                               double stampMs) {
    const std::shared_lock<std::shared_mutex> life(m_life);
    if (!m_recorder) return vexmora::Result::NotStarted;
    return video ? m_recorder->AddVideoFrame(stream, frame, key, stampMs)
                 : m_recorder->AddAudioFrame(stream, frame, key, stampMs);
}

void CSession::SetCallbacks(py::object begin, py::object end) {
    m_begin = std::move(begin);
    m_end = std::move(end);
}

void CSession::Deliver(bool begin, vexmora::FileId file, const std::string& path) {
    const py::gil_scoped_acquire gil;
    const py::object callback = begin ? m_begin : m_end;
    if (!callback || !PyCallable_Check(callback.ptr())) return;
    try {
        // The path's bytes as the file system has them: os.fsencode gives them back.
        const auto text = py::reinterpret_steal<py::object>(
            PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
        if (!text) throw py::error_already_set();
        callback(text, file);
    } catch (py::error_already_set& error) {
        // As an exception in a thread: reported through sys.unraisablehook, and the recording goes on.
        error.discard_as_unraisable(begin ? "vexmora on_file_begin" : "vexmora on_file_end");
    }
}

}  // namespace vx::python
