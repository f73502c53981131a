/*
 * Feeds frames from a source to all streams of a recorder, then reads the resulting files back and
 * compares them with what was pushed. Run prepares folders and streams, buffers the pre-record
 * time, begins the recordings and keeps feeding until they finish, the input ends or a stop is
 * asked. The recorder reports files through OnProcessBegin and OnProcessEnd; an end queues a
 * read-back on worker threads, and the feeding loop collects the results. The workers read the two
 * frame logs while the loop appends to them. Finish stops the recorder, waits for the checks and
 * yields the exit code.
 */
#include "tools/RecordSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>

#include "platform/File.h"
#include "platform/Random.h"
#include "platform/Storage.h"
#include "tools/Continuity.h"
#include "tools/FilePlan.h"
#include "tools/FrameLog.h"
#include "tools/MediaRecords.h"
#include "tools/ProbeQueue.h"
#include "tools/ResultText.h"

namespace fs = std::filesystem;

namespace vxtool {

namespace {

constexpr double kProgressEveryMs = 250.0;
// Longest single wait while pacing; it bounds how late a stop request is noticed between two
// frames.
constexpr std::uint32_t kPumpSliceMs = 100;
// Grace on top of the warm-up before recording begins without a key frame.
constexpr double kKeyFrameWaitMs = 10000.0;
constexpr double kNextFileWaitMs = 2000.0;

// Frame slots reckoned for a pre-record time of p seconds, at 25 a second. SizingPreRecordTime
// searches these two formulas for the smallest time that gives enough room, so they must agree
// with the recorder's own buffer sizes.
std::int32_t VideoSlots(std::int32_t p) { return (p + 2) * 25 + (p > 0 ? 30 : 0); }
std::int32_t AudioSlots(std::int32_t p) { return p * 25 + 30 + (p > 0 ? 30 : 0); }

// Looks at the folder itself, not below it. An error ends the walk and returns what was found so
// far, which is an empty set for a folder that cannot be opened.
std::set<std::string> TemporaryFiles(const std::string& folder) {
    std::set<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".tmp") found.insert(it->path().string());
    return found;
}

// A file still being written has its final name plus ".tmp", so that name is tried second. When
// neither can be read the size counts as 0, which keeps the progress total going.
std::int64_t SizeOf(const std::string& path) {
    std::error_code ec;
    auto n = fs::file_size(path, ec);
    if (ec) n = fs::file_size(path + ".tmp", ec);
    return ec ? 0 : static_cast<std::int64_t>(n);
}

// Empty when the folder exists (or was made) and takes a new file.
std::string PrepareFolder(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return "cannot create storage folder " + folder + ": " + ec.message();
    // Creating the folders can succeed without proving that the path is a directory, so that is
    // asked separately.
    if (!fs::is_directory(folder, ec)) return "storage folder " + folder + " is not a folder";
    // A new file under a name nobody can guess: whatever is planted in the folder (a link under a fixed
    // probe name) is never opened, followed or cut.
    const std::string probe = (fs::path(folder) / (".vexmora-record-write-test-" + vx::RandomHex(8))).string();
    vx::CFileHandle file;
    if (vx::FsCreateNewFile(probe, true, &file) != vx::FsCreateResult::kCreated) {
        return "storage folder " + folder + " is not writable";
    }
    std::FILE* stream = vx::FsStreamFromFile(std::move(file), "wb");
    bool written = stream != nullptr && std::fwrite("x", 1, 1, stream) == 1;
    // The stream buffers the byte, so a full disk may show only when it is closed. The close
    // stands first in the expression because after a failed write the && would otherwise skip it
    // and leak the stream.
    if (stream != nullptr) written = std::fclose(stream) == 0 && written;
    (void)vx::FsRemoveFile(probe);
    if (!written) return "storage folder " + folder + " is not writable";
    return {};
}

}  // namespace

