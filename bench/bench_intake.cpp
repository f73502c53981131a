// AddVideoFrame against memcpy of the same bytes: 4 KiB, 64 KiB and 256 KiB frames, with 1, 64 and 1024
// streams registered and the frames going to the stream registered last (the end of the lookup walk).
// The baseline copies into as many rotating destinations as the stream's ring buffer has slots, so both
// touch the same amount of memory; a single-destination copy is measured as well.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "control/StreamEntry.h"
#include "control/VexmoraCtrl.h"

namespace {

constexpr int kRingSlots = 50;  // video ring of a stream without pre-record time: (0 + 2) x 25

std::vector<BYTE> VideoParam() {
    std::vector<BYTE> p(VIDEO_PARAM::kSize, 0);
    std::memcpy(p.data(), "H264", 4);
    const std::int32_t fields[] = {1280, 720, 0, 25, 2000000};  // width, height, reserved, frame rate, bit rate
    for (std::size_t i = 0; i < 5; ++i) {
        const auto v = static_cast<std::uint32_t>(fields[i]);
        for (std::size_t b = 0; b < 4; ++b) p[256 + 4 * i + b] = static_cast<BYTE>(v >> (8 * b));
    }
    return p;
}

void BM_AddVideoFrame(benchmark::State& state) {
    const auto frameBytes = static_cast<std::size_t>(state.range(0));
    const auto streams = static_cast<std::int32_t>(state.range(1));
    CVexmoraCtrl ctrl;
    ctrl.FinalConstruct();
    const std::vector<BYTE> param = VideoParam();
    std::int32_t ret = 0;
    for (std::int32_t id = 1; id <= streams; ++id) {
        ctrl.BeginStream(id, &ret);
        ctrl.SetVideoParam(id, param.data(), static_cast<std::int32_t>(param.size()), &ret);
        if (ret != 0) state.SkipWithError("stream setup failed");
    }
    const std::vector<BYTE> frame(frameBytes, 0x5A);
    BYTE extra[VIDEO_FRAME_EXTRA::kSize] = {1};  // key frame, time stamp 0
    // One whole ring first, so every slot already has its buffer.
    for (int i = 0; i < kRingSlots; ++i) {
        ctrl.AddVideoFrame(streams, frame.data(), static_cast<std::int32_t>(frameBytes), extra, sizeof extra, &ret);
    }
    for (auto _ : state) {
        ctrl.AddVideoFrame(streams, frame.data(), static_cast<std::int32_t>(frameBytes), extra, sizeof extra, &ret);
        benchmark::DoNotOptimize(ret);
    }
    if (ret != 0) state.SkipWithError("AddVideoFrame refused the frame");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(frameBytes));
    ctrl.FinalRelease();
}

void BM_MemcpyRing(benchmark::State& state) {
    const auto frameBytes = static_cast<std::size_t>(state.range(0));
    const std::vector<BYTE> frame(frameBytes, 0x5A);
    std::vector<std::vector<BYTE>> slots(kRingSlots, std::vector<BYTE>(frameBytes));
    std::size_t next = 0;
    for (auto _ : state) {
        std::memcpy(slots[next].data(), frame.data(), frameBytes);
        benchmark::DoNotOptimize(slots[next].data());
        benchmark::ClobberMemory();
        next = next + 1 == slots.size() ? 0 : next + 1;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(frameBytes));
}

void BM_MemcpyOne(benchmark::State& state) {
    const auto frameBytes = static_cast<std::size_t>(state.range(0));
    const std::vector<BYTE> frame(frameBytes, 0x5A);
    std::vector<BYTE> dst(frameBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), frame.data(), frameBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(frameBytes));
}

}  // namespace

BENCHMARK(BM_AddVideoFrame)
    ->ArgNames({"bytes", "streams"})
    ->ArgsProduct({{4 << 10, 64 << 10, 256 << 10}, {1, 64, 1024}});
BENCHMARK(BM_MemcpyRing)->ArgNames({"bytes"})->Arg(4 << 10)->Arg(64 << 10)->Arg(256 << 10);
BENCHMARK(BM_MemcpyOne)->ArgNames({"bytes"})->Arg(4 << 10)->Arg(64 << 10)->Arg(256 << 10);

BENCHMARK_MAIN();
