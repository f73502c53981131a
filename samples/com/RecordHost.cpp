// RecordHost: a console host of the Vexmora recorder control. It reads an H.264 elementary stream (Annex B),
// pushes it into the control as a camera would (25 frames a second, with G.711 silence as its audio), begins
// a recording that reaches back into the pre-record buffer, receives ProcessBegin and ProcessEnd through an
// event sink, and runs a message loop on the thread that created the control, which is where the events
// arrive.
//
// usage: RecordHost [--progid] CLIP.h264 FOLDER
//   --progid    create the control by its ProgID ("Vexmora.VexmoraCtrl") instead of its class id
//   CLIP.h264   H.264 in Annex B, 320x240 (for example: ffmpeg -i in.mp4 -s 320x240 -c:v libx264 -f h264 clip.h264)
//   FOLDER      where the recording goes (its drive needs 200 MiB free)
// Exit status: 0 recorded, 1 usage or input error, 2 the control could not be created, 3 the recording failed.
//
// Build with MinGW-w64:  i686-w64-mingw32-gcc -c Vexmora_i.c
//                        i686-w64-mingw32-g++ -static RecordHost.cpp Vexmora_i.o -lole32 -loleaut32 -luuid -luser32 -lshell32
// or with Visual C++:    cl /EHsc RecordHost.cpp Vexmora_i.c ole32.lib oleaut32.lib user32.lib shell32.lib
#include <windows.h>
#include <ocidl.h>
#include <ole2.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Vexmora_h.h"

namespace {

constexpr LONG kStream = 1;
constexpr LONG kPreRecordSeconds = 1;
constexpr LONG kDurationSeconds = 2;
constexpr LONG kSecondsPerFile = 1;
constexpr int kFramesPerSecond = 25;
constexpr UINT kFrameMilliseconds = 1000 / kFramesPerSecond;
constexpr DWORD kGiveUpMilliseconds = 60000;

// One access unit: the bytes of one picture with its parameter sets, start codes included.
struct Frame {
    std::vector<unsigned char> bytes;
    bool key = false;
};

// Splits an Annex B stream into access units. A unit begins at an access unit delimiter, SPS, PPS or SEI, or
// at a slice whose first macroblock is 0, once the unit so far holds a slice. The first SPS and PPS are the
// stream's codec configuration.
std::vector<Frame> SplitAccessUnits(const std::vector<unsigned char>& data, std::vector<unsigned char>& config) {
    std::vector<size_t> starts;  // every start code, with its leading zero byte when it has four bytes
    for (size_t i = 0; i + 3 < data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            starts.push_back(i > 0 && data[i - 1] == 0 ? i - 1 : i);
    }
    std::vector<Frame> frames(1);
    bool haveSlice = false;
    bool haveSps = false;
    bool havePps = false;
    for (size_t n = 0; n < starts.size(); ++n) {
        const size_t begin = starts[n];
        const size_t end = n + 1 < starts.size() ? starts[n + 1] : data.size();
        const size_t header = data[begin + 2] == 1 ? begin + 3 : begin + 4;
        if (header + 1 >= end) continue;
        const int type = data[header] & 0x1F;
        const bool slice = type == 1 || type == 5;
        const bool firstSlice = slice && (data[header + 1] & 0x80) != 0;  // first_mb_in_slice, ue(v), is 0
        if (haveSlice && (firstSlice || (type >= 6 && type <= 9))) {
            frames.emplace_back();
            haveSlice = false;
        }
        frames.back().bytes.insert(frames.back().bytes.end(), data.begin() + begin, data.begin() + end);
        frames.back().key = frames.back().key || type == 5;
        haveSlice = haveSlice || slice;
        bool& seen = type == 7 ? haveSps : havePps;
        if ((type == 7 || type == 8) && !seen && config.size() + (end - begin) <= 256) {
            config.insert(config.end(), data.begin() + begin, data.begin() + end);
            seen = true;
        }
    }
    if (!haveSlice) frames.pop_back();
    return frames;
}

std::vector<unsigned char> ReadFile(const std::wstring& path) {
    std::vector<unsigned char> data;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return data;
    unsigned char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) data.insert(data.end(), buffer, buffer + n);
    std::fclose(file);
    return data;
}

