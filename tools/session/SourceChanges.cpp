// What changes about a live source while the run follows it: it is open at last (or never), its media
// changes, its packets are lost on the network, its feed ends on a failure.
#include <algorithm>

#include "tools/input/SourceUrl.h"
#include "tools/session/SessionState.h"

namespace vx::tool {

namespace {

// Packet losses are told at most this often, each time with those since the last word.
constexpr double kLossNoteEveryMs = 5000.0;

std::string Picture(const CInputDescription& d) {
    return d.m_video.m_codec + " " + std::to_string(d.m_video.m_width) + "x" + std::to_string(d.m_video.m_height);
}

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string InputState(const CInputRun& in) {
    if (!in.m_usable && !in.m_lost) return "failed";
    if (in.m_lost) return "lost";
    if (in.m_ended_early) return "ended early";
    if (in.m_open_attempts > 0) return "opened late";
    if (in.m_sum.m_stalls > 0) return "stalled";
    if (in.m_sum.m_packets_lost > 0) return "lossy";
    return "complete";
}

// An input its feed opens: handed to the recorder once it is open, failed when its feed gave up.
void CRecordSession::CState::FollowOpening(CInputRun& in) {
    const CFeedStatus st = in.m_feeds.front()->Status();
    if (st.m_media > 0) {
        Opened(in);
    } else if (st.m_finished) {
        FailInput(in, st.m_error.empty() ? "cannot open input " + MaskedUrl(in.m_spec.m_url) : st.m_error);
    }
}

void CRecordSession::CState::Opened(CInputRun& in) {
    CFeed& feed = *in.m_feeds.front();
    const CFeedStatus st = feed.Status();
    in.m_desc = feed.Media();
    in.m_opened_ms = m_clock.NowMs();
    for (const std::string& w : in.m_desc.m_warnings) m_rep.Warning(w);
    m_rep.Info(Describe(in.m_desc, MaskedUrl(in.m_spec.m_url)));
    if (!RegisterStreams(in, true)) {
        FailInput(in, "input " + in.m_spec.m_name + " could not be registered");
        return;
    }
    if (in.m_open_attempts > 0) {
        InputProblem(in,
                     "was open only at " + Seconds(in.m_opened_ms - m_start_ms) + ", after " +
                         std::to_string(in.m_open_attempts) + (in.m_open_attempts == 1 ? " attempt" : " attempts"),
                     false);
    }
    in.m_usable = true;
    in.m_media = st.m_media;
    feed.MediaApplied(in.m_media, in.m_has_audio);
}

void CRecordSession::CState::FailInput(CInputRun& in, const std::string& why) {
    m_rep.Error(why);
    in.m_sum.m_problems.push_back(why);
    in.m_failed = true;
    in.m_usable = false;
    for (std::unique_ptr<CFeed>& f : in.m_feeds) f->Finish();
    for (const std::size_t index : in.m_streams) m_streams[index].m_done = true;
}

// A source that changed its picture (on its session, or when it came back): its recordings end, the
// recorder gets the new parameters, and new recordings begin on them once the pre-record time is buffered.
void CRecordSession::CState::FollowMedia(CInputRun& in) {
    CFeed& feed = *in.m_feeds.front();
    const CFeedStatus st = feed.Status();
    if (st.m_media <= in.m_media) return;
    const CInputDescription media = feed.Media();
    m_rep.Source("media_changed", in.m_spec.m_name, Since(m_start_ms),
                 Picture(in.m_desc) + " became " + Picture(media) +
                     "; its files are closed, a new recording begins on the new picture");
    for (const std::size_t index : in.m_streams) StopRecording(m_streams[index]);
    in.m_desc = media;
    if (!RegisterStreams(in, false)) {
        InputProblem(in, "took media the recorder refused: " + Picture(media), false);
        for (std::unique_ptr<CFeed>& f : in.m_feeds) f->Finish();
        for (const std::size_t index : in.m_streams) m_streams[index].m_done = true;
        return;
    }
    in.m_media = st.m_media;
    feed.MediaApplied(in.m_media, in.m_has_audio);
}

// A feed that ended on a failure says why: in an event, and in the input's problems unless its loss said
// it already.
void CRecordSession::CState::FollowEnd(CInputRun& in, const CFeedStatus& st) {
    if (!st.m_finished || st.m_error.empty() || in.m_end_told) return;
    in.m_end_told = true;
    m_rep.Source("input_ended", in.m_spec.m_name, Since(m_start_ms), st.m_error);
    in.m_sum.m_reason = st.m_error;
    const bool told = std::any_of(in.m_sum.m_problems.begin(), in.m_sum.m_problems.end(),
                                  [&](const std::string& p) { return EndsWith(p, st.m_error); });
    if (!told) InputProblem(in, "ended at " + Seconds(m_clock.NowMs() - m_start_ms) + ": " + st.m_error, false);
    if (!in.m_lost) in.m_ended_early = true;
}

// Packets the network lost: told as they happen, at most every few seconds.
void CRecordSession::CState::FollowLosses(CInputRun& in, const CFeedStatus& st) {
    const double now = m_clock.NowMs();
    if (st.m_packets_lost <= in.m_lost_told || now - in.m_lost_told_ms < kLossNoteEveryMs) return;
    const std::int64_t news = st.m_packets_lost - in.m_lost_told;
    in.m_lost_told = st.m_packets_lost;
    in.m_lost_told_ms = now;
    m_rep.Source("packets_lost", in.m_spec.m_name, Since(m_start_ms),
                 std::to_string(news) + " RTP packets lost on the network (" + std::to_string(st.m_packets_lost) +
                     " in all); the files hold damaged pictures");
}

}  // namespace vx::tool