// Raises the pre-record time until the slots hold pre + 2 seconds at the real frame rates. With
// pre 5 and 30 fps video, 7 * 30 = 210 slots are needed; 5 gives 205, 6 gives 230, so the result
// is 6. With AAC at 46.875 frames a second as well, 329 audio slots are needed and the result is
// 11. A negative pre starts the search at 0, and the search gives up at 100000.
std::int32_t SizingPreRecordTime(std::int32_t pre, double videoFps, double audioFps) {
    const double span = static_cast<double>(pre) + 2.0;
    const auto needVideo = static_cast<std::int64_t>(std::ceil(span * videoFps));
    const auto needAudio = static_cast<std::int64_t>(std::ceil(span * audioFps));
    std::int32_t p = std::max(pre, 0);
    while (p < 100000 && (VideoSlots(p) < needVideo || AudioSlots(p) < needAudio)) ++p;
    return p;
}

// A single stream records straight into the output folder; with more, stream 2 of "rec" gets
// "rec/stream-2", so the files of different streams stay apart.
std::string StreamFolder(const std::string& out, std::int32_t streams, std::int32_t streamId) {
    if (streams <= 1) return out;
    return (fs::path(out) / ("stream-" + std::to_string(streamId))).string();
}

// What the session knows of one stream. m_ended holds paths rather than a count, so a repeated end
// of the same file is counted once. m_between_files and m_last_end_ms let AllDone notice that no
// further file follows.
struct CStreamRun {
    std::int32_t m_id = 0;
    std::string m_folder;
    std::int32_t m_file_id = -1;
    std::set<std::string> m_ended;  // files its recording ended by itself
    bool m_between_files = false;   // its last event was the end of a file
    double m_last_end_ms = 0.0;
};

// One entry per path, made by whichever event names the path first. m_report stays empty until
// Judge stores the result; Finish relies on it being set for each entry.
struct CFileSeen {
    std::string m_path;
    std::int32_t m_file_id = 0;
    bool m_begun = false;
    bool m_ended = false;
    bool m_queued = false;                // its read-back was asked for
    std::optional<CFileReport> m_report;  // once read back
    std::vector<std::string> m_problems;   // what its read-back found
};

// Everything the session works with. The options, input, source, recorder, reporter and clock are
// held by reference and must outlive the session; the hooks are its own.
struct CRecordSession::CState {
    const CToolOptions& m_opt;
    const CInputDescription& m_input;
    IFrameSource& m_source;
    IRecorderApi& m_rec;
    CReporter& m_rep;
    IClock& m_clock;
    CSessionHooks m_hooks;

    std::vector<CStreamRun> m_streams;
    // Recorder file id to index in m_streams; filled by BeginRecordings, read by the event
    // handlers.
    std::map<std::int32_t, std::size_t> m_stream_of_file;
    std::vector<CFileSeen> m_files;
    // Path to index in m_files. Indexes stay right when the vector grows, pointers would not.
    std::map<std::string, std::size_t> m_file_index;
    std::map<std::string, std::set<std::string>> m_tmp_before;  // folder -> temporary files found at start
    std::int64_t m_planned_files = 0;
    bool m_has_audio = false;
    bool m_stopping = false;
    bool m_recording = false;
    int m_signal = 0;
    double m_start_ms = 0.0;
    double m_record_start_ms = 0.0;
    // Far in the past, so the first progress line is not held back by the interval.
    double m_last_progress_ms = -1e300;
    std::int64_t m_video_pushed = 0;
    std::int64_t m_audio_pushed = 0;
    std::map<std::int32_t, std::int64_t> m_refused;  // result code -> frames the recorder refused
    CFrameLog m_pushed_video;                        // FrameHash of every video frame pushed, in order
    CFrameLog m_pushed_audio;                        // and of every audio frame
    // Declared last and so destroyed first, before the hooks and logs its workers use.
    std::unique_ptr<CProbeQueue> m_checks;           // files being read back and checked as they ended

