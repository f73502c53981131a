// The log file sink: starts, banners, daily files, rotation and a folder that goes away.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/Thread.h"
#include "test_trace_util.h"
#include "trace/DebugGlobals.h"
#include "trace/debug_util.h"

namespace {

using vx::test::LogFile;
using vx::test::ReadFile;
using vx::test::Records;
using vx::test::SetTestClock;
using vx::test::TestTime;
using vx::test::TraceTest;

std::string Tid() {
    char tid[16];
    std::snprintf(tid, sizeof tid, "%X", vx::CurrentThreadId());
    return tid;
}

// The short record this thread writes at 02-10 14:28:15 with a null object.
std::string ShortRecord(const std::string& message, const char* time = "02-10 14:28:15") {
    return std::string("VX:") + time + ",this=0x0,Tid=0x" + Tid() + "," + message + "\r\n";
}

std::string BuildBanner() { return std::string("VX Build ") + vx::g_build_date + " " + vx::g_build_time + "\r\n"; }

std::string ReleaseBanner() {
    return std::string("DebugRelease VX ") + vx::g_build_date + " " + vx::g_build_time + "\n";
}

void TraceNumbered(int from, int to) {
    for (int i = from; i < to; ++i) DebugTrace("T", "t.cpp", 1, 0, nullptr, "r%d", i);
}

class TraceFileTest : public TraceTest {
protected:
    std::string Logs() const { return (Folder() / "logs").string(); }
    void StartInLogs(const std::string& more = "") { Start("file=1;debugfilepath=" + Logs() + ";" + more); }
    std::vector<std::string> Read(const char* date, const char* start, int index) const {
        return Records(ReadFile(LogFile(Folder() / "logs", date, start, index)));
    }
};

TEST_F(TraceFileTest, WithoutConfigurationNothingHappens) {
    DebugInit();
    EXPECT_EQ(DebugTrace("T", "t.cpp", 1, 0, nullptr, "hello"), -1);
    DebugRelease();
    EXPECT_EQ(vx::g_file_enable.load(), 0);
    EXPECT_EQ(vx::g_network_enable.load(), 0);
    EXPECT_FALSE(vx::DebugTraceSocket().IsOpen());
    EXPECT_TRUE(std::filesystem::is_empty(DefaultFolder()));
    EXPECT_FALSE(std::filesystem::exists(Folder() / "logs"));
}

TEST_F(TraceFileTest, DefaultFolderGetsBannerFirstAndReleaseBannerLast) {
    Start("file=1;");
    EXPECT_EQ(DebugTrace("T", "t.cpp", 1, 0, nullptr, "hello %d", 5), 0);
    // Nothing is flushed per record: the file is whole once it is closed.
    DebugRelease();
    const auto records = Records(ReadFile(LogFile(DefaultFolder(), "20150210", "142815", 0)));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], ShortRecord(BuildBanner()));
    EXPECT_EQ(records[1], ShortRecord("hello 5"));
    EXPECT_EQ(records[2], ShortRecord(ReleaseBanner()));
    EXPECT_EQ(DebugTrace("T", "t.cpp", 1, 0, nullptr, "after"), -1);
}

TEST_F(TraceFileTest, LongFormAndCutRecords) {
    StartInLogs("showfileline=1;");
    const std::string huge(20000, '#');
    int object = 0;
    DebugTrace("CRecordTask::RecordBegin", "record/RecordTask.cpp", 321, 0, &object, "%s", huge.c_str());
    DebugTrace("CRecordTask::RecordEnd", "record/RecordTask.cpp", 9, 0, nullptr, "end");
    DebugRelease();
    const std::string text = ReadFile(LogFile(Folder() / "logs", "20150210", "142815", 0));
    // Cut to 10239 characters, the record loses its line break and runs straight into the next one.
    const std::string cut = "VX:" + huge.substr(0, 10236);
    const std::string end =
        "VX:end-----------fun=CRecordTask::RecordEnd\r\n\t\tfile:record/RecordTask.cpp,line:9\t\t"
        "02-10 14:28:15,this=0x0,Tid=0x" +
        Tid() + "\r\n";
    const std::size_t at = text.find("VX:#");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.substr(at, cut.size() + end.size()), cut + end);
    EXPECT_EQ(text.find('#', at + cut.size()), std::string::npos);
    // The banner too takes the long form, with the header behind two tabs at the end of its second line.
    EXPECT_EQ(text.rfind("VX:" + BuildBanner() + "-----------fun=DebugInitLoad\r\n\t\tfile:", 0), 0u);
}

