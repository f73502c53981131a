// vexmora._core: the recorder for Python over the public library. The package (vexmora/__init__.py) wraps
// RecorderCore into vexmora.Recorder, which starts the events thread and closes it.
#include <memory>
#include <optional>
#include <string>

#include <pybind11/pybind11.h>

#include "python/src/Convert.h"
#include "python/src/Session.h"
#include "vexmora/Recorder.h"

namespace py = pybind11;

namespace vx::python {

namespace {

// The events thread's handle on a session: it keeps the session, never the recorder's Python object, so
// that dropping the last reference to a Recorder closes it.
class CEventLoop {
public:
    explicit CEventLoop(std::shared_ptr<CSession> session) : m_session(std::move(session)) {}
    // Blocks its thread until the session is closed, with the GIL released inside CSession::Run. A
    // second run of the same session returns at once.
    void Run() { m_session->Run(); }
    void Close() { m_session->Close(); }

private:
    std::shared_ptr<CSession> m_session;
};

// The operations Python calls. Arguments are converted on the calling thread while it holds the
// GIL; the work then goes through CSession::Call, which runs it on the events thread and waits for
// it, or runs it directly when already on that thread. Push is the exception and reaches the
// recorder from the caller's own thread. Results other than Ok come back as Python exceptions.
class CRecorderCore {
public:
    // Only the session is made here. The recorder itself is created by the events thread in Run,
    // so until then Call and Push answer NotStarted.
    CRecorderCore() : m_session(std::make_shared<CSession>()) {}

    CEventLoop EventLoop() const { return CEventLoop(m_session); }
    // Blocks until Run has left the New state, so the event loop must be started on another thread
    // first; waiting on the thread that is to run it would never end. Raises when the recorder
    // could not start.
    void WaitStarted() { Check(m_session->WaitStarted()); }

    void AddStream(vexmora::StreamId stream, const py::object& video, const py::object& audio, std::int32_t preRecord) {
        std::optional<vexmora::VideoParams> v;
        std::optional<vexmora::AudioParams> a;
        // Converted before the call is queued: reading Python attributes needs the GIL, which is
        // released while the work runs. A bad parameter thus raises before any stream is begun.
        if (!video.is_none()) v = ToVideoParams(video);
        if (!audio.is_none()) a = ToAudioParams(audio);
        vexmora::Result result = vexmora::Result::Ok;
        // Two results are checked: the one Call returns says whether the work ran at all, the
        // captured one what the recorder answered. Capturing locals by reference works because
        // Call does not return before the work has run or been dropped.
        Check(m_session->Call([&](vexmora::Recorder& recorder) {
            result = recorder.BeginStream(stream, preRecord);
            // Leaves before the StopStream below: when the id is already taken, that cleanup would
            // stop the existing stream instead of a new one.
            if (result != vexmora::Result::Ok) return;
            if (v) result = recorder.SetVideoParam(stream, *v);
            if (result == vexmora::Result::Ok && a) result = recorder.SetAudioParam(stream, *a);
            // A stream whose parameters were refused is not left half made.
            if (result != vexmora::Result::Ok) recorder.StopStream(stream);
        }));
        Check(result);
    }

    void RemoveStream(vexmora::StreamId stream) {
        CallChecked([stream](vexmora::Recorder& r) { return r.StopStream(stream); });
    }

    void Push(bool video, vexmora::StreamId stream, const py::buffer& data, bool key, double stampMs) {
        // Declared outside the inner block so that the buffer is taken before the GIL is released
        // and given back after it is held again.
        const CBytes bytes(data);
        vexmora::Result result = vexmora::Result::Ok;
        {
            const py::gil_scoped_release nogil;
            // Not queued: the frame goes to the recorder on this thread, under the session's
            // shared lock, so several threads can push at once and the recorder is not destroyed
            // under them.
            result = m_session->Push(video, stream, bytes.View(), key, stampMs);
        }
        // Checked only once the GIL is back, since raising creates Python objects.
        Check(result);
    }