    CState(const CToolOptions& o, const CInputDescription& i, IFrameSource& s, IRecorderApi& r, CReporter& rep,
           IClock& c, CSessionHooks h)
        : m_opt(o), m_input(i), m_source(s), m_rec(r), m_rep(rep), m_clock(c), m_hooks(std::move(h)) {}

    double Since(double t) { return (m_clock.NowMs() - t) / 1000.0; }
    // Remembers the first signal: once one is seen the hook is not asked again, so the exit code
    // and the summary speak of the same signal.
    bool StopAsked() {
        if (m_signal == 0 && m_hooks.m_stop_signal) m_signal = m_hooks.m_stop_signal();
        return m_signal != 0;
    }
    bool Prepare();
    bool RegisterStreams();
    bool BeginRecordings();
    bool AllDone();
    void Push(const CMediaFrame& f);
    void Pump(std::uint32_t timeoutMs);
    void ShowProgress(bool force);
    CFileSeen& Seen(const std::string& path);
    std::vector<std::uint8_t> FirstPrefix() const;
    void Check(CFileSeen& f);
    void Judge(CFileReport r);
    void TakeChecks(bool wait);
    int Finish(bool failed);
};

// Finds or adds the entry for a path. The reference holds until the next call that adds a path,
// since growing the vector may move the entries.
CFileSeen& CRecordSession::CState::Seen(const std::string& path) {
    auto it = m_file_index.find(path);
    if (it != m_file_index.end()) return m_files[it->second];
    m_file_index[path] = m_files.size();
    m_files.push_back(CFileSeen{path, 0, false, false, false, std::nullopt, {}});
    return m_files.back();
}

// Checks the folders of all streams before any stream is registered, so a bad folder stops the run
// before the recorder has begun anything. The write check comes first because it also creates the
// folder that CheckStorage is asked about.
bool CRecordSession::CState::Prepare() {
    for (std::int32_t id = 1; id <= m_opt.m_streams; ++id) {
        CStreamRun s;
        s.m_id = id;
        s.m_folder = StreamFolder(m_opt.m_out, m_opt.m_streams, id);
        const std::string problem = PrepareFolder(s.m_folder);
        if (!problem.empty()) {
            m_rep.Error(problem);
            return false;
        }
        const std::int32_t free = m_rec.CheckStorage(s.m_folder);
        if (free < 0) {
            m_rep.Error("storage folder " + s.m_folder + " refused: " + StorageCheckText(free));
            return false;
        }
        // Taken before recording, so that Finish blames the run only for temporary files that are
        // new. Finish also passes over "a.mp4.tmp" when "a.mp4" is a file it already knows, since
        // Judge has reported on that one.
        m_tmp_before[s.m_folder] = TemporaryFiles(s.m_folder);
        m_streams.push_back(std::move(s));
    }
    return true;
}

