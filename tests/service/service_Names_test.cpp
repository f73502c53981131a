// Names the service reads and writes: its own file names, day folders, camera names, and URLs with their
// credentials masked.
#include <gtest/gtest.h>

#include <string>

#include "tools/service/Config.h"
#include "tools/service/Credentials.h"
#include "tools/service/Layout.h"

namespace {

TEST(ServiceNames, OnlyTheRecordersOwnFinalNamesAreOurs) {
    struct Case {
        const char* name;
        bool ours;
    };
    for (const Case& c :
         {Case{"101500-av-1.avi", true}, Case{"101500-vv-2.avi", true}, Case{"235959-av-1_3.avi", true},
          Case{"101500-av-1.avi.tmp", false}, Case{"101500-xx-1.avi", false}, Case{"10150-av-1.avi", false},
          Case{"101500-av-.avi", false}, Case{"101500-av-1_.avi", false}, Case{"101500-av-1.AVI", false},
          Case{"notes.txt", false}, Case{"101500-av-1.avi/", false}, Case{"../101500-av-1.avi", false}}) {
        EXPECT_EQ(vx::service::IsRecordingName(c.name), c.ours) << c.name;
    }
    for (const Case& c : {Case{"2027-01-03", true}, Case{"2027-13-01", false}, Case{"2027-1-03", false},
                          Case{"20270103", false}, Case{"2027-01-03x", false}}) {
        EXPECT_EQ(vx::service::IsDayName(c.name), c.ours) << c.name;
    }
    for (const Case& c :
         {Case{"door", true}, Case{"a.b_c-1", true}, Case{".", false}, Case{"..", false}, Case{"", false},
          Case{"a/b", false}, Case{"a b", false}, Case{"caf\xc3\xa9", false}, Case{"x%2f", false}}) {
        EXPECT_EQ(vx::service::IsCameraName(c.name), c.ours) << c.name;
    }
    EXPECT_TRUE(vx::service::IsCameraName(std::string(64, 'a')));
    EXPECT_FALSE(vx::service::IsCameraName(std::string(65, 'a')));
}

TEST(ServiceNames, DaysAndBeginTimesAreLocal) {
    const auto begin = vx::service::BeginTimeOf("2027-01-03", "101502-av-1_2.avi");
    ASSERT_TRUE(begin);
    EXPECT_EQ(vx::service::DayName(*begin), "2027-01-03");
    EXPECT_EQ(vx::service::IsoTime(*begin).substr(0, 19), "2027-01-03T10:15:02");
    const std::time_t midnight = vx::service::NextLocalMidnight(*begin);
    EXPECT_EQ(vx::service::DayName(midnight), "2027-01-04");
    EXPECT_EQ(vx::service::DayName(midnight - 1), "2027-01-03");
    EXPECT_FALSE(vx::service::BeginTimeOf("2027-01-03", "x.avi"));
}

TEST(ServiceNames, CredentialsNeverShow) {
    struct Case {
        const char* text;
        const char* shown;
    };
    for (const Case& c :
         {Case{"rtsp://admin:s3cret@10.0.0.5:554/live", "rtsp://admin:***@10.0.0.5:554/live"},
          Case{"rtsp://admin@cam/x", "rtsp://admin@cam/x"}, Case{"rtsp://cam/x?a=b@c", "rtsp://cam/x?a=b@c"},
          Case{"rtsp://u:p@ss@cam/x", "rtsp://u:***@cam/x"},
          Case{"http://cam/x?token=abc&a=1", "http://cam/x?token=***&a=1"}, Case{"/media/yard.mp4", "/media/yard.mp4"},
          Case{"cannot open input rtsp://u:p@h/s: timeout; again \"http://a:b@h2\"",
               "cannot open input rtsp://u:***@h/s: timeout; again \"http://a:***@h2\""}}) {
        EXPECT_EQ(vx::service::MaskedText(c.text), c.shown) << c.text;
    }
    EXPECT_EQ(vx::service::MaskedText("open rtsp://u:p@cam/x failed", "rtsp://u:p@cam/x"),
              "open rtsp://u:***@cam/x failed");
}

}  // namespace
