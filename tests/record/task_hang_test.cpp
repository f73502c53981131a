// A record thread stuck inside a file write: Stop returns after its bounded wait with the thread abandoned,
// not killed; the thread later finishes on its own reference to the task, after everything the control held
// is gone (run under the address and thread sanitizers as well).
#include <gtest/gtest.h>

#include "test_riff.h"
#include "test_task_util.h"

using namespace vx::test::task;

TEST(TaskHang, StopAbandonsAHungThreadWhichLaterEndsByItself) {
    CTempFolder dir("hang");
    const int before = CRecordTask::LiveThreadCount();
    std::weak_ptr<CRecordTask> weak;
    std::string path;
    {
        CFakeHost host;
        auto link = std::make_shared<CRecordHostLink>(&host);
        const Media media = MakeMedia("MP4V", "", 4, dir.Path());
        Stream stream(media);
        CFeeder feeder(media, stream.entry.pVideoRingBuffer, nullptr);
        feeder.PushUntil(3000);
        const RECORD_TASK_PARAM p = stream.Param(0, 30, 30);
        auto task = std::make_shared<CRecordTask>(&p, link, -1);
        task->SetStorageBase(dir.Path().c_str());
        task->SetWriteHangForTesting(8000);  // the header write of the first file hangs
        ASSERT_EQ(task->Start(task), 1);
        const std::uint32_t id = task->ThreadId();
        EXPECT_EQ(CRecordTask::LiveThreadCount(), before + 1);
        ASSERT_TRUE(host.WaitNotices(1, 5000));  // posted just before the header write

        EXPECT_EQ(task->Stop(), 1);
        // Stop came back while the thread is still inside its write.
        EXPECT_FALSE(task->IsDone());
        EXPECT_EQ(CRecordTask::LiveThreadCount(), before + 1);
        EXPECT_EQ(task->ThreadId(), 0u);
        EXPECT_FALSE(task->HasThreadHandle());
        EXPECT_EQ(task->Running(), false);
        EXPECT_EQ(stream.entry.pVideoRingBuffer->UnregisterReader(id), 0);  // released by the abandon
        path = task->GetFilePath();  // readable although the thread holds the file lock
        EXPECT_EQ(path, host.Notices()[0].path);
        EXPECT_EQ(task->Start(task), 0);  // not restartable while the old thread works on it

        weak = task;
        link->Detach();  // the control goes: link, host, stream and ring buffers are released
    }
    ASSERT_TRUE(WaitFor([&] { return CRecordTask::LiveThreadCount() == before; }, 20000));
    EXPECT_TRUE(weak.expired());  // the thread dropped the last reference
    // The thread finished its file: closed and renamed, with a sound header.
    const vx::test::riff::CRiffFile file = vx::test::riff::CRiffFile::ParseFile(path);
    EXPECT_TRUE(file.Ok()) << file.ErrorText();
    for (const std::string& name : dir.Files()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}
