// The finished files under the root, as retention and the listing see them, and their removal: only the
// service's own names in its own folders, never through a link.
#include "tools/service/StoredFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class StoredFiles : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_root / "cam" / "2027-01-03");
        fs::create_directories(m_root / "outside");
    }
    void Write(const fs::path& path, std::size_t bytes) {
        std::ofstream out(path, std::ios::binary);
        std::vector<char> head(bytes, 0);
        if (bytes >= 52) {
            head[0] = 'R', head[1] = 'I', head[2] = 'F', head[3] = 'F';
            head[32] = 0x40, head[33] = 0x9C;   // 40000 us a frame
            head[48] = static_cast<char>(250);  // 250 frames
        }
        out.write(head.data(), static_cast<std::streamsize>(head.size()));
    }
    std::string Root() const { return m_root.string(); }
    vx::test::CTempFolder m_folder{"stored"};
    const fs::path& m_root = m_folder.Dir();
};

TEST_F(StoredFiles, OnlyOurNamesInOurFoldersNeverThroughALink) {
    const fs::path day = m_root / "cam" / "2027-01-03";
    Write(day / "101500-av-1.avi", 1000);
    Write(day / "090000-vv-1_2.avi", 60);
    Write(day / "101600-av-1.avi.tmp", 100);
    Write(day / "notes.txt", 10);
    Write(m_root / "outside" / "victim.avi", 10);
    fs::create_symlink(m_root / "outside" / "victim.avi", day / "101700-av-1.avi");
    fs::create_directories(m_root / "outside" / "2027-01-04");
    Write(m_root / "outside" / "2027-01-04" / "120000-av-1.avi", 10);
    fs::create_directory_symlink(m_root / "outside" / "2027-01-04", m_root / "cam" / "2027-01-04");

    const auto files = vx::service::ListStoredFiles(Root(), {"cam", "nocam"}, true);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].RelativePath(), "cam/2027-01-03/090000-vv-1_2.avi") << "oldest first";
    EXPECT_EQ(files[1].RelativePath(), "cam/2027-01-03/101500-av-1.avi");
    EXPECT_EQ(files[0].m_frames, 250);
    EXPECT_DOUBLE_EQ(files[0].m_seconds, 10.0);
    EXPECT_EQ(files[1].m_bytes, 1000u);

    std::string why;
    EXPECT_EQ(vx::service::RemoveStoredFile(Root(), files[1], &why), vx::service::ERemoveResult::kRemoved) << why;
    EXPECT_FALSE(fs::exists(day / "101500-av-1.avi"));
    EXPECT_EQ(vx::service::RemoveStoredFile(Root(), files[1], &why), vx::service::ERemoveResult::kGone);

    struct Refusal {
        const char* day;
        const char* name;
    };
    for (const Refusal& r : {Refusal{"2027-01-03", "101700-av-1.avi"}, Refusal{"2027-01-04", "120000-av-1.avi"},
                             Refusal{"2027-01-03", "101600-av-1.avi.tmp"}, Refusal{"2027-01-03", "notes.txt"}}) {
        vx::service::CStoredFile f;
        f.m_camera = "cam";
        f.m_day = r.day;
        f.m_name = r.name;
        EXPECT_NE(vx::service::RemoveStoredFile(Root(), f, &why), vx::service::ERemoveResult::kRemoved) << r.name;
    }
    EXPECT_TRUE(fs::exists(m_root / "outside" / "victim.avi"));
    EXPECT_TRUE(fs::exists(m_root / "outside" / "2027-01-04" / "120000-av-1.avi"));
    EXPECT_TRUE(fs::exists(day / "101600-av-1.avi.tmp"));
    EXPECT_TRUE(fs::exists(day / "notes.txt"));
}

}  // namespace
