// A record task driven directly on the test thread, as its record thread would drive the writer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "record/RecordTask.h"
#include "test_riff.h"
#include "test_task_util.h"

namespace vx::test::fault {

struct CWriterFixture {
    vx::test::task::CTempDir dir;
    vx::test::task::CFakeHost host;
    std::shared_ptr<CRecordHostLink> link = std::make_shared<CRecordHostLink>(&host);
    vx::test::task::Media media;
    std::unique_ptr<vx::test::task::Stream> stream;
    std::shared_ptr<CRecordTask> task;

    // Files go to base, or to a fresh temporary folder when base is empty.
    explicit CWriterFixture(const std::string& tag, const std::string& base = "") : dir(tag) {
        media.videoCodec = "H264";
        media.audioCodec = "PCMU";
        stream = std::make_unique<vx::test::task::Stream>(media);
        const RECORD_TASK_PARAM p = stream->Param(1, 10, 10);
        task = std::make_shared<CRecordTask>(&p, link, -1);
        task->SetStorageBase(base.empty() ? dir.Path().c_str() : base.c_str());
        CRecordTaskTestAccess::MarkRunning(*task);  // files end on time: their ends are posted
    }
    ~CWriterFixture() { link->Detach(); }

    // A file of n key frames and n audio frames, all indexed; checked.
    void SoundFile(int n) {
        ASSERT_EQ(CRecordTaskTestAccess::RecordBegin(*task), 0);
        const std::vector<BYTE> v(333, 0x31), a(160, 0x32);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(CRecordTaskTestAccess::RecordOneVideoFrame(*task, 1, v.data(), 333), 0);
            ASSERT_EQ(CRecordTaskTestAccess::RecordOneAudioFrame(*task, a.data(), 160), 0);
        }
        ASSERT_EQ(CRecordTaskTestAccess::RecordEnd(*task), 0);
        const vx::test::riff::CRiffFile f = vx::test::riff::CRiffFile::ParseFile(task->GetFilePath());
        ASSERT_TRUE(f.Ok()) << f.ErrorText();
        EXPECT_EQ(f.CheckIndex(), "");
        EXPECT_EQ(f.MoviChunks().size(), static_cast<std::size_t>(2 * n));
    }
};

}  // namespace vx::test::fault
