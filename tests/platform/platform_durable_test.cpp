// Writes that reach the system at once, data syncs that really ask the system (a stream it cannot sync says
// so), folder syncs, and the seam that sees and refuses each step.
#include "platform/Durable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "test_platform_util.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

struct StreamCloser {
    void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

struct Step {
    DurableStep step;
    const void* stream;
    std::string path;
};

// A leaf, never destroyed through its interface.
class CRecordingProbe final : public IDurableProbe {  // NOLINT(cppcoreguidelines-virtual-class-destructor)
public:
    CRecordingProbe() { SetDurableProbeForTesting(this); }
    ~CRecordingProbe() { SetDurableProbeForTesting(nullptr); }
    bool Allow(DurableStep step, const void* stream, const std::string& path) override {
        m_steps.push_back({step, stream, path});
        return step != m_refuse;
    }
    std::vector<Step> m_steps;
    DurableStep m_refuse = static_cast<DurableStep>(-1);
};

TEST(PlatformDurable, WrittenBytesAreInTheFileBeforeTheStreamIsClosed) {
    test::CTempFolder dir;
    const std::string path = dir.Join("through.bin");
    Stream out(std::fopen(path.c_str(), "wb"));
    ASSERT_TRUE(out);
    const std::string first(10000, 'a'), second(7, 'b');  // more and less than a stdio buffer
    ASSERT_TRUE(WriteThrough(out.get(), first.data(), first.size()));
    EXPECT_EQ(test::ReadFile(path), first);
    ASSERT_TRUE(WriteThrough(out.get(), second.data(), second.size()));
    EXPECT_EQ(test::ReadFile(path), first + second);
    EXPECT_TRUE(SyncFileData(out.get()));
    EXPECT_FALSE(WriteThrough(nullptr, "x", 1));
}

// A sync that does nothing would pass every test of a file it can sync: a stream the system cannot sync
// shows that the system is asked.
TEST(PlatformDurable, SyncAsksTheSystem) {
    test::CTempFolder dir;
    const std::string path = dir.Join("synced.bin");
    test::WriteFile(path, "data");
    struct Case {
        const char* what;
        std::function<Stream()> open;
        bool synced;
    } cases[] = {
        {"a file open for writing", [&] { return Stream(std::fopen(path.c_str(), "ab")); }, true},
#ifdef _WIN32
        // FlushFileBuffers needs write access to the handle.
        {"a file open for reading only", [&] { return Stream(std::fopen(path.c_str(), "rb")); }, false},
#else
        // fdatasync refuses a pipe.
        {"a pipe",
         [] {
             int fds[2] = {-1, -1};
             if (pipe(fds) != 0) return Stream();
             close(fds[0]);
             return Stream(fdopen(fds[1], "wb"));
         },
         false},
#endif
    };
    for (const Case& c : cases) {
        Stream s = c.open();
        ASSERT_TRUE(s) << c.what;
        EXPECT_EQ(SyncFileData(s.get()), c.synced) << c.what;
    }
    EXPECT_FALSE(SyncFileData(static_cast<std::FILE*>(nullptr)));
    CFileHandle file;
    ASSERT_TRUE(FsOpenExistingFile(path, true, &file));
    EXPECT_TRUE(SyncFileData(file));
    EXPECT_FALSE(SyncFileData(CFileHandle()));
}

TEST(PlatformDurable, FolderSync) {
    test::CTempFolder dir;
    EXPECT_TRUE(SyncFolder(dir.Path()));
    EXPECT_FALSE(SyncFolder(dir.Join("missing")));
    EXPECT_FALSE(SyncFolder(""));
}

// The seam sees each step with what it works on, and a refused step does nothing.
TEST(PlatformDurable, SeamSeesAndRefusesEachStep) {
    test::CTempFolder dir;
    const std::string from = dir.Join("a.tmp"), to = dir.Join("a");
    Stream out(std::fopen(from.c_str(), "wb"));
    ASSERT_TRUE(out);
    {
        CRecordingProbe probe;
        ASSERT_TRUE(WriteThrough(out.get(), "abc", 3));
        ASSERT_TRUE(SyncFileData(out.get()));
        out.reset();
        ASSERT_EQ(RenameFinished(from, to), FsRenameResult::kRenamed);
        ASSERT_TRUE(SyncFolder(dir.Path()));
        ASSERT_EQ(probe.m_steps.size(), 4u);
        const DurableStep order[] = {DurableStep::kWrite, DurableStep::kSync, DurableStep::kRename,
                                     DurableStep::kFolderSync};
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(probe.m_steps[i].step, order[i]) << i;
        EXPECT_NE(probe.m_steps[0].stream, nullptr);
        EXPECT_EQ(probe.m_steps[1].stream, probe.m_steps[0].stream);
        EXPECT_EQ(probe.m_steps[2].path, from);
        EXPECT_EQ(probe.m_steps[3].path, dir.Path());
    }
    struct Case {
        DurableStep refused;
        std::function<bool()> run;
    } cases[] = {
        {DurableStep::kWrite,
         [&] {
             Stream s(std::fopen(dir.Join("w").c_str(), "wb"));
             return s && WriteThrough(s.get(), "abc", 3);
         }},
        {DurableStep::kSync,
         [&] {
             Stream s(std::fopen(dir.Join("s").c_str(), "wb"));
             return s && SyncFileData(s.get());
         }},
        {DurableStep::kRename, [&] { return RenameFinished(to, dir.Join("b")) == FsRenameResult::kRenamed; }},
        {DurableStep::kFolderSync, [&] { return SyncFolder(dir.Path()); }},
    };
    for (const Case& c : cases) {
        CRecordingProbe probe;
        probe.m_refuse = c.refused;
        EXPECT_FALSE(c.run()) << static_cast<int>(c.refused);
    }
    EXPECT_EQ(fs::file_size(dir.Join("w")), 0u);  // the refused write wrote nothing
    EXPECT_TRUE(fs::exists(to));                  // the refused rename renamed nothing
    EXPECT_FALSE(fs::exists(dir.Join("b")));
}

}  // namespace
}  // namespace vx