// The 16-byte record that goes with every frame: key-frame flag, reserved, time stamp in milliseconds.
struct FrameExtra {
    std::uint32_t key;
    std::uint32_t reserved;
    double milliseconds;
};
static_assert(sizeof(FrameExtra) == 16, "the control reads 16 bytes");

// Receives the control's events. It lives on main's stack, so its reference count only checks the balance.
class CEventSink final : public IDispatch {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
            IsEqualIID(riid, DIID__IVexmoraCtrlEvents)) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_nRef)); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&m_nRef)); }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

    // ProcessBegin (1) and ProcessEnd (2) carry FileID and StoragePath; arguments come last one first.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        if ((id != 1 && id != 2) || params->cArgs != 2 || params->rgvarg[1].vt != VT_I4 ||
            params->rgvarg[0].vt != VT_BSTR)
            return S_OK;
        const LONG fileId = params->rgvarg[1].lVal;
        const wchar_t* path = params->rgvarg[0].bstrVal ? params->rgvarg[0].bstrVal : L"";
        std::printf("%s %ld %ls\n", id == 1 ? "ProcessBegin" : "ProcessEnd", static_cast<long>(fileId), path);
        std::fflush(stdout);
        if (id == 2) ++m_nEnded;
        return S_OK;
    }

    int Ended() const { return m_nEnded; }

private:
    LONG m_nRef = 0;
    int m_nEnded = 0;
};

// Connects the sink to the control's event source and disconnects it again on destruction.
class CEventConnection {
public:
    CEventConnection(IUnknown* control, IDispatch* sink) {
        IConnectionPointContainer* container = nullptr;
        if (FAILED(control->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))))
            return;
        if (SUCCEEDED(container->FindConnectionPoint(DIID__IVexmoraCtrlEvents, &m_point)) &&
            FAILED(m_point->Advise(sink, &m_cookie))) {
            m_point->Release();
            m_point = nullptr;
        }
        container->Release();
    }
    ~CEventConnection() {
        if (!m_point) return;
        m_point->Unadvise(m_cookie);
        m_point->Release();
    }
    CEventConnection(const CEventConnection&) = delete;
    CEventConnection& operator=(const CEventConnection&) = delete;

    bool Connected() const { return m_point != nullptr; }

private:
    IConnectionPoint* m_point = nullptr;
    DWORD m_cookie = 0;
};

// The stream's parameter records: H.264 320x240 at 25 frames a second, G.711 µ-law 8000 Hz mono.
bool SetUpStream(IVexmoraCtrl* control, const std::vector<unsigned char>& config) {
    unsigned char video[536] = {'H', '2', '6', '4'};
    const std::int32_t picture[] = {320, 240, 0, kFramesPerSecond, 400000};  // width, height, -, rate, bits/s
    std::memcpy(video + 256, picture, sizeof(picture));
    std::memcpy(video + 276, config.data(), config.size());
    const std::int32_t configLength = static_cast<std::int32_t>(config.size());
    std::memcpy(video + 532, &configLength, sizeof(configLength));
    unsigned char audio[276] = {'P', 'C', 'M', 'U'};
    const std::int32_t format[] = {8000, 8, 1};  // samples per second, bits per sample, channels
    std::memcpy(audio + 256, format, sizeof(format));

    LONG result = -1;
    if (FAILED(control->BeginStream(kStream, &result)) || result != 0) return false;
    if (FAILED(control->SetVideoParam(kStream, video, sizeof(video), &result)) || result != 0) return false;
    return SUCCEEDED(control->SetAudioParam(kStream, audio, sizeof(audio), &result)) && result == 0;
}

// Pushes one video frame and two 20 ms audio frames, as a camera delivers them.
void PushFrame(IVexmoraCtrl* control, const Frame& frame, double milliseconds) {
    LONG result = 0;
    FrameExtra extra = {frame.key ? 1u : 0u, 0, milliseconds};
    control->AddVideoFrame(kStream, const_cast<unsigned char*>(frame.bytes.data()),
                           static_cast<LONG>(frame.bytes.size()), reinterpret_cast<unsigned char*>(&extra),
                           sizeof(extra), &result);
    unsigned char silence[160];
    std::memset(silence, 0xFF, sizeof(silence));
    for (int i = 0; i < 2; ++i) {
        FrameExtra audioExtra = {1, 0, milliseconds + 20.0 * i};
        control->AddAudioFrame(kStream, silence, sizeof(silence), reinterpret_cast<unsigned char*>(&audioExtra),
                               sizeof(audioExtra), &result);
    }
}