bool CRecordSession::CState::RegisterStreams() {
    const CVideoInfo& v = m_input.m_video;
    const auto video = BuildVideoParam(v);
    m_has_audio = m_input.m_audio.has_value();
    // Without audio the rate is 0, so the audio slots do not raise the result.
    const std::int32_t sizing = SizingPreRecordTime(m_opt.m_pre, v.m_framerate,
                                                    m_has_audio ? m_input.m_audio_frames_per_second : 0.0);
    for (CStreamRun& s : m_streams) {
        std::int32_t rc = m_rec.BeginStream(s.m_id);
        if (rc != 0) {
            m_rep.Error("stream " + std::to_string(s.m_id) + " could not be registered (result " +
                        std::to_string(rc) + ")");
            return false;
        }
        // Must come before the parameters: they create the ring buffers, sized from this time.
        m_rec.SetPreRecordTime(s.m_id, sizing);
        rc = m_rec.SetVideoParam(s.m_id, video.data(), static_cast<std::int32_t>(video.size()));
        // These two codes get their own text because the cause is known and the user can act on
        // it; other refusals show the bare number.
        if (rc == -2 || rc == -3) {
            m_rep.Error("the picture is " + std::to_string(v.m_width) + "x" + std::to_string(v.m_height) +
                        ", smaller than the recorder takes (at least 40x30)");
            return false;
        }
        if (rc != 0) {
            m_rep.Error("the video parameters were refused (result " + std::to_string(rc) + ")");
            return false;
        }
        if (m_has_audio) {
            const auto audio = BuildAudioParam(*m_input.m_audio);
            rc = m_rec.SetAudioParam(s.m_id, audio.data(), static_cast<std::int32_t>(audio.size()));
            if (rc != 0) {
                m_rep.Warning("the audio parameters were refused (result " + std::to_string(rc) +
                              "); recording video only");
                // One refusal turns audio off for the whole session: the streams after this one
                // are not offered it, and Push drops audio frames for all of them.
                m_has_audio = false;
            }
        }
    }
    return true;
}

// Begins one recording per stream. When one fails, those already begun are left running here; Run
// then goes to Finish, whose StopAll ends them.
bool CRecordSession::CState::BeginRecordings() {
    for (CStreamRun& s : m_streams) {
        const std::int32_t id = m_rec.BeginFile(s.m_id, s.m_folder, m_opt.m_pre, m_opt.m_duration,
                                                m_opt.m_max_file, m_opt.m_stream_type);
        if (id < 0) {
            m_rep.Error("the recording on stream " + std::to_string(s.m_id) + " could not begin: " +
                        BeginFileResultText(id) + " (result " + std::to_string(id) + ")");
            return false;
        }
        s.m_file_id = id;
        // The index comes from the element's place in the vector, which no longer changes after
        // Prepare. An event whose id is not in the map is shown as stream 0 and does not touch any
        // stream's state.
        m_stream_of_file[id] = static_cast<std::size_t>(&s - m_streams.data());
    }
    m_recording = true;
    // Set once all recordings have begun; AllDone and the deadline in Run count from here.
    m_record_start_ms = m_clock.NowMs();
    return true;
}

// True when each stream has either ended all its planned files or gone quiet after its time was
// up.
bool CRecordSession::CState::AllDone() {
    const double now = m_clock.NowMs();
    for (const CStreamRun& s : m_streams) {
        if (static_cast<std::int64_t>(s.m_ended.size()) >= m_planned_files) continue;
        // Files end on the recorder's clock and a slow one makes fewer of them: a recording whose time is
        // up and whose next file did not follow its last one at once has finished too.
        const bool quiet = s.m_between_files && now - s.m_last_end_ms >= kNextFileWaitMs;
        // With a duration of 60 s and 2 of 3 planned files ended, the stream counts as finished
        // once 60 s have passed since the start and 2 s since its last end with no new begin.
        if (!(quiet && now - m_record_start_ms >= m_opt.m_duration * 1000.0)) return false;
    }
    return true;
}

// Hands one frame to each stream with the same extra record, so all streams are fed alike and one
// log per kind serves the checks of all their files.
void CRecordSession::CState::Push(const CMediaFrame& f) {
    if (!f.m_video && !m_has_audio) return;
    const auto extra = BuildFrameExtra(f.m_key, f.m_time_ms);
    const auto length = static_cast<std::int32_t>(f.m_data.size());
    for (const CStreamRun& s : m_streams) {
        const std::int32_t rc =
            f.m_video ? m_rec.AddVideoFrame(s.m_id, f.m_data.data(), length, extra.data(), kFrameExtraSize)
                      : m_rec.AddAudioFrame(s.m_id, f.m_data.data(), length, extra.data(), kFrameExtraSize);
        // Counted per stream and result code. The frame is still logged as pushed, so a gap it
        // leaves inside a file shows up as a missing frame.
        if (rc != 0) ++m_refused[rc];
    }
    ++(f.m_video ? m_video_pushed : m_audio_pushed);
    (f.m_video ? m_pushed_video : m_pushed_audio).Append(FrameHash(f.m_data.data(), f.m_data.size()));
}