    vexmora::FileId BeginFile(vexmora::StreamId stream, const py::object& folder, std::int32_t pre,
                              std::int32_t duration, const py::object& maxFile, std::int32_t streamType) {
        vexmora::RecordingOptions options;
        options.folder = FolderBytes(folder);
        options.preRecordSeconds = pre;
        options.durationSeconds = duration;
        // None makes the file limit equal to the duration: 600 seconds with None gives a limit of
        // 600, so one file. A given value must fit in 32 bits.
        options.maxFileSeconds = maxFile.is_none() ? duration : ToInt32(maxFile, "max_file");
        options.streamType = streamType;
        vexmora::Recording recording;
        Check(m_session->Call([&](vexmora::Recorder& r) { recording = r.BeginFile(stream, options); }));
        // The id is returned only for a recording that began; a refused one raises here.
        Check(recording.result);
        return recording.fileId;
    }

    void StopFile(vexmora::FileId file) {
        CallChecked([file](vexmora::Recorder& r) { return r.StopFile(file); });
    }

    void ExtendFile(vexmora::FileId file, std::int32_t seconds) {
        CallChecked([file, seconds](vexmora::Recorder& r) { return r.ExtendFile(file, seconds); });
    }

    // Stops the recorder's work but not the session: the events thread keeps running and taking
    // calls until Close.
    void StopAll() {
        CallChecked([](vexmora::Recorder& r) { return r.Stop(); });
    }

    bool FileExists(vexmora::FileId file) {
        bool exists = false;
        // FileExists answers with a plain bool and has no Result of its own, so only the call
        // itself is checked. A closed session raises instead of returning false.
        Check(m_session->Call([&](vexmora::Recorder& r) { exists = r.FileExists(file); }));
        return exists;
    }

    void CheckStorage(const py::object& folder) {
        const std::string path = FolderBytes(folder);
        CallChecked([&path](vexmora::Recorder& r) { return r.CheckStorage(path); });
    }

    // Only asks and does not wait. Calls already queued still run before the recorder stops; later
    // ones from other threads are refused with NotStarted. The end callbacks of open files may
    // therefore arrive after this has returned.
    void Close() { m_session->Close(); }

    // Replaces both callbacks together. An object that is not callable, such as None, is skipped
    // on delivery, so passing None turns that callback off. The session drops both when Run ends.
    void SetCallbacks(py::object begin, py::object end) { m_session->SetCallbacks(std::move(begin), std::move(end)); }
    py::object BeginCallback() const { return m_session->BeginCallback(); }
    py::object EndCallback() const { return m_session->EndCallback(); }

private:
    // Runs an operation that returns a Result and raises if either the call was refused or the
    // operation failed. The GIL is released while it runs, which lets file callbacks set off by
    // the operation take it. Operations must therefore not touch Python objects.
    template <class Operation>
    void CallChecked(Operation operation) {
        vexmora::Result result = vexmora::Result::Ok;
        Check(m_session->Call([&](vexmora::Recorder& r) { result = operation(r); }));
        Check(result);
    }

    // A str, bytes or path-like folder as the bytes the file system takes (os.fsencode).
    static std::string FolderBytes(const py::object& folder) {
        // fsencode raises TypeError for anything but str, bytes or a path-like object, before a
        // call is queued.
        return py::module_::import("os").attr("fsencode")(folder).cast<std::string>();
    }

    // Shared with the CEventLoop objects handed out, so the session outlives this object while its
    // loop is still running.
    std::shared_ptr<CSession> m_session;
};

constexpr const char* kPushDoc = R"(Pushes one encoded frame of the stream; any thread may call it at any time.

data is any object with the buffer protocol (bytes, bytearray, memoryview, a C-contiguous numpy array,
a PyAV packet): its bytes are read in place, once, while the recorder copies them into the stream's
buffer, with the GIL released. Video is Annex B for H.264 / H.265. key marks a key frame (audio frames
are all key frames); stamp_ms is the frame's time in milliseconds on one clock for the stream's video
and audio. Raises StreamNotReadyError for a stream without parameters of this kind.)";

}  // namespace

}  // namespace vx::python