TEST_F(TraceFileTest, FirstFileHolds50000RecordsLaterFiles50001) {
    StartInLogs();
    TraceNumbered(1, 50000);        // with the banner: 50000 records in file 0
    TraceNumbered(50000, 100001);   // 50001 records in file 1
    TraceNumbered(100001, 100002);  // opens file 2
    DebugRelease();
    const auto file0 = Read("20150210", "142815", 0);
    const auto file1 = Read("20150210", "142815", 1);
    const auto file2 = Read("20150210", "142815", 2);
    ASSERT_EQ(file0.size(), 50000u);
    ASSERT_EQ(file1.size(), 50001u);
    ASSERT_EQ(file2.size(), 2u);
    EXPECT_EQ(file0.front(), ShortRecord(BuildBanner()));
    EXPECT_EQ(file0.back(), ShortRecord("r49999"));
    EXPECT_EQ(file1.front(), ShortRecord("r50000"));
    EXPECT_EQ(file1.back(), ShortRecord("r100000"));
    EXPECT_EQ(file2[0], ShortRecord("r100001"));
    EXPECT_EQ(file2[1], ShortRecord(ReleaseBanner()));
}

TEST_F(TraceFileTest, NewDayStartsAtIndexZeroAndCountsAfresh) {
    SetTestClock(TestTime(2015, 2, 28, 14, 28, 15));
    StartInLogs();
    TraceNumbered(1, 50001);  // the record after 50000 opens file 1 of the day
    SetTestClock(TestTime(2015, 3, 1, 0, 0, 0));
    TraceNumbered(50001, 100002);  // the new day's file 0 takes 50001 records
    TraceNumbered(100002, 100003);
    DebugRelease();
    EXPECT_EQ(Read("20150228", "142815", 0).size(), 50000u);
    const auto oldDay = Read("20150228", "142815", 1);
    ASSERT_EQ(oldDay.size(), 1u);
    EXPECT_EQ(oldDay[0], ShortRecord("r50000", "02-28 14:28:15"));
    const auto newDay = Read("20150301", "142815", 0);
    ASSERT_EQ(newDay.size(), 50001u);
    EXPECT_EQ(newDay.front(), ShortRecord("r50001", "03-01 00:00:00"));
    EXPECT_EQ(newDay.back(), ShortRecord("r100001", "03-01 00:00:00"));
    EXPECT_EQ(Read("20150301", "142815", 1).size(), 2u);
}

TEST_F(TraceFileTest, ReferenceCountKeepsTracingUntilTheLastRelease) {
    const std::string cfg = "file=1;debugfilepath=" + Logs() + ";";
    Start(cfg);
    EXPECT_EQ(DebugInit(), 0);
    EXPECT_EQ(DebugRelease(), 0);
    EXPECT_EQ(DebugTrace("T", "t.cpp", 1, 0, nullptr, "still on"), 0);
    EXPECT_EQ(DebugRelease(), 0);
    EXPECT_EQ(vx::g_init_count.load(), 0);
    const auto first = Read("20150210", "142815", 0);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[1], ShortRecord("DebugInit() count=2!"));
    EXPECT_EQ(first[2], ShortRecord("still on"));
    EXPECT_EQ(first[3], ShortRecord(ReleaseBanner()));

    // A later start begins from scratch, under its own start time.
    SetTestClock(TestTime(2015, 2, 10, 14, 30, 0));
    DebugInit();
    DebugRelease();
    const auto second = Read("20150210", "143000", 0);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0], ShortRecord(BuildBanner(), "02-10 14:30:00"));
    EXPECT_EQ(Read("20150210", "142815", 0), first);
}

