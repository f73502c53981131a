// Sequences of the control's stream operations (BeginStream, SetVideoParam, SetAudioParam, AddVideoFrame,
// AddAudioFrame, StopStream) with ids, lengths and buffers from the input, on a fresh control per run; no
// recording is started. Every answer is checked against a model of the registered streams.
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "FuzzInput.h"
#include "control/VexmoraCtrl.h"

namespace {

// The expected state of one registered stream. An id missing from the map is an unregistered
// stream; the two flags decide whether a frame is expected to be stored or answered with -2.
struct StreamModel {
    bool video = false;  // a video ring buffer exists
    bool audio = false;
};

// About one id in eight is an arbitrary 32-bit value. The rest fall in -1 to 2, so that operations
// often meet on the same stream and duplicates, restarts and stops of known ids occur.
std::int32_t PickId(CFuzzInput& in) { return in.Below(8) == 0 ? in.I32() : static_cast<std::int32_t>(in.Below(4)) - 1; }

// Writes the value in little-endian order on any host. It does not check the range, so the caller
// must have at + 4 bytes in b.
void Put32(std::vector<BYTE>& b, std::size_t at, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<BYTE>(u >> (8 * i));
}

// A parameter record of the given room: its bytes from the input, some fields set to telling values.
std::vector<BYTE> Record(CFuzzInput& in, std::size_t room) {
    std::vector<BYTE> b = in.Bytes(room);
    // The input may run out early; the zeros bring the record to its full room, so the length
    // passed to the control is backed by real bytes.
    b.resize(room, 0);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    CFuzzInput in(data, size);
    CVexmoraCtrl ctrl;
    FUZZ_CHECK(ctrl.FinalConstruct() == S_OK);
    std::map<std::int32_t, StreamModel> streams;

    // Each pass reads at least an id and an operation from the input, so the loop ends with it.
    while (!in.Empty()) {
        const std::int32_t id = PickId(in);
        // None of the expected answers has this value, so a call that leaves ret unwritten fails
        // its check.
        std::int32_t ret = 12345;
        // Taken before the call, because the expected answer depends on the state the operation
        // finds, not on the one it leaves.
        const bool known = streams.count(id) != 0;
        switch (in.U8() % 8) {
            case 0:
                FUZZ_CHECK(ctrl.BeginStream(id, &ret) == S_OK);
                FUZZ_LOG("BeginStream(%d) = %d\n", id, ret);
                FUZZ_CHECK(ret == (known ? -1 : 0));
                if (!known) streams[id] = StreamModel{};
                break;
            case 1:
                FUZZ_CHECK(ctrl.StopStream(id, &ret) == S_OK);
                FUZZ_LOG("StopStream(%d) = %d\n", id, ret);
                FUZZ_CHECK(ret == (known ? 0 : -1));
                // Erasing drops the ring flags as well: a stream begun again under this id must
                // refuse frames until its parameters are set anew.
                streams.erase(id);
                break;
            case 2: {  // SetVideoParam
                const std::int32_t length = static_cast<std::int32_t>(in.Below(600)) + (in.Bool() ? 0 : 500);
                // A length of 0 still gets a one-byte buffer, so that a null record comes from
                // nullRecord alone.
                std::vector<BYTE> rec = Record(in, length > 0 ? static_cast<std::size_t>(length) : 1);
                // Width and height run from -10 to 89, on both sides of the limits 40 and 30.
                const std::int32_t width = static_cast<std::int32_t>(in.Below(100)) - 10;
                const std::int32_t height = static_cast<std::int32_t>(in.Below(100)) - 10;
                if (rec.size() >= VIDEO_PARAM::kSize) {
                    Put32(rec, 256, width);
                    Put32(rec, 260, height);
                    // Gives -20 to 279, past both ends of the accepted 1 to 256. The expected
                    // answer does not depend on it, since the control stores a bad vol length as 0
                    // and goes on.
                    if (in.Bool()) Put32(rec, 532, static_cast<std::int32_t>(in.Below(300)) - 20);
                }
                const bool nullRecord = in.Below(16) == 0;
                FUZZ_CHECK(ctrl.SetVideoParam(id, nullRecord ? nullptr : rec.data(), length, &ret) == S_OK);
                std::int32_t want = 0;
                // The order matters when several things are wrong at once: width 10 with height 10
                // must give -2, because the control tests the width first.
                if (nullRecord || length < static_cast<std::int32_t>(VIDEO_PARAM::kSize) || !known) {
                    want = -1;
                } else if (width < 40) {
                    want = -2;
                } else if (height < 30) {
                    want = -3;
                }
                FUZZ_LOG("SetVideoParam(%d, len %d, w %d, h %d) = %d, want %d\n", id, length, width, height, ret, want);
                FUZZ_CHECK(ret == want);
                // The flag is never cleared by a later refused record, as the control keeps the
                // ring it has.
                if (want == 0) streams[id].video = true;
                break;
            }
            case 3: {  // SetAudioParam
                const std::int32_t length = static_cast<std::int32_t>(in.Below(400));
                // The spare byte keeps data() from being null when the length is 0.
                std::vector<BYTE> rec = Record(in, static_cast<std::size_t>(length) + 1);
                const bool nullRecord = in.Below(16) == 0;
                FUZZ_CHECK(ctrl.SetAudioParam(id, nullRecord ? nullptr : rec.data(), length, &ret) == S_OK);
                const bool refused = nullRecord || length < static_cast<std::int32_t>(AUDIO_PARAM::kSize) || !known;
                FUZZ_LOG("SetAudioParam(%d, len %d) = %d\n", id, length, ret);
                FUZZ_CHECK(ret == (refused ? -1 : 0));
                if (!refused) streams[id].audio = true;
                break;
            }
            // Three of the eight values lead here, so frames come up more often than any other
            // operation.
            case 4:
            case 5:
            case 6: {  // AddVideoFrame / AddAudioFrame
                const bool video = in.Bool();
                const std::uint32_t pick = in.Below(16);
                // One pick in sixteen is any 32-bit length, negative ones included, and one is 0;
                // the others stay below 70000.
                std::int32_t length = pick == 0 ? in.I32() : pick == 1 ? 0 : static_cast<std::int32_t>(in.Below(70000));
                std::vector<BYTE> frame = in.Bytes(length > 0 ? static_cast<std::size_t>(length) : 0);
                if (length > 0)
                    frame.resize(static_cast<std::size_t>(length) > (1u << 20) ? 0 : static_cast<std::size_t>(length),
                                 0x11);
                // Over 1 MiB the buffer was emptied instead of filled, so the length follows it:
                // 2000000 becomes 0, pFrame becomes null and the expected answer is -1.
                if (length > 0 && frame.size() != static_cast<std::size_t>(length))
                    length = static_cast<std::int32_t>(frame.size());
                std::vector<BYTE> extra = in.Bytes(16);
                extra.resize(16, 0);
                if (in.Bool()) extra[0] = 1;  // key frame
                // The unusual lengths are -1 to 14, each either negative or too short; the usual
                // one is exactly 16.
                const std::int32_t extraLength = in.Below(8) == 0 ? static_cast<std::int32_t>(in.Below(16)) - 1 : 16;
                const bool nullFrame = in.Below(16) == 0;
                const bool nullExtra = in.Below(16) == 0;
                const BYTE* pFrame = nullFrame || frame.empty() ? nullptr : frame.data();
                const BYTE* pExtra = nullExtra ? nullptr : extra.data();
                const HRESULT hr = video ? ctrl.AddVideoFrame(id, pFrame, length, pExtra, extraLength, &ret)
                                         : ctrl.AddAudioFrame(id, pFrame, length, pExtra, extraLength, &ret);
                FUZZ_CHECK(hr == S_OK);
                std::int32_t want = 0;
                // The extra record's length is compared unsigned: a negative one counts as very large, and only
                // the record's first 16 bytes are ever read.
                if (pExtra == nullptr || static_cast<std::uint32_t>(extraLength) < 16 || pFrame == nullptr ||
                    length <= 0) {
                    want = -1;
                } else if (!known || !(video ? streams[id].video : streams[id].audio)) {
                    // The map is read with streams[id] only when the id is known, since || stops
                    // before it otherwise; the lookup therefore adds no stream to the model.
                    want = -2;
                }
                FUZZ_LOG("Add%sFrame(%d, %s, %d, %s, %d) = %d, want %d\n", video ? "Video" : "Audio", id,
                         pFrame ? "frame" : "null", length, pExtra ? "extra" : "null", extraLength, ret, want);
                FUZZ_CHECK(ret == want);
                break;
            }
            default: {
                // Unknown recordings and the notification pump never fail loudly.
                FUZZ_CHECK(ctrl.ExistFileStatus(in.I32(), &ret) == S_OK);
                ctrl.PumpMessages(0);
                break;
            }
        }
    }
    ctrl.FinalRelease();
    return 0;
}