// The name _core must match the extension module's file name, or the import fails. A caller gets
// the loop from _event_loop, runs it on a thread of its own, and uses _wait_started before the
// other operations.
PYBIND11_MODULE(_core, m) {
    using vx::python::CEventLoop;
    using vx::python::CRecorderCore;
    using vx::python::kPushDoc;
    m.doc() = "The recorder core for Python: use vexmora.Recorder, which wraps RecorderCore.";
    m.attr("version") = VEXMORA_VERSION;  // of the library it is built with
    m.def(
        "result_text", [](int result) { return std::string(vexmora::Text(static_cast<vexmora::Result>(result))); },
        py::arg("result"), "The words for a result code, as RecorderError.text has them.");

    // Has no constructor in Python: an instance comes only from RecorderCore._event_loop. It is
    // registered before RecorderCore so that the generated signature of _event_loop can show its
    // Python name.
    py::class_<CEventLoop>(m, "EventLoop", "The events thread's body; vexmora.Recorder runs it.")
        .def("run", &CEventLoop::Run, "Owns the recorder until close(): runs its calls and file events.")
        .def("close", &CEventLoop::Close, "Asks run() to stop the recorder and return.");

    py::class_<CRecorderCore>(m, "RecorderCore", "The recorder's operations; see vexmora.Recorder.")
        .def(py::init<>())
        .def("_event_loop", &CRecorderCore::EventLoop)
        .def("_wait_started", &CRecorderCore::WaitStarted)
        .def("_set_callbacks", &CRecorderCore::SetCallbacks, py::arg("begin"), py::arg("end"))
        .def("_callbacks", [](const CRecorderCore& c) { return py::make_tuple(c.BeginCallback(), c.EndCallback()); })
        .def("add_stream", &CRecorderCore::AddStream, py::arg("stream_id"), py::arg("video"),
             py::arg("audio") = py::none(), py::arg("pre_record") = 0,
             R"(Registers a stream with its parameters and a pre-record buffer of pre_record seconds.

video is a VideoParams, audio an AudioParams or None. Raises StreamExistsError when the id is
taken, InvalidArgumentError for parameters the recorder refuses; the stream is then not registered.)")
        .def("remove_stream", &CRecorderCore::RemoveStream, py::arg("stream_id"),
             "Stops the stream's recordings (on_file_end for each) and removes the stream.")
        .def(
            "push_video",
            [](CRecorderCore& c, vexmora::StreamId s, const py::buffer& d, bool k, double t) {
                // The py::buffer parameter makes pybind11 refuse an object without the buffer
                // protocol with a TypeError before Push is entered.
                c.Push(true, s, d, k, t);
            },
            py::arg("stream_id"), py::arg("data"), py::arg("key"), py::arg("stamp_ms"), kPushDoc)
        .def(
            "push_audio",
            [](CRecorderCore& c, vexmora::StreamId s, const py::buffer& d, bool k, double t) {
                c.Push(false, s, d, k, t);
            },
            py::arg("stream_id"), py::arg("data"), py::arg("key"), py::arg("stamp_ms"), kPushDoc)
        .def("begin_file", &CRecorderCore::BeginFile, py::arg("stream_id"), py::arg("folder"), py::arg("pre"),
             py::arg("duration"), py::arg("max_file") = py::none(), py::arg("stream_type") = -1,
             R"(Begins a recording of the stream into folder and returns its file id.

It starts at the buffered key frame more than pre (+1) seconds back, lasts duration seconds (wall
clock) and is cut into files of at most max_file seconds (None: one file). The folder must exist and
have 200 MiB free (StorageError otherwise). on_file_begin and on_file_end announce each file.)")
        .def(
            "stop_file", &CRecorderCore::StopFile, py::arg("file_id"),
            "Stops a recording and forgets its id; its last file ends (on_file_end), also when it had ended by itself.")
        .def("extend_file", &CRecorderCore::ExtendFile, py::arg("file_id"), py::arg("seconds"),
             R"(Keeps a running recording going until at least seconds (1 to 1000000) from now, in more files
as needed; a later end already planned stays. Raises RecordingEndedError when it has ended by itself:
begin a new one then.)")
        .def("stop_all", &CRecorderCore::StopAll,
             "Stops every recording (on_file_end for each open file) and removes every stream.")
        .def("file_exists", &CRecorderCore::FileExists, py::arg("file_id"),
             "True from begin_file until stop_file or stop_all, also after the recording has ended by itself.")
        .def("check_storage", &CRecorderCore::CheckStorage, py::arg("folder"),
             "Raises StorageError when the folder cannot take a recording now.");
}
