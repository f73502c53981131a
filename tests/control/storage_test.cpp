// The storage check before recordings and files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "control/StorageSeam.h"
#include "test_ctrl.h"

using ctrltest::CTraceRecorder;

namespace {

// What the seam was asked and what it answers.
std::string g_asked;
std::uint64_t g_free = 0;
bool g_ok = true;
bool FakeQuery(const std::string& location, std::uint64_t* pFree) {
    g_asked = location;
    *pFree = g_free;
    return g_ok;
}

class StorageTest : public ::testing::Test {
protected:
    void TearDown() override { vx_control::SetFreeBytesQueryForTesting(nullptr); }
    int Check(const char* path) {
        // Both forms must agree; the BSTR one is BeginFileEx's, the narrow one the record threads'.
        const int narrow = ctrl->CheckDiskFreeSpace(path);
        const vx::CBstr wide(path != nullptr ? vx::BstrFromMultiByte(path) : nullptr);
        const int viaBstr = ctrl->CheckDiskFreeSpace(wide.Get());
        EXPECT_EQ(narrow, viaBstr) << (path != nullptr ? path : "null");
        return viaBstr;
    }
    std::unique_ptr<CVexmoraCtrl> ctrl = ctrltest::MakeControl();
};

TEST_F(StorageTest, ArgumentCodesAndTraces) {
    CTraceRecorder traces;
    EXPECT_EQ(Check(nullptr), -1);
    EXPECT_TRUE(traces.Contains("StoragePath is NULL\n"));
    EXPECT_EQ(Check("D"), -2);
    EXPECT_TRUE(traces.Contains("StoragePath is invalid,path=1!\n"));
    EXPECT_EQ(Check(""), -2);
}

TEST_F(StorageTest, ThresholdIsTwoHundredMiB) {
    vx_control::SetFreeBytesQueryForTesting(&FakeQuery);
    struct Case { std::uint64_t freeBytes; bool ok; int expected; const char* trace; };
    const Case cases[] = {
        {209715200, true, 0, "freespace of C:\\rec is 200 M, begin file start...\n"},
        {209715199, true, -4, "freespace of C:\\rec is less than 200 M, begin file failed.\n"},
        {0, true, -4, nullptr},
        {5ull << 40, true, 0, "freespace of C:\\rec is 5242880 M, begin file start...\n"},
        {0, false, -3, nullptr},
    };
    for (const Case& c : cases) {
        CTraceRecorder traces;
        g_free = c.freeBytes;
        g_ok = c.ok;
        EXPECT_EQ(Check("C:\\rec"), c.expected) << c.freeBytes;
        if (c.trace != nullptr) {
            EXPECT_TRUE(traces.Contains(c.trace)) << c.trace;
        }
    }
}

TEST_F(StorageTest, LocationAskedAbout) {
    vx_control::SetFreeBytesQueryForTesting(&FakeQuery);
    g_ok = true;
    g_free = 1ull << 40;
#ifdef _WIN32
    // Only the first character names the drive.
    const std::pair<const char*, const char*> cases[] = {{"D:", "D:\\"}, {"D:\\rec", "D:\\"}, {"rec", "r:\\"}};
#else
    const std::pair<const char*, const char*> cases[] = {{"/rec/a", "/rec/a"}, {"rel", "rel"}};
#endif
    for (const auto& c : cases) {
        EXPECT_EQ(Check(c.first), 0) << c.first;
        EXPECT_EQ(g_asked, c.second) << c.first;
    }
}

TEST_F(StorageTest, RealStorage) {
    CTraceRecorder traces;
#ifdef _WIN32
    EXPECT_EQ(Check("\\rec"), -3) << "a leading backslash names no drive";
#else
    EXPECT_EQ(Check("/no/such/folder"), -3);
    EXPECT_TRUE(traces.Contains("got freespace of /no/such/folder failed, StoragePath=/no/such/folder.\n"));
#endif
    // A folder with room passes (the build machine's temporary folder has far more than 200 MiB).
    const std::string tmp = std::filesystem::temp_directory_path().string();
    EXPECT_EQ(Check(tmp.c_str()), 0) << tmp;
}

#ifndef _WIN32
TEST_F(StorageTest, SmallVolumeIsRefused) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vx_ctrl_tiny_tmpfs";
    std::filesystem::create_directories(dir);
    const std::string mount = "mount -t tmpfs -o size=1m vx_ctrl_tiny " + dir.string() + " 2>/dev/null";
    if (std::system(mount.c_str()) != 0) {
        std::filesystem::remove(dir);
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    EXPECT_EQ(Check(dir.string().c_str()), -4);
    EXPECT_EQ(std::system(("umount " + dir.string()).c_str()), 0);
    std::filesystem::remove(dir);
}
#endif

}  // namespace
