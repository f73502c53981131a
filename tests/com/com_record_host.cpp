// A Windows host that records a real H.264 stream (with G.711 audio) through Vexmora.dll while pumping
// messages, as a host application does. Run by record_test.sh, which checks the files with ffprobe.
//
// usage: com_record_host CLIP.h264 STORAGE_FOLDER
// Prints "FILE <path>" for every file reported by ProcessEnd, and "MODULE <path>" for the Vexmora.dll
// that the ProgID led this process to.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ComTestUtil.h"

#include <shellapi.h>

namespace {

// Both paths are set by main before the tests run; the fixture and the tests then read them.
std::wstring g_clip;
std::wstring g_storage;

// One access unit of the clip.
struct Frame {
    std::vector<unsigned char> bytes;
    // Set when the access unit contains a slice of an IDR picture (NAL type 5).
    bool key;
};

// Splits an Annex B stream (made with access unit delimiters) into access units; the first SPS and PPS
// become the codec configuration bytes.
std::vector<Frame> LoadClip(const std::wstring& path, std::vector<unsigned char>* config) {
    std::ifstream in(std::string(path.begin(), path.end()), std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<size_t> starts;  // offset of every start code
    // Stopping at i + 3 leaves at least one byte after the three-byte start code, so the header
    // read below stays inside the data. For 00 00 00 01 the match is at offset 1, and the zero
    // before it moves the recorded start back to 0.
    for (size_t i = 0; i + 3 < data.size(); ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            starts.push_back(i > 0 && data[i - 1] == 0 ? i - 1 : i);
    std::vector<Frame> frames;
    for (size_t n = 0; n < starts.size(); ++n) {
        const size_t begin = starts[n];
        const size_t end = n + 1 < starts.size() ? starts[n + 1] : data.size();
        // The header byte follows the start code: for 00 00 01 it is at begin + 3, for 00 00 00 01
        // at begin + 4.
        const size_t header = data[begin + 2] == 1 ? begin + 3 : begin + 4;
        // The low five bits are the NAL type: 0x67 gives 7 (SPS), 0x68 gives 8 (PPS), 0x65 gives 5
        // (IDR slice) and 0x09 gives 9 (delimiter).
        const int type = data[header] & 0x1F;
        // A delimiter opens a new access unit. The first NAL unit opens one whatever its type, so
        // that back() has an element to work on.
        if (type == 9 || frames.empty()) frames.push_back({{}, false});
        frames.back().bytes.insert(frames.back().bytes.end(), data.begin() + static_cast<long>(begin),
                                   data.begin() + static_cast<long>(end));
        if (type == 5) frames.back().key = true;
        // Parameter sets are added with their start codes while the total stays within 256 bytes,
        // the room that SetUpStream has between offsets 276 and 532. One that would pass the limit
        // is left out.
        if ((type == 7 || type == 8) && config->size() + (end - begin) <= 256)
            config->insert(config->end(), data.begin() + static_cast<long>(begin),
                           data.begin() + static_cast<long>(end));
    }
    return frames;
}

// Builds the 16 bytes sent with a frame: the key flag in bytes 0 to 3, zeros in 4 to 7 and the
// time in milliseconds as a double in 8 to 15. The array reference accepts no other size.
void Extra(unsigned char (&extra)[16], bool key, double ms) {
    std::memset(extra, 0, sizeof(extra));
    const std::uint32_t flag = key ? 1 : 0;
    std::memcpy(extra, &flag, 4);
    std::memcpy(extra + 8, &ms, 8);
}

// Handles the messages already waiting and returns without blocking. The recorder's notifications
// arrive as messages of this thread, so a sink hears of files that begin or end by themselves only
// while this runs.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Feeds the stream in real time (40 ms per video frame, two 20 ms audio frames each) and pumps messages,
// until done() or the frame budget is spent.
class CFeeder {
public:
    // The feeder keeps a plain pointer and a reference, so the control and the frames must outlive
    // it.
    CFeeder(IVexmoraCtrl* ctrl, LONG stream, const std::vector<Frame>& frames)
        : m_ctrl(ctrl), m_stream(stream), m_frames(frames) {}

    // The condition is tested before each frame, so a run can end with no frame sent. With a
    // budget of 400 frames a wait gives up after 16 seconds or a little more.
    template <class Done>
    void Run(int maxFrames, Done done) {
        for (int i = 0; i < maxFrames && !done(); ++i) {
            // The clip repeats when it runs out: with 60 frames, frame 60 is frame 0 again, while
            // the time stamps go on rising.
            const Frame& f = m_frames[m_next++ % m_frames.size()];
            unsigned char extra[16];
            LONG r = 0;
            Extra(extra, f.key, m_ms);
            m_ctrl->AddVideoFrame(m_stream, const_cast<unsigned char*>(f.bytes.data()),
                                  static_cast<LONG>(f.bytes.size()), extra, 16, &r);
            EXPECT_EQ(r, 0);
            // At 8000 one-byte samples a second, 160 bytes last 20 ms, so two blocks cover one
            // video frame. For video at 1000 ms the audio is stamped 1000 and 1020, and the next
            // video frame 1040.
            for (int a = 0; a < 2; ++a) {
                unsigned char pcmu[160];
                std::memset(pcmu, 0xFF - a, sizeof(pcmu));
                Extra(extra, true, m_ms + 20.0 * a);
                m_ctrl->AddAudioFrame(m_stream, pcmu, sizeof(pcmu), extra, 16, &r);
                EXPECT_EQ(r, 0);
            }
            m_ms += 40.0;
            Pump();
            Sleep(40);
        }
        // Delivers what arrived during the last sleep, so the caller checks its sink after those
        // events and not before.
        Pump();
    }

private:
    IVexmoraCtrl* m_ctrl;
    LONG m_stream;
    const std::vector<Frame>& m_frames;
    // The position and the clock carry over from one Run to the next, so the recorder sees one
    // continuous stream: 50 frames from 1000 ms leave the clock at 3000 ms.
    size_t m_next = 0;
    double m_ms = 1000.0;
};

// Returns the point so that the caller can end the connection later with the cookie. The checks
// are EXPECT because ASSERT needs a function that returns void.
CComRef<IConnectionPoint> Connect(IVexmoraCtrl* ctrl, CRecordingSink* sink, DWORD* cookie) {
    CComRef<IConnectionPointContainer> container;
    EXPECT_EQ(container.QueryFrom(ctrl, IID_IConnectionPointContainer), S_OK);
    CComRef<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(DIID__IVexmoraCtrlEvents, point.Out()), S_OK);
    EXPECT_EQ(point->Advise(sink, cookie), S_OK);
    return point;
}

void SetUpStream(IVexmoraCtrl* ctrl, LONG stream, const std::vector<unsigned char>& config) {
    std::vector<unsigned char> video(536, 0);
    std::memcpy(video.data(), "H264", 4);
    const std::int32_t size[] = {320, 240, 0, 25, 400000};
    std::memcpy(video.data() + 256, size, sizeof(size));
    // The configuration starts right after the five numbers, at 256 + 20 = 276. LoadClip's limit
    // of 256 bytes keeps it clear of the length field at 532.
    std::memcpy(video.data() + 276, config.data(), config.size());
    const std::int32_t configLen = static_cast<std::int32_t>(config.size());
    std::memcpy(video.data() + 532, &configLen, 4);
    std::vector<unsigned char> audio(276, 0);
    std::memcpy(audio.data(), "PCMU", 4);
    const std::int32_t format[] = {8000, 8, 1};
    std::memcpy(audio.data() + 256, format, sizeof(format));
    LONG r = -99;
    ASSERT_EQ(ctrl->BeginStream(stream, &r), S_OK);
    ASSERT_EQ(r, 0);
    ctrl->SetVideoParam(stream, video.data(), 536, &r);
    ASSERT_EQ(r, 0);
    ctrl->SetAudioParam(stream, audio.data(), 276, &r);
    ASSERT_EQ(r, 0);
}

// Counts the events of one kind for one recording: id 1 is a file begun and id 2 a file ended.
size_t Count(const CRecordingSink& sink, DISPID id, LONG fileId) {
    size_t n = 0;
    for (const auto& c : sink.m_calls) n += (c.dispid == id && c.fileId == fileId) ? 1 : 0;
    return n;
}

class Recording : public testing::Test {
protected:
    void SetUp() override {
        m_frames = LoadClip(g_clip, &m_config);
        // An assertion that fails in SetUp makes GoogleTest skip the test body, so the tests can
        // rely on a clip that starts with a key frame and has configuration bytes.
        ASSERT_GT(m_frames.size(), 50u);
        ASSERT_TRUE(m_frames[0].key);
        ASSERT_FALSE(m_config.empty());
    }
    std::vector<Frame> m_frames;
    std::vector<unsigned char> m_config;
};

}  // namespace

// Two files of about one second each; every event on this thread, in order, with the FileID of BeginFile.
TEST_F(Recording, FilesAreAnnouncedOnTheHostThreadWhileItPumps) {
    CComRef<IVexmoraCtrl> ctrl = CreateVexmora();
    ASSERT_TRUE(ctrl);
    CRecordingSink sink;
    DWORD cookie = 0;
    CComRef<IConnectionPoint> point = Connect(ctrl.Get(), &sink, &cookie);
    SetUpStream(ctrl.Get(), 1, m_config);
    CFeeder feeder(ctrl.Get(), 1, m_frames);
    // 50 frames of 40 ms each.
    feeder.Run(50, [] { return false; });  // two seconds to pre-record from

    BSTR storage = SysAllocString(g_storage.c_str());
    LONG fileId = -99;
    // The values 2 and 1 give two files here; the ProgID test passes 1 and 1 and gets one.
    ASSERT_EQ(ctrl->BeginFile(1, storage, 1, 2, 1, &fileId), S_OK);
    SysFreeString(storage);
    ASSERT_GE(fileId, 0);
    // The mask leaves bits 31 and 28, so a valid file id has both of them clear.
    EXPECT_EQ(fileId & ~0x6FFFFFFF, 0);
    feeder.Run(400, [&] { return Count(sink, 2, fileId) >= 2; });

    ASSERT_EQ(Count(sink, 2, fileId), 2u) << "two files ended by their own time";
    // Two begins and two ends are all there may be; a third file or a repeated event would fail
    // here.
    ASSERT_EQ(sink.m_calls.size(), 4u);
    for (size_t i = 0; i < sink.m_calls.size(); ++i) {
        const auto& c = sink.m_calls[i];
        EXPECT_EQ(c.dispid, i % 2 == 0 ? 1 : 2) << "begin, end, begin, end";
        EXPECT_EQ(c.fileId, fileId);
        EXPECT_EQ(c.threadId, GetCurrentThreadId());
        // rfind with position 0 can match only at the front, so this tests that the path starts
        // with the storage folder.
        EXPECT_EQ(c.path.rfind(g_storage + L"\\", 0), 0u) << "in the storage folder";
        // i - i % 2 is the begin event of the pair: entry 3 is compared with entry 2, and entry 1
        // with entry 0.
        EXPECT_EQ(c.path, sink.m_calls[i - i % 2].path) << "begin and end name one file";
        if (c.dispid == 2) std::printf("FILE %ls\n", c.path.c_str());
    }
    EXPECT_NE(sink.m_calls[0].path, sink.m_calls[2].path);
    LONG r = -99;
    EXPECT_EQ(ctrl->ExistFileStatus(fileId, &r), S_OK);
    EXPECT_EQ(r, 0) << "a finished recording stays until it is stopped";
    // Disconnected before StopFile, so that an event fired from that call would show up as a fifth
    // entry.
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(ctrl->StopFile(fileId, &r), S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(sink.m_calls.size(), 4u) << "a sink that left hears nothing";
}

// StopFile fires ProcessEnd itself, before it returns.
TEST_F(Recording, StopFileAnnouncesTheEndDirectly) {
    CComRef<IVexmoraCtrl> ctrl = CreateVexmora();
    CRecordingSink sink;
    CRecordingSink second;  // every connected sink hears every event
    DWORD cookie = 0;
    DWORD secondCookie = 0;
    CComRef<IConnectionPoint> point = Connect(ctrl.Get(), &sink, &cookie);
    CComRef<IConnectionPoint> secondPoint = Connect(ctrl.Get(), &second, &secondCookie);
    SetUpStream(ctrl.Get(), 2, m_config);
    CFeeder feeder(ctrl.Get(), 2, m_frames);
    feeder.Run(25, [] { return false; });
    BSTR storage = SysAllocString(g_storage.c_str());
    LONG fileId = -99;
    // 60 and 60 are far beyond the length of this test, so the end that is reported must come from
    // StopFile.
    ASSERT_EQ(ctrl->BeginFile(2, storage, 1, 60, 60, &fileId), S_OK);
    SysFreeString(storage);
    ASSERT_GE(fileId, 0);
    // Waits for the begin event, since BeginFile returning an id does not yet mean that the file
    // has been started.
    feeder.Run(400, [&] { return Count(sink, 1, fileId) >= 1; });
    ASSERT_EQ(Count(sink, 1, fileId), 1u) << "the file was begun";
    feeder.Run(25, [] { return false; });

    LONG r = -99;
    ASSERT_EQ(ctrl->StopFile(fileId, &r), S_OK);  // no pumping between the call and the check
    EXPECT_EQ(r, 0);
    ASSERT_EQ(Count(sink, 2, fileId), 1u);
    EXPECT_EQ(sink.m_calls.back().dispid, 2);
    EXPECT_EQ(sink.m_calls.back().threadId, GetCurrentThreadId());
    EXPECT_EQ(sink.m_calls.back().path, sink.m_calls.front().path);
    std::printf("FILE %ls\n", sink.m_calls.back().path.c_str());
    ASSERT_EQ(second.m_calls.size(), sink.m_calls.size());
    for (size_t i = 0; i < sink.m_calls.size(); ++i) {
        EXPECT_EQ(second.m_calls[i].dispid, sink.m_calls[i].dispid);
        EXPECT_EQ(second.m_calls[i].path, sink.m_calls[i].path);
    }
    EXPECT_EQ(ctrl->ExistFileStatus(fileId, &r), S_OK);
    // A recording ended by StopFile is forgotten at once, unlike one that ran out its time and
    // still answers 0.
    EXPECT_EQ(r, -1);
    Pump();
}

// Created by ProgID, as scripts and most hosts do: the registry of this process's own bitness names the
// module, and one file is recorded through it.
TEST_F(Recording, OneFileThroughTheControlNamedByProgId) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(L"Vexmora.VexmoraCtrl", &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_VexmoraCtrl));
    CComRef<IVexmoraCtrl> ctrl;
    // Uses the class id read from the registry and not the constant, so the module that gets
    // loaded is the one registered on this machine.
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVexmoraCtrl, ctrl.OutVoid()), S_OK);
    wchar_t module[MAX_PATH] = L"";
    HMODULE loaded = GetModuleHandleW(L"Vexmora.dll");
    ASSERT_NE(loaded, nullptr);
    ASSERT_GT(GetModuleFileNameW(loaded, module, MAX_PATH), 0u);
    std::printf("MODULE %ls\n", module);

    CRecordingSink sink;
    DWORD cookie = 0;
    CComRef<IConnectionPoint> point = Connect(ctrl.Get(), &sink, &cookie);
    SetUpStream(ctrl.Get(), 4, m_config);
    CFeeder feeder(ctrl.Get(), 4, m_frames);
    feeder.Run(25, [] { return false; });
    BSTR storage = SysAllocString(g_storage.c_str());
    LONG fileId = -99;
    ASSERT_EQ(ctrl->BeginFile(4, storage, 1, 1, 1, &fileId), S_OK);
    SysFreeString(storage);
    ASSERT_GE(fileId, 0);
    feeder.Run(400, [&] { return Count(sink, 2, fileId) >= 1; });
    ASSERT_EQ(Count(sink, 2, fileId), 1u) << "one file, ended by its own time";
    for (const auto& c : sink.m_calls)
        if (c.dispid == 2) std::printf("FILE %ls\n", c.path.c_str());
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    LONG r = -99;
    // The finished recording was not stopped by its id, so this also covers Stop with a recording
    // still listed.
    EXPECT_EQ(ctrl->Stop(&r), S_OK);
    EXPECT_EQ(r, 0);
}

