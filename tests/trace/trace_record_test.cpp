// The bytes of a record and of a log file name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/Storage.h"
#include "test_trace_util.h"
#include "trace/DebugGlobals.h"
#include "trace/DebugRecord.h"

namespace {

const vx::LocalTime kTime = vx::test::TestTime(2015, 2, 10, 14, 28, 15);

// The object comes as an integer so that a test can name an exact address.
std::string Header(const vx::LocalTime& time, std::uintptr_t object, std::uint32_t tid) {
    char header[vx::kDebugHeaderSize];
    vx::DebugFormatHeader(header, sizeof header, time, reinterpret_cast<const void*>(object), tid);
    return header;
}

// Formats one record and checks on each call that the returned length equals the text up to its
// terminator, so a cut record must report what was stored, not what was wanted. The HDR default
// keeps expected texts short.
std::string Record(bool longForm, const std::string& message, const char* function = "CVexmoraCtrl::Stop",
                   const char* file = "control/VexmoraCtrl.cpp", int line = 77, const char* header = "HDR") {
    char record[vx::kDebugMessageSize];
    const std::size_t length =
        vx::DebugFormatRecord(record, sizeof record, longForm, message.c_str(), function, file, line, header);
    EXPECT_EQ(length, std::string(record).size());
    return std::string(record, length);
}

TEST(DebugRecordTest, HeaderFields) {
    // The header carries no year. The object prints in lower-case hex and the thread id in
    // upper-case, whatever case the literals here have.
    EXPECT_EQ(Header(kTime, 0, 0x1A2C), "02-10 14:28:15,this=0x0,Tid=0x1A2C");
    EXPECT_EQ(Header(vx::test::TestTime(2026, 12, 1, 5, 4, 3), 0xABCDEF12u, 0xbeef),
              "12-01 05:04:03,this=0xabcdef12,Tid=0xBEEF");
}

TEST(DebugRecordTest, ShortForm) {
    EXPECT_EQ(Record(false, "DebugInit() count=2!", "DebugInit", "x", 1, "02-10 14:28:15,this=0x0,Tid=0x1A2C"),
              "VX:02-10 14:28:15,this=0x0,Tid=0x1A2C,DebugInit() count=2!\r\n");
    // A message's own line break stays in front of the record's.
    EXPECT_EQ(Record(false, "done\n"), "VX:HDR,done\n\r\n");
}

TEST(DebugRecordTest, LongFormPutsTheHeaderLast) {
    EXPECT_EQ(Record(true, "open failed\r\n"),
              "VX:open failed\r\n-----------fun=CVexmoraCtrl::Stop\r\n"
              "\t\tfile:control/VexmoraCtrl.cpp,line:77\t\tHDR\r\n");
    // Null texts print as nothing. No line break is added after the message, so m runs straight
    // into the dashes.
    EXPECT_EQ(Record(true, "m", nullptr, nullptr, -1, nullptr), "VX:m-----------fun=\r\n\t\tfile:,line:-1\t\t\r\n");
}

TEST(DebugRecordTest, CutAt10239LosesTheLineBreak) {
    const std::string message(10239, 'm');
    const std::string shortRecord = Record(false, message);
    // The 7 characters of "VX:HDR," leave room for 10232 of the message.
    ASSERT_EQ(shortRecord.size(), 10239u);
    EXPECT_EQ(shortRecord.substr(0, 7), "VX:HDR,");
    EXPECT_EQ(shortRecord.back(), 'm');
    const std::string longRecord = Record(true, message);
    ASSERT_EQ(longRecord.size(), 10239u);
    // Only "VX:" precedes the message in the long form, so 10236 characters of it fit and the
    // function, file and header are lost.
    EXPECT_EQ(longRecord, "VX:" + message.substr(0, 10236));
    // One character short of the cut keeps everything.
    EXPECT_EQ(Record(false, std::string(10239 - 9, 'm')).size(), 10239u);
    // 10230 characters of message, 7 in front and 2 for the line break make exactly 10239.
    EXPECT_EQ(Record(false, std::string(10239 - 9, 'm')).substr(10237), "\r\n");
}

TEST(DebugRecordTest, LogFileName) {
    char name[vx::kDebugLogNameSize];
    const char* part = "0123456789abcdef";
    ASSERT_TRUE(vx::DebugFormatLogFileName(name, sizeof name, "logs", kTime, "142815", 0, part));
    EXPECT_EQ(std::string(name),
              std::string("logs") + vx::kPathSeparator + "VX_20150210_142815_0_0123456789abcdef.log");
    // The year is padded to four digits, the index not at all. The date comes from the time
    // argument, the time of day from the separate start text.
    ASSERT_TRUE(vx::DebugFormatLogFileName(name, sizeof name, "d:", vx::test::TestTime(987, 1, 2, 0, 0, 0), "000000",
                                           12, "fedcba9876543210"));
    EXPECT_EQ(std::string(name), std::string("d:") + vx::kPathSeparator + "VX_09870102_000000_12_fedcba9876543210.log");

    // The longest folder accepted still fits; a name that would not fit is refused, never cut.
    const std::string folder(vx::kDebugFolderSize - 1, 'f');
    ASSERT_TRUE(vx::DebugFormatLogFileName(name, sizeof name, folder.c_str(), kTime, "142815", 2147483647, part));
    char small[16];
    EXPECT_FALSE(vx::DebugFormatLogFileName(small, sizeof small, "logs", kTime, "142815", 0, part));
    // A refused name leaves an empty string, not part of a path.
    EXPECT_STREQ(small, "");
}

TEST(DebugRecordTest, StartTime) {
    char start[vx::kDebugStartTimeSize];
    // Each part is padded to two digits without separators, the form in which the log file name
    // takes it.
    vx::DebugFormatStartTime(start, sizeof start, vx::test::TestTime(2015, 2, 10, 4, 5, 9));
    EXPECT_STREQ(start, "040509");
}

}  // namespace