// The message loop: a thread timer paces the frames; once the pre-record time is buffered the recording
// begins; the loop ends when every file has ended (or after a minute). DispatchMessageW delivers the
// control's own messages, which fire the events. Returns the recording's FileID, or a negative result.
LONG RunRecording(IVexmoraCtrl* control, const std::vector<Frame>& frames, const std::wstring& folder,
                  const CEventSink& sink) {
    const int preRecordFrames = (kPreRecordSeconds + 1) * kFramesPerSecond;
    const int expectedFiles = kDurationSeconds / kSecondsPerFile;
    LONG fileId = -1;
    int pushed = 0;
    const DWORD start = GetTickCount();
    const UINT_PTR timer = SetTimer(nullptr, 0, kFrameMilliseconds, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == timer) {
            PushFrame(control, frames[pushed % frames.size()], 1000.0 * pushed / kFramesPerSecond);
            if (++pushed == preRecordFrames) {
                BSTR path = SysAllocString(folder.c_str());
                control->BeginFile(kStream, path, kPreRecordSeconds, kDurationSeconds, kSecondsPerFile, &fileId);
                SysFreeString(path);
                std::printf("BeginFile %ld\n", static_cast<long>(fileId));
                if (fileId < 0) PostQuitMessage(0);
            }
            if (sink.Ended() >= expectedFiles || GetTickCount() - start > kGiveUpMilliseconds) PostQuitMessage(0);
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    KillTimer(nullptr, timer);
    return fileId;
}

int Record(bool byProgId, const std::wstring& clip, const std::wstring& folder) {
    std::vector<unsigned char> config;
    const std::vector<Frame> frames = SplitAccessUnits(ReadFile(clip), config);
    if (frames.empty() || !frames[0].key || config.empty()) {
        std::fprintf(stderr, "%ls: no H.264 stream that starts with a key frame\n", clip.c_str());
        return 1;
    }
    CLSID clsid = CLSID_VexmoraCtrl;
    HRESULT hr = byProgId ? CLSIDFromProgID(L"Vexmora.VexmoraCtrl", &clsid) : S_OK;
    IVexmoraCtrl* control = nullptr;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVexmoraCtrl,
                              reinterpret_cast<void**>(&control));
    if (FAILED(hr)) {
        std::printf("%s failed: 0x%08lx%s\n", byProgId ? "creation by ProgID" : "creation by class id",
                    static_cast<unsigned long>(hr), hr == REGDB_E_CLASSNOTREG ? " (REGDB_E_CLASSNOTREG)" : "");
        return 2;
    }
    wchar_t module[MAX_PATH] = L"";
    GetModuleFileNameW(GetModuleHandleW(L"Vexmora.dll"), module, MAX_PATH);
    std::printf("Vexmora.dll loaded from %ls\n", module);
    int status = 3;
    {
        CEventSink sink;
        CEventConnection events(control, &sink);
        if (events.Connected() && SetUpStream(control, config)) {
            const LONG fileId = RunRecording(control, frames, folder, sink);
            const int files = sink.Ended();
            std::printf("RECORDED %d files\n", files);
            if (fileId >= 0 && files == kDurationSeconds / kSecondsPerFile) status = 0;
            // The recording stays known until it is stopped; StopFile announces its last file once more.
            LONG result = -1;
            if (fileId >= 0) control->StopFile(fileId, &result);
        }
        LONG result = 0;
        control->Stop(&result);
    }
    control->Release();
    return status;
}

}  // namespace

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args(argv + 1, argv + argc);
    LocalFree(argv);
    const bool byProgId = !args.empty() && args[0] == L"--progid";
    if (byProgId) args.erase(args.begin());
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: RecordHost [--progid] CLIP.h264 FOLDER\n");
        return 1;
    }
    // The control is apartment-threaded: this thread's apartment owns it and receives its events.
    if (FAILED(OleInitialize(nullptr))) return 2;
    const int status = Record(byProgId, args[0], args[1]);
    OleUninitialize();
    return status;
}