// One turn of the loop's side work: recorder messages first, as they can queue read-backs, then
// finished checks, then progress, which can use the sizes just judged.
void CRecordSession::CState::Pump(std::uint32_t timeoutMs) {
    m_rec.PumpMessages(timeoutMs);
    TakeChecks(false);
    ShowProgress(false);
}

void CRecordSession::CState::ShowProgress(bool force) {
    if (!m_recording) return;
    const double now = m_clock.NowMs();
    if (!force && now - m_last_progress_ms < kProgressEveryMs) return;
    m_last_progress_ms = now;
    std::int64_t bytes = 0;
    // A judged file uses the size in its report, which also keeps a file deleted by --discard in
    // the total.
    for (const CFileSeen& f : m_files) bytes += f.m_report ? f.m_report->m_bytes : SizeOf(f.m_path);
    m_rep.Progress(Since(m_record_start_ms), m_opt.m_duration, static_cast<std::int32_t>(m_files.size()), bytes,
                   m_video_pushed + m_audio_pushed);
}

// Gives the probe the configuration bytes the recorder received. Above 256 bytes BuildVideoParam
// sends none, so the probe gets none either; the two limits must change together.
std::vector<std::uint8_t> CRecordSession::CState::FirstPrefix() const {
    const std::vector<std::uint8_t>& vol = m_input.m_video.m_vol;
    return vol.size() <= kMaxVolBytes ? vol : std::vector<std::uint8_t>{};
}

// Reads a file back and compares its frames with those pushed: on the checking threads, never on the one
// that feeds. Each file must hold an unbroken run of what was pushed, from its first key frame on.
static CFileReport ReadBackAndCompare(const CSessionHooks& hooks, const std::string& path,
                                      const std::vector<std::uint8_t>& prefix, const CFrameLog& video,
                                      const CFrameLog& audio) {
    CFileReport r = hooks.m_probe(path, prefix);
    // The logs are copied after the read, so they hold at least all that was logged when it began.
    // An unreadable file skips the comparison, and Judge does not look at its match flags.
    if (r.m_readable) {
        const CContinuity v = CheckContinuity(video.Snapshot(), r.m_video_hashes);
        const CContinuity a = CheckContinuity(audio.Snapshot(), r.m_audio_hashes);
        r.m_video_matched = v.m_matched;
        r.m_missing_video_frames = v.m_matched ? v.m_missing : 0;
        r.m_audio_matched = a.m_matched;
        r.m_missing_audio_frames = a.m_matched ? a.m_missing : 0;
    }
    // Reports are kept until the summary, which needs the counts and not the hashes, so the lists
    // are freed here.
    r.m_video_hashes = {};
    r.m_audio_hashes = {};
    return r;
}

// Asks for one read-back per file however often it is called; both OnProcessEnd and Finish call
// it.
void CRecordSession::CState::Check(CFileSeen& f) {
    if (f.m_queued) return;
    f.m_queued = true;
    m_checks->Add(f.m_path);
}

