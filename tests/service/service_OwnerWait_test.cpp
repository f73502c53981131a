// What the owner's thread waits on, and what the API's threads wait for: the owner's one wait returns for
// posted work and for a wake (also one given before it waits), and a trigger's answer gets its recording's
// first file once that has begun, or nothing when the recording goes first.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tools/service/FirstFiles.h"
#include "tools/service/OwnerQueue.h"

namespace {

// Far above any wait these tests meet: reached only when a wake was lost.
constexpr std::uint32_t kHangMs = 60000;

TEST(ServiceOwnerWait, WorkAndWakesEndTheOwnersWait) {
    vx::service::COwnerQueue queue;
    queue.Wake();  // before the wait: not lost
    queue.Wait(kHangMs);

    std::atomic<bool> ran{false};
    std::thread caller([&] { EXPECT_TRUE(queue.Run([&] { ran.store(true); }, kHangMs)); });
    queue.Wait(kHangMs);
    EXPECT_EQ(queue.RunPending(), 1);
    caller.join();
    EXPECT_TRUE(ran.load());

    std::thread waker([&] { queue.Wake(); });
    queue.Wait(kHangMs);
    waker.join();
    queue.Close();
    queue.Wait(kHangMs);  // a closed queue never holds its owner
    EXPECT_FALSE(queue.Run([] {}, kHangMs));
}

TEST(ServiceOwnerWait, ATriggersAnswerGetsTheFirstFileOnly) {
    vx::service::CFirstFiles files;
    files.Expect(7);
    std::string got;
    std::thread api([&] { got = files.Wait(7, kHangMs); });
    files.Note(7, "door/2027-01-03/101500-av-1.avi");
    files.Note(7, "door/2027-01-03/101530-av-1.avi");
    api.join();
    EXPECT_EQ(got, "door/2027-01-03/101500-av-1.avi");
    EXPECT_EQ(files.Wait(7, kHangMs), got) << "a later file is not the first";

    files.Expect(8);
    std::thread stopped([&] { EXPECT_EQ(files.Wait(8, kHangMs), ""); });
    files.Forget(8);
    stopped.join();
    EXPECT_EQ(files.Wait(9, kHangMs), "") << "a recording no trigger began";
    files.Note(9, "door/2027-01-03/101600-av-1.avi");
    EXPECT_EQ(files.Wait(9, kHangMs), "") << "only expected recordings are noted";

    files.Expect(10);
    std::thread closing([&] { EXPECT_EQ(files.Wait(10, kHangMs), ""); });
    files.Close();
    closing.join();
}

}  // namespace
