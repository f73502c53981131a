// Crash repair on arbitrary file contents: behind one of the two header blocks (or none) come the input's
// bytes. Whatever they are, the repair must not fail loudly, and a repaired file must be a sound AVI whose
// index names every chunk, which a second repair then only renames back (a fixed point).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../tests/record/test_riff.h"
#include "FuzzInput.h"
#include "record/AviHeader.h"
#include "record/AviRepair.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path g_dir;

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // One folder per process, so that parallel runs never share the file.
    g_dir = fs::temp_directory_path() / ("vx_fuzz_avi_repair_" + std::to_string(std::random_device{}()));
    fs::create_directories(g_dir);
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(g_dir, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256 * 1024) return 0;
    CFuzzInput in(data, size);
    const std::uint8_t kind = in.U8();
    Bytes file;
    if (kind % 4 == 0) {
        auto b = std::make_unique<AVI_FILE_HEADER_AV>();
        std::memset(b->bytes, 0, sizeof b->bytes);
        init_avi_header(b.get(), static_cast<VideoCodec>((kind >> 2) % 3), static_cast<AudioCodec>((kind >> 4) & 1),
                        640, 480, 1000000, 25, 8000, 8, 1);
        file.assign(b->bytes, b->bytes + sizeof b->bytes);
    } else if (kind % 4 == 1) {
        auto b = std::make_unique<AVI_FILE_HEADER_VIDEO>();
        init_avi_header_video(b.get(), static_cast<VideoCodec>((kind >> 2) % 3), 640, 480, 1000000, 25);
        file.assign(b->bytes, b->bytes + sizeof b->bytes);
    }
    const Bytes rest = in.Bytes(size);
    file.insert(file.end(), rest.begin(), rest.end());

    const std::string tmp = (g_dir / "f.avi.tmp").string();
    const std::string fin = (g_dir / "f.avi").string();
    fs::remove(fin);
    WriteAll(tmp, file);

    const RepairResult r = RepairAviFile(tmp);
    FUZZ_LOG("%s: %s\n", RepairStatusText(r.status), r.message.c_str());
    FUZZ_CHECK(r.status != RepairStatus::kIoError && r.status != RepairStatus::kNotTemporary &&
               r.status != RepairStatus::kTargetExists);
    if (!r.Changed()) {
        FUZZ_CHECK(ReadAll(tmp) == file);  // untouched
        return 0;
    }
    if (r.status == RepairStatus::kRemoved) {  // held no chunk at all
        FUZZ_CHECK(!fs::exists(tmp) && !fs::exists(fin) && r.videoChunks + r.audioChunks == 0);
        return 0;
    }
    FUZZ_CHECK(!fs::exists(tmp) && fs::exists(fin));
    const Bytes repaired = ReadAll(fin);
    // The repair keeps the file's kind: pad bytes after odd chunks, or (older files) none.
    vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::Parse(repaired);
    if (!f.Ok()) {
        vx::test::riff::Options unpadded;
        unpadded.pad_movi_chunks = false;
        f = vx::test::riff::CRiffFile::Parse(repaired, unpadded);
    }
    if (!f.Ok()) {
        std::fprintf(stderr, "%s\n", f.ErrorText().c_str());
        FUZZ_CHECK(f.Ok());
    }
    FUZZ_CHECK(f.CheckIndex().empty());
    // Damaged places are kept as JUNK chunks, which are never indexed.
    std::size_t frames = 0;
    for (const vx::test::riff::Chunk* c : f.MoviChunks()) frames += c->id != "JUNK" ? 1 : 0;
    FUZZ_CHECK(frames == r.videoChunks + r.audioChunks);
    // Every input byte is kept or dropped; a pad byte the input ended before is put back.
    const std::uint64_t accounted =
        r.keptBytes + r.droppedBytes + (kind % 4 == 0 ? AVI_FILE_HEADER_AV::kSize : AVI_FILE_HEADER_VIDEO::kSize);
    const bool padRestored =
        accounted == file.size() + 1 && !f.MoviChunks().empty() && f.MoviChunks().back()->size % 2 != 0;
    FUZZ_CHECK(accounted == file.size() || padRestored || r.status == RepairStatus::kRenamed);

    // Repaired once, it is complete: renamed back, only the name changes.
    fs::rename(fin, tmp);
    const RepairResult again = RepairAviFile(tmp);
    FUZZ_CHECK(again.status == RepairStatus::kRenamed);
    FUZZ_CHECK(ReadAll(fin) == repaired);
    return 0;
}