TEST_F(TraceFileTest, UnbalancedReleaseIsTracedAndIgnored) {
    struct Captured {
        std::vector<std::string> messages;
    } captured;
    DebugSetCaptureForTesting([](void* ctx, const char*, const void*,
                                 const char* message) { static_cast<Captured*>(ctx)->messages.emplace_back(message); },
                              &captured);
    DebugRelease();
    DebugSetCaptureForTesting(nullptr, nullptr);
    EXPECT_EQ(vx::g_init_count.load(), -1);
    EXPECT_EQ(captured.messages, std::vector<std::string>{"DebugRelease() count=-1,"});
    vx::g_init_count.store(0);
}

TEST_F(TraceFileTest, RecordsAreLostOnlyWhileTheFileCannotBeOpened) {
    StartInLogs();
    TraceNumbered(1, 2);
    // The new day's file cannot be created: a plain file stands where the log folder was (the old day's
    // file, still open, goes with the folder).
    std::filesystem::rename(Folder() / "logs", Folder() / "old-logs");
    vx::test::WriteFile(Folder() / "logs", "not a folder");
    SetTestClock(TestTime(2015, 2, 11, 9, 0, 0));
    TraceNumbered(2, 3);
    // The old day's file was closed by the day change.
    const auto oldDay = Records(ReadFile(LogFile(Folder() / "old-logs", "20150210", "142815", 0)));
    ASSERT_EQ(oldDay.size(), 2u);
    EXPECT_EQ(oldDay[1], ShortRecord("r1"));
    // Now no file is open, and then there is no log folder at all.
    std::filesystem::remove_all(Folder() / "logs");
    TraceNumbered(3, 4);
    std::filesystem::create_directory(Folder() / "logs");
    TraceNumbered(4, 6);
    DebugRelease();

    const auto newDay = Read("20150211", "142815", 0);
    ASSERT_EQ(newDay.size(), 3u);
    EXPECT_EQ(newDay[0], ShortRecord("r4", "02-11 09:00:00"));
    EXPECT_EQ(newDay[1], ShortRecord("r5", "02-11 09:00:00"));
    EXPECT_EQ(newDay[2], ShortRecord(ReleaseBanner(), "02-11 09:00:00"));
}

