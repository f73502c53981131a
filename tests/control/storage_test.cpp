// The storage check before recordings and files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "control/StorageSeam.h"
#include "test_ctrl.h"

using vx::test::CTraceCapture;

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
    void TearDown() override { vx::control::SetFreeBytesQueryForTesting(nullptr); }
    int Check(const char* path) {
        // Both forms must agree; the BSTR one is BeginFileEx's, the narrow one the record threads'.
        const int narrow = ctrl->CheckDiskFreeSpace(path);
        const vx::CBstr wide(path != nullptr ? vx::BstrFromMultiByte(path) : nullptr);
        const int viaBstr = ctrl->CheckDiskFreeSpace(wide.Get());
        EXPECT_EQ(narrow, viaBstr) << (path != nullptr ? path : "null");
        return viaBstr;
    }
    std::unique_ptr<CVexmoraCtrl> ctrl = vx::test::ctrl::MakeControl();
};

TEST_F(StorageTest, ArgumentCodesAndTraces) {
    CTraceCapture traces;
    EXPECT_EQ(Check(nullptr), -1);
    EXPECT_TRUE(traces.Contains("StoragePath is NULL\n"));
    EXPECT_EQ(Check("D"), -2);
    EXPECT_TRUE(traces.Contains("StoragePath is invalid,path=1!\n"));
    EXPECT_EQ(Check(""), -2);
}

TEST_F(StorageTest, ThresholdIsTwoHundredMiB) {
    vx::control::SetFreeBytesQueryForTesting(&FakeQuery);
    struct Case {
        std::uint64_t freeBytes;
        bool ok;
        int expected;
        const char* trace;
    };
    const Case cases[] = {
        {209715200, true, 0, "freespace of C:\\rec is 200 M, begin file start...\n"},
        {209715199, true, -4, "freespace of C:\\rec is less than 200 M, begin file failed.\n"},
        {0, true, -4, nullptr},
        {5ull << 40, true, 0, "freespace of C:\\rec is 5242880 M, begin file start...\n"},
        {0, false, -3, nullptr},
    };
    for (const Case& c : cases) {
        CTraceCapture traces;
        g_free = c.freeBytes;
        g_ok = c.ok;
        EXPECT_EQ(Check("C:\\rec"), c.expected) << c.freeBytes;
        if (c.trace != nullptr) {
            EXPECT_TRUE(traces.Contains(c.trace)) << c.trace;
        }
    }
}

TEST_F(StorageTest, LocationAskedAbout) {
    vx::control::SetFreeBytesQueryForTesting(&FakeQuery);
    g_ok = true;
    g_free = 1ull << 40;
#ifdef _WIN32
    // The whole path decides: a relative one lies on the current folder's volume, a UNC path on its share.
    const std::string here = std::filesystem::current_path().root_name().string() + "\\";
    const std::pair<std::string, std::string> cases[] = {{"D:", "D:\\"},
                                                         {"D:\\rec", "D:\\"},
                                                         {"rec", here},
                                                         {"\\rec", here},
                                                         {"\\\\server\\share\\rec", "\\\\server\\share\\"}};
#else
    const std::pair<std::string, std::string> cases[] = {{"/rec/a", "/rec/a"}, {"rel", "rel"}};
#endif
    for (const auto& c : cases) {
        EXPECT_EQ(Check(c.first.c_str()), 0) << c.first;
        EXPECT_EQ(g_asked, c.second) << c.first;
    }
}

TEST_F(StorageTest, RealStorage) {
    CTraceCapture traces;
#ifdef _WIN32
    EXPECT_EQ(Check("\\\\nosuchserver\\share\\rec"), -3);
    EXPECT_TRUE(traces.Contains(
        "got freespace of \\\\nosuchserver\\share\\ failed, StoragePath=\\\\nosuchserver\\share\\rec.\n"));
#else
    EXPECT_EQ(Check("/no/such/folder"), -3);
    EXPECT_TRUE(traces.Contains("got freespace of /no/such/folder failed, StoragePath=/no/such/folder.\n"));
#endif
    // A folder with room passes (the build machine's temporary folder has far more than 200 MiB).
    const std::string tmp = std::filesystem::temp_directory_path().string();
    EXPECT_EQ(Check(tmp.c_str()), 0) << tmp;
}

// A path whose characters the multibyte text cannot all hold would name another folder: refused as a
// storage failure, before anything is asked about it.
TEST_F(StorageTest, PathThatCannotBeUsedAsGivenIsRefused) {
    vx::control::SetFreeBytesQueryForTesting(&FakeQuery);
    g_ok = true;
    g_free = 1ull << 40;
#ifdef _WIN32
    const std::u16string text = u"C:\\\u5f55\u50cf";  // not in a Western code page
#else
    const std::u16string text = u"/rec/\xD800";  // a lone surrogate: no UTF-8 form
#endif
    const vx::CBstr path(
        vx::BstrAllocLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<std::uint32_t>(text.size())));
    bool exact = true;
    (void)vx::MultiByteFromBstr(path.Get(), nullptr, &exact);
    if (exact) GTEST_SKIP() << "the system code page holds these characters";
    CTraceCapture traces;
    g_asked.clear();
    EXPECT_EQ(ctrl->CheckDiskFreeSpace(path.Get()), -3);
    EXPECT_EQ(g_asked, "") << "nothing is asked about another folder";
    bool said = false;
    for (const std::string& m : traces.Messages())
        said = said || m.find("cannot be used as given") != std::string::npos;
    EXPECT_TRUE(said);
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