// What a file's read-back says; with --discard a file that passed is deleted, one that did not is kept
// for a look at it.
void CRecordSession::CState::Judge(CFileReport r) {
    // The report must carry the same path that Check queued. Under any other spelling Seen would
    // add a second entry and leave the first without its report.
    CFileSeen& f = Seen(r.m_path);
    std::error_code ec;
    if (!r.m_readable && fs::exists(f.m_path + ".tmp", ec))
        f.m_problems.push_back(m_rep.Shown(f.m_path) + " was left under its temporary name");
    else if (!r.m_readable)
        f.m_problems.push_back(m_rep.Shown(f.m_path) + " is not readable: " + r.m_problem);
    // Video and audio are judged alike. A mismatch hides the missing count, which means nothing
    // when the frames could not be lined up.
    for (const auto& [kind, matched, missing] :
         {std::tuple<const char*, bool, std::int64_t>{"video", r.m_video_matched, r.m_missing_video_frames},
          {"audio", r.m_audio_matched, r.m_missing_audio_frames}}) {
        if (!r.m_readable) break;
        if (!matched)
            f.m_problems.push_back(std::string("the ") + kind + " frames of " + m_rep.Shown(f.m_path) +
                                   " are not those that were pushed");
        else if (missing > 0)
            f.m_problems.push_back(std::to_string(missing) + " " + kind + " frames are missing inside " +
                                   m_rep.Shown(f.m_path));
    }
    f.m_report = std::move(r);
    if (!m_opt.m_discard || !f.m_problems.empty()) return;
    // A file that is already gone gives false without an error, so it is neither marked deleted
    // nor listed as a problem.
    f.m_report->m_deleted = fs::remove(f.m_path, ec);
    if (ec) f.m_problems.push_back("cannot delete " + m_rep.Shown(f.m_path) + ": " + ec.message());
}

// The read-backs finished so far (wait: all that were asked for).
void CRecordSession::CState::TakeChecks(bool wait) {
    if (!m_checks) return;
    for (CFileReport& r : wait ? m_checks->WaitAll() : m_checks->TakeDone()) Judge(std::move(r));
}

// Ends the run on success and failure alike, even when no stream was registered. The order
// matters: stop, deliver the last events, queue what is left, wait for the results, then build the
// summary.
int CRecordSession::CState::Finish(bool failed) {
    // Set before the stop, so that ends caused by StopAll are not counted as files a recording
    // ended by itself.
    m_stopping = true;
    m_rec.StopAll();
    m_rec.PumpMessages(0);  // notifications the record threads posted before they were stopped
    for (CFileSeen& f : m_files) Check(f);  // files that never ended are read back as they are
    // Waiting here gives each entry the report that is moved out below.
    TakeChecks(true);

    CRunSummary sum;
    sum.m_video_frames_pushed = m_video_pushed;
    sum.m_audio_frames_pushed = m_audio_pushed;
    sum.m_seconds = Since(m_start_ms);
    if (m_signal != 0) sum.m_stopped_by = m_hooks.m_signal_name ? m_hooks.m_signal_name(m_signal) : "a signal";
    for (CFileSeen& f : m_files) {
        sum.m_problems.insert(sum.m_problems.end(), f.m_problems.begin(), f.m_problems.end());
        if (f.m_begun && !f.m_ended) sum.m_problems.push_back("no ProcessEnd came for " + m_rep.Shown(f.m_path));
        // Moves the report out, so m_files is no longer fit for progress or a second Finish.
        sum.m_files.push_back(std::move(*f.m_report));
    }
    for (const auto& [code, count] : m_refused)
        sum.m_problems.push_back(std::to_string(count) + " frames were refused by the recorder (result " +
                                 std::to_string(code) + ")");
    for (const auto& [folder, before] : m_tmp_before)
        for (const std::string& tmp : TemporaryFiles(folder))
            if (!before.count(tmp) && !m_file_index.count(tmp.substr(0, tmp.size() - 4)))
                sum.m_problems.push_back(m_rep.Shown(tmp) + " is an unfinished file");
    if (m_recording && m_files.empty()) sum.m_problems.push_back("no file was recorded");

    if (failed)
        sum.m_exit_code = kExitFailed;
    else if (m_signal != 0)
        sum.m_exit_code = 128 + m_signal;
    else if (!sum.m_problems.empty())
        sum.m_exit_code = kExitProblems;
    // A run that failed before any recording or file has already shown its error, so it gets no
    // summary.
    if (m_recording || !m_files.empty()) m_rep.Summary(sum);
    // A failure outranks a signal and a signal outranks problems: signal 2 gives 130 even if files
    // had problems. If none applies, the summary's initial code stands.
    return sum.m_exit_code;
}

