// Repair of a temporary file whose movi data holds crafted chunk heads: behind the header and one whole
// chunk, "00dc" and a length of 2 MiB + 2 every 8 bytes (what a camera can put into a killed recording's
// cut last frame). One iteration repairs a fresh copy of the file; making the copy is not timed. The time
// per iteration must grow with the file's size, not faster: compare the 4, 8 and 16 MB points.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "record/AviHeader.h"
#include "record/AviRepair.h"

namespace {

namespace fs = std::filesystem;

void PutHead(std::vector<std::uint8_t>& b, const char* fcc, std::uint32_t length) {
    b.insert(b.end(), fcc, fcc + 4);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
}

// The header block of a video-only H.264 file, one whole key frame, then crafted heads up to bytes.
std::vector<std::uint8_t> CraftedFile(std::size_t bytes) {
    auto block = std::make_unique<AVI_FILE_HEADER_VIDEO>();
    init_avi_header_video(block.get(), 1, 1280, 720, 2000000, 25);
    std::vector<std::uint8_t> b(block->bytes, block->bytes + AVI_FILE_HEADER_VIDEO::kSize);
    const std::uint8_t key[] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00};
    PutHead(b, "00dc", sizeof key);
    b.insert(b.end(), key, key + sizeof key);
    while (b.size() + 8 <= bytes) PutHead(b, "00dc", (2u << 20) + 2);
    return b;
}

void BM_RepairCraftedFile(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const std::vector<std::uint8_t> file = CraftedFile(bytes);
    const fs::path dir = fs::temp_directory_path() / "vx_bench_repair";
    fs::create_directories(dir);
    const std::string tmp = (dir / "crafted.avi.tmp").string();
    std::uint64_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(dir / "crafted.avi");
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        }
        state.ResumeTiming();
        const RepairResult r = RepairAviFile(tmp);
        if (r.status != RepairStatus::kRepaired) {
            state.SkipWithError(r.message.c_str());
            break;
        }
        read = r.readBytes;
    }
    fs::remove_all(dir);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
    state.counters["read_per_byte"] = static_cast<double>(read) / static_cast<double>(file.size());
}
BENCHMARK(BM_RepairCraftedFile)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