// The last reference goes while a recording runs: the control stops it, reports it and lets go of
// everything, and then the module may be unloaded.
TEST_F(Recording, ReleaseWithARecordingRunning) {
    // Declared outside the block because the control reports to it while being released, so the
    // sink has to outlive the control.
    CRecordingSink sink;
    LONG fileId = -99;
    {
        CComRef<IVexmoraCtrl> ctrl = CreateVexmora();
        DWORD cookie = 0;
        CComRef<IConnectionPoint> point = Connect(ctrl.Get(), &sink, &cookie);
        SetUpStream(ctrl.Get(), 3, m_config);
        CFeeder feeder(ctrl.Get(), 3, m_frames);
        feeder.Run(25, [] { return false; });
        BSTR storage = SysAllocString(g_storage.c_str());
        ASSERT_EQ(ctrl->BeginFile(3, storage, 1, 60, 60, &fileId), S_OK);
        SysFreeString(storage);
        ASSERT_GE(fileId, 0);
        feeder.Run(400, [&] { return Count(sink, 1, fileId) >= 1; });
        ASSERT_EQ(Count(sink, 1, fileId), 1u);
        feeder.Run(12, [] { return false; });
        // Leaves ctrl as the last reference, so the end of the block is what releases the control.
        point.Reset();
        EXPECT_EQ(VexmoraCanUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(sink.RefCount(), 0) << "the sink is released with the control";
    for (const auto& c : sink.m_calls)
        if (c.dispid == 2) std::printf("FILE %ls\n", c.path.c_str());
    Pump();
    // Asked only after the control is gone and the remaining messages have been handled.
    EXPECT_EQ(VexmoraCanUnloadNow(), S_OK) << "no object, no lock and no record thread left";
}

int main(int argc, char** argv) {
    // This takes GoogleTest's own options out of argv, so the argc check below counts just the
    // program name and the two paths.
    testing::InitGoogleTest(&argc, argv);
    int wargc = 0;
    LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    if (argc < 3 || wargc < 3) {
        std::fprintf(stderr, "usage: com_record_host CLIP.h264 STORAGE_FOLDER\n");
        return 2;
    }
    // The wide command line still contains the GoogleTest options, so the paths are counted from
    // the end. With one option in front, wargc is 4 and the paths are entries 2 and 3.
    g_clip = wargv[wargc - 2];
    g_storage = wargv[wargc - 1];
    // CommandLineToArgvW returns a single block, freed once both strings have been copied.
    LocalFree(wargv);
    testing::AddGlobalTestEnvironment(new COleApartment);
    return RUN_ALL_TESTS();
}