// Builds the state, the checking threads and the link to the recorder, in that order. The thread
// count is half the processors, rounded up and held to 1 to 4: 4 processors give 2, 16 give 4, and
// an unknown count (0) gives 1.
CRecordSession::CRecordSession(const CToolOptions& options, const CInputDescription& input, IFrameSource& source,
                               IRecorderApi& recorder, CReporter& reporter, IClock& clock, CSessionHooks hooks)
    : m_s(std::make_unique<CState>(options, input, source, recorder, reporter, clock, std::move(hooks))) {
    // A few reads at a time: files of many streams end together, and the recording needs the rest.
    const unsigned workers = std::clamp((std::thread::hardware_concurrency() + 1) / 2, 1u, 4u);
    CState& s = *m_s;
    // The lambda keeps a reference to the state, which lives on the heap behind m_s, and its own
    // copy of the prefix.
    s.m_checks = std::make_unique<CProbeQueue>(
        [&s, prefix = s.FirstPrefix()](const std::string& path) {
            return ReadBackAndCompare(s.m_hooks, path, prefix, s.m_pushed_video, s.m_pushed_audio);
        },
        workers);
    // Connected last, because an end event needs m_checks to exist.
    m_s->m_rec.SetEvents(this);
}

// Disconnects while the state is still whole; the members are destroyed after this body.
CRecordSession::~CRecordSession() { m_s->m_rec.SetEvents(nullptr); }

void CRecordSession::OnProcessBegin(std::int32_t fileId, const std::string& path) {
    CState& s = *m_s;
    const auto it = s.m_stream_of_file.find(fileId);
    const std::int32_t stream = it == s.m_stream_of_file.end() ? 0 : s.m_streams[it->second].m_id;
    CFileSeen& f = s.Seen(path);
    f.m_file_id = fileId;
    f.m_begun = true;
    // A new file has followed, so the quiet time in AllDone no longer applies.
    if (it != s.m_stream_of_file.end()) s.m_streams[it->second].m_between_files = false;
    s.m_rep.Event("ProcessBegin", stream, fileId, path, s.Since(s.m_start_ms), false);
}

void CRecordSession::OnProcessEnd(std::int32_t fileId, const std::string& path) {
    CState& s = *m_s;
    const auto it = s.m_stream_of_file.find(fileId);
    const std::int32_t stream = it == s.m_stream_of_file.end() ? 0 : s.m_streams[it->second].m_id;
    CFileSeen& f = s.Seen(path);
    // Read before m_ended is set, or each end would look like a repeat.
    const bool repeat = f.m_ended;
    f.m_file_id = fileId;
    f.m_ended = true;
    if (!s.m_stopping && it != s.m_stream_of_file.end()) {
        CStreamRun& run = s.m_streams[it->second];
        run.m_ended.insert(path);
        run.m_between_files = true;
        run.m_last_end_ms = s.m_clock.NowMs();
    }
    s.m_rep.Event("ProcessEnd", stream, fileId, path, s.Since(s.m_start_ms), repeat);
    // The stop fires the end of a finished file once more: its read-back was asked for already.
    s.Check(f);
}

