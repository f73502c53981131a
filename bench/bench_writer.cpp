// The AVI writer path against plain fwrite: one iteration writes one whole video-only file of 32 MiB of
// frame data through the AVI file writer (Begin, AddVideo into the 2 MiB memory buffer, End with index
// and header) into a real file under /tmp, or the same frame bytes
// with fwrite in 2 MiB pieces into a file of its own. Every file ends with its data synced to the disk, as
// the writer's files do before their rename. Removing the files is not timed.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Durable.h"
#include "record/AviFileWriter.h"
#include "record/IRecordHost.h"

namespace {

constexpr std::size_t kFileFrameBytes = 32u << 20;
constexpr std::size_t kPiece = 2u << 20;

class CBenchHost final : public IRecordHost {
public:
    virtual ~CBenchHost() = default;
    int CheckDiskFreeSpace(const char*) override { return 0; }
    bool PostRecordProcess(RECORD_PROCESS_MSG_ENTRY*) override { return false; }  // the writer frees it
};

std::string Folder() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vx_bench_writer";
    std::filesystem::create_directories(dir);
    return dir.string();
}

void BM_RecordOneVideoFrame(benchmark::State& state) {
    const auto frameBytes = static_cast<std::size_t>(state.range(0));
    const std::size_t frames = kFileFrameBytes / frameBytes;
    CBenchHost host;
    auto link = std::make_shared<CRecordHostLink>(&host);
    AviFileFormat format;
    format.videoType = VideoCodec::kH264;
    format.width = 1280;
    format.height = 720;
    format.bitrate = 2000000;
    format.framerate = 25;
    std::atomic<std::int32_t> running{0}, fileId{0};  // as before a recording runs: no end notice
    CAviFileWriter writer(running, fileId);
    writer.Load(format);
    writer.SetHost(link);
    const std::string folder = Folder();
    writer.SetStorageBase(folder.c_str());
    const std::vector<BYTE> frame(frameBytes, 0x5A);

    for (auto _ : state) {
        if (writer.Begin(false) != 0) {
            state.SkipWithError("Begin failed");
            break;
        }
        for (std::size_t i = 0; i < frames; ++i) {
            const int r = writer.AddVideo(i % 25 == 0 ? 1 : 0, frame.data(), static_cast<int>(frameBytes));
            if (r != 0) state.SkipWithError("AddVideo failed");
        }
        writer.End();
        state.PauseTiming();
        std::filesystem::remove(writer.GetFilePath());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frames * frameBytes));
    link->Detach();
}

void BM_Fwrite2MiB(benchmark::State& state) {
    const auto frameBytes = static_cast<std::size_t>(state.range(0));
    const std::size_t total = kFileFrameBytes / frameBytes * frameBytes;
    const std::string path = Folder() + "/fwrite.bin";
    const std::vector<BYTE> piece(kPiece, 0x5A);
    for (auto _ : state) {
        std::FILE* fp = std::fopen(path.c_str(), "wb");
        if (fp == nullptr) {
            state.SkipWithError("fopen failed");
            break;
        }
        for (std::size_t done = 0; done < total; done += kPiece) {
            const std::size_t n = total - done < kPiece ? total - done : kPiece;
            if (std::fwrite(piece.data(), 1, n, fp) != n) state.SkipWithError("fwrite failed");
        }
        if (!vx::SyncFileData(fp)) state.SkipWithError("sync failed");
        std::fclose(fp);
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(total));
}

// What the writer's design costs at the least: each frame copied into a 2 MiB buffer, the buffer written
// whenever the next frame would not fit. Tells how much of the gap to plain fwrite that one copy explains.
void BM_CopyThenFwrite(benchmark::State& state) {
    const auto frameBytes = static_cast<std::size_t>(state.range(0));
    const std::size_t frames = kFileFrameBytes / frameBytes;
    const std::string path = Folder() + "/copy.bin";
    const std::vector<BYTE> frame(frameBytes, 0x5A);
    std::vector<BYTE> buffer(kPiece + frameBytes);
    for (auto _ : state) {
        std::FILE* fp = std::fopen(path.c_str(), "wb");
        if (fp == nullptr) {
            state.SkipWithError("fopen failed");
            break;
        }
        std::size_t pending = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            if (pending + frameBytes > kPiece) {
                if (std::fwrite(buffer.data(), 1, pending, fp) != pending) state.SkipWithError("fwrite failed");
                pending = 0;
            }
            std::memcpy(buffer.data() + pending, frame.data(), frameBytes);
            pending += frameBytes;
        }
        if (std::fwrite(buffer.data(), 1, pending, fp) != pending) state.SkipWithError("fwrite failed");
        if (!vx::SyncFileData(fp)) state.SkipWithError("sync failed");
        std::fclose(fp);
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frames * frameBytes));
}

}  // namespace

BENCHMARK(BM_CopyThenFwrite)->ArgNames({"frame"})->Arg(4 << 10)->Arg(64 << 10)->Arg(256 << 10)->UseRealTime();
BENCHMARK(BM_RecordOneVideoFrame)->ArgNames({"frame"})->Arg(4 << 10)->Arg(64 << 10)->Arg(256 << 10)->UseRealTime();
BENCHMARK(BM_Fwrite2MiB)->ArgNames({"frame"})->Arg(4 << 10)->Arg(64 << 10)->Arg(256 << 10)->UseRealTime();

BENCHMARK_MAIN();
