// A record task's writer driven directly on the test thread, as its record thread would drive it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "record/AviFileWriter.h"
#include "test_riff.h"
#include "test_task_util.h"

namespace vx::test::fault {

struct CWriterFixture : vx::test::task::WriterFixture {
    // Files go to base, or to a fresh temporary folder when base is empty. They end on time: their ends
    // are posted.
    explicit CWriterFixture(const std::string& tag, const std::string& base = "") : WriterFixture(tag, true) {
        if (!base.empty()) writer->SetStorageBase(base.c_str());
        running = 1;
    }

    // A file of n key frames and n audio frames, all indexed; checked.
    void SoundFile(int n) {
        ASSERT_EQ(Begin(), 0);
        const std::vector<BYTE> v(333, 0x31), a(160, 0x32);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(writer->AddVideo(1, v.data(), 333), 0);
            ASSERT_EQ(writer->AddAudio(a.data(), 160), 0);
        }
        ASSERT_EQ(writer->End(), 0);
        const vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::ParseFile(writer->GetFilePath());
        ASSERT_TRUE(f.Ok()) << f.ErrorText();
        EXPECT_EQ(f.CheckIndex(), "");
        EXPECT_EQ(f.MoviChunks().size(), static_cast<std::size_t>(2 * n));
    }
};

}  // namespace vx::test::fault