// Returns the exit code. All ways out pass through Finish, so the recorder is stopped and files
// are checked after a failure too.
int CRecordSession::Run() {
    CState& s = *m_s;
    s.m_start_ms = s.m_clock.NowMs();
    for (const std::string& w : s.m_input.m_warnings) s.m_rep.Warning(w);
    if (!s.Prepare() || !s.RegisterStreams()) return s.Finish(true);
    s.m_planned_files = PlannedFileCount(s.m_opt.m_duration, s.m_opt.m_max_file);

    // With pre 5 this is 6000 ms of media.
    const double warmupMs = (s.m_opt.m_pre + 1) * 1000.0;
    // Files end on the recorder's own clock; this bound only catches a recording that never finishes.
    const double deadlineMs = (s.m_opt.m_duration + 2.0 * static_cast<double>(s.m_planned_files) + 15.0) * 1000.0;
    bool failed = false;
    bool haveFirst = false;
    double firstMediaMs = 0.0;
    double firstWallMs = 0.0;
    bool haveKey = false;
    double firstKeyMs = 0.0;
    CMediaFrame frame;
    std::string error;
    s.m_rep.Info("buffering " + std::to_string(s.m_opt.m_pre + 1) + " s before the recording begins");
    while (!s.StopAsked()) {
        if (s.m_recording && s.AllDone()) break;
        // For 60 s and 3 planned files the bound is 60 + 2 * 3 + 15 = 81 s from the start of
        // recording.
        if (s.m_recording && s.m_clock.NowMs() - s.m_record_start_ms > deadlineMs) {
            s.m_rep.Warning("the recordings did not finish in the expected time; stopping them");
            break;
        }
        // No frame means one of four things: a read error fails the run, an end before recording
        // fails it as too short, an end during recording stops it normally, and a stop request
        // that cut the read short is left to Finish.
        if (!s.m_source.Next(frame, &error)) {
            if (!error.empty()) {
                s.m_rep.Error(error);
                failed = true;
            } else if (!s.StopAsked() && !s.m_recording) {
                s.m_rep.Error("the input ended before " + std::to_string(s.m_opt.m_pre + 1) +
                              " s were buffered; use a longer input or --loop");
                failed = true;
            } else if (!s.StopAsked()) {
                s.m_rep.Info("the input ended; stopping the recordings");
            }
            break;
        }
        const double now = s.m_clock.NowMs();
        if (!haveFirst) {
            haveFirst = true;
            firstMediaMs = frame.m_time_ms;
            firstWallMs = now;
        }
        if (s.m_input.m_paced) {
            // Media time is mapped to the clock from the first frame: if that had stamp 1000 and
            // came at 50000, stamp 1040 is due at 50040. Counting from the first frame keeps small
            // delays from adding up.
            const double due = firstWallMs + (frame.m_time_ms - firstMediaMs);
            // Waits inside Pump, so events and checks go on meanwhile. Rounding up keeps a rest of
            // 0.3 ms from becoming a timeout of 0 and a busy loop.
            for (double t = s.m_clock.NowMs(); t < due && !s.StopAsked(); t = s.m_clock.NowMs())
                s.Pump(static_cast<std::uint32_t>(std::min<double>(std::ceil(due - t), kPumpSliceMs)));
            if (s.StopAsked()) break;
        }
        s.Push(frame);
        // Needed for live sources, which skip the waiting loop above, and for paced frames that
        // are already late.
        s.Pump(0);
        if (frame.m_video && frame.m_key && !haveKey) {
            haveKey = true;
            firstKeyMs = frame.m_time_ms;
        }
        // The first file starts at a key frame more than pre + 1 s before the newest frame: begin once
        // one is buffered (or, for an input that sends no key frames, after a while anyway).
        const bool buffered = haveKey && frame.m_video && frame.m_time_ms - firstKeyMs > warmupMs;
        // With pre 5 and the first key frame at 0, recording begins at the first video frame
        // stamped after 6000 ms. Without one it begins 16 s after the first frame arrived, by the
        // clock.
        if (!s.m_recording && (buffered || s.m_clock.NowMs() - firstWallMs >= warmupMs + kKeyFrameWaitMs)) {
            if (!s.BeginRecordings()) {
                failed = true;
                break;
            }
            s.ShowProgress(true);
        }
    }
    return s.Finish(failed);
}

}  // namespace vxtool