// Log files are created new, for their owner only, under a name with a random part. Whatever stands under
// a name the trace might take is never followed, emptied or written: at the former fixed name it is simply
// not used; at the very name a start would take, the file sink stays off, said once on stderr.
TEST_F(TraceFileTest, PlantedLogNamesAreNeverOpened) {
    namespace fs = std::filesystem;
    const fs::path logs = Folder() / "logs";
    const fs::path secret = Folder() / "secret";
    const char* part = "0123456789abcdef";
    const std::string coming = "VX_20150210_142815_0_" + std::string(part) + ".log";
    struct Case {
        const char* what;
        std::string name;  // planted under this name in the log folder
        bool link;         // a link to the secret file, else a file of its own
        bool sinkOn;
    };
    const Case cases[] = {
        {"link at the former fixed name", "VX_20150210_142815_0.log", true, true},
        {"link at the coming name", coming, true, false},
        {"file at the coming name", coming, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(logs);
        fs::create_directory(logs);
        vx::test::WriteFile(secret, "root's private file");
        std::error_code linkError;
        if (c.link) {
            fs::create_symlink(secret, logs / c.name, linkError);
            if (linkError) {
                std::printf("no links here: case skipped\n");
                continue;
            }
        } else {
            vx::test::WriteFile(logs / c.name, "someone's file");
        }
        DebugSetLogNamePartForTesting(part);
        testing::internal::CaptureStderr();
        StartInLogs();
        const int traced = DebugTrace("T", "t.cpp", 1, 0, nullptr, "paths and addresses");
        DebugRelease();
        const std::string said = testing::internal::GetCapturedStderr();
        DebugSetLogNamePartForTesting(nullptr);

        EXPECT_EQ(ReadFile(secret), "root's private file");
        if (!c.link) {
            EXPECT_EQ(ReadFile(logs / c.name), "someone's file");
        }
        EXPECT_EQ(traced, c.sinkOn ? 0 : -1);
        if (c.sinkOn) {
            EXPECT_EQ(said, "");
            ASSERT_EQ(Read("20150210", "142815", 0).size(), 3u);
#ifndef _WIN32
            EXPECT_EQ(fs::status(logs / coming).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
#endif
        } else {
            EXPECT_NE(said.find("log file trace off"), std::string::npos) << said;
            EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
            std::size_t entries = 0;
            for (const auto& e : fs::directory_iterator(logs)) entries += e.path().filename() == c.name ? 0 : 1;
            EXPECT_EQ(entries, 0u) << "a log file was made elsewhere";
        }
    }
}

// Every start draws its own random part: a start in the same second as the one before never meets (or
// empties) the earlier start's files.
TEST_F(TraceFileTest, EachStartHasItsOwnLogFiles) {
    StartInLogs();
    DebugTrace("T", "t.cpp", 1, 0, nullptr, "first start");
    DebugRelease();
    DebugInit();
    DebugTrace("T", "t.cpp", 1, 0, nullptr, "second start");
    DebugRelease();
    std::vector<std::string> texts;
    for (const auto& e : std::filesystem::directory_iterator(Folder() / "logs")) texts.push_back(ReadFile(e.path()));
    ASSERT_EQ(texts.size(), 2u);
    if (texts[0].find("first start") == std::string::npos) std::swap(texts[0], texts[1]);
    EXPECT_NE(texts[0].find("first start"), std::string::npos);
    EXPECT_EQ(texts[0].find("second start"), std::string::npos);
    EXPECT_NE(texts[1].find("second start"), std::string::npos);
    EXPECT_EQ(texts[1].find("first start"), std::string::npos);
}

TEST_F(TraceFileTest, FailedBufferAllocationLeavesTracingOff) {
    DebugFailAllocationForTesting(true);
    StartInLogs("network=1;");
    EXPECT_EQ(DebugTrace("T", "t.cpp", 1, 0, nullptr, "lost"), -1);
    EXPECT_FALSE(vx::DebugTraceSocket().IsOpen());
    DebugRelease();
    EXPECT_FALSE(std::filesystem::exists(Folder() / "logs"));

    DebugFailAllocationForTesting(false);
    vx::test::WriteFile(ConfigPath(), "file=1;debugfilepath=" + Logs() + ";");
    DebugInit();
    EXPECT_EQ(DebugTrace("T", "t.cpp", 1, 0, nullptr, "kept"), 0);
    DebugRelease();
    EXPECT_EQ(Read("20150210", "142815", 0).size(), 3u);
}

}  // namespace

namespace {

TEST_F(TraceTest, FirstConfigurationThatOpensIsTheOnlyOneRead) {
    const auto missing = (Folder() / "none" / "player_dbg.cfg").string();
    const auto second = (Folder() / "second.cfg").string();
    const auto third = (Folder() / "third.cfg").string();
    vx::test::WriteFile(second, "showfileline=1;");
    vx::test::WriteFile(third, "file=1;");
    const char* paths[] = {missing.c_str(), second.c_str(), third.c_str()};
    const std::string fallback = DefaultFolder().string();
    DebugSetLocationsForTesting(paths, 3, fallback.c_str());
    DebugInit();
    EXPECT_EQ(vx::g_showfileline.load(), 1);
    EXPECT_EQ(vx::g_file_enable.load(), 0);
    EXPECT_EQ(DebugTrace("T", "t.cpp", 1, 0, nullptr, "off"), -1);
    DebugRelease();
    EXPECT_TRUE(std::filesystem::is_empty(DefaultFolder()));
}

#ifndef _WIN32
// A FIFO (or any other non-regular file) as the configuration is passed over at once: reading it would
// block the creation of the control until someone writes to it.
TEST_F(TraceTest, ConfigurationThatIsNoRegularFileIsPassedOver) {
    const auto fifo = (Folder() / "fifo.cfg").string();
    const auto folder = (Folder() / "folder.cfg").string();
    const auto link = (Folder() / "link.cfg").string();
    const auto real = (Folder() / "real.cfg").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    vx::test::WriteFile(real, "showfileline=1;");
    std::filesystem::create_symlink(real, link);
    const char* paths[] = {fifo.c_str(), folder.c_str(), link.c_str()};
    const std::string fallback = DefaultFolder().string();
    DebugSetLocationsForTesting(paths, 3, fallback.c_str());
    DebugInit();
    EXPECT_EQ(vx::g_showfileline.load(), 1) << "a link to a regular file is read";
    DebugRelease();
}
#endif

}  // namespace
