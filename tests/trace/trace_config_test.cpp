// The configuration text and the log folder probe.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/User.h"
#include "test_trace_util.h"
#include "trace/DebugConfig.h"
#include "trace/DebugGlobals.h"
#include "trace/DebugLocations.h"
#include "trace/debug_util.h"

namespace {

using vx::test::TraceTest;

// One configuration text and the settings expected after parsing it. The name becomes part of the
// generated test's name, so it may hold only letters and digits and must be unique in the table.
struct ParseCase {
    const char* name;
    std::string text;
    int file;
    int network;
    const char* monitorIp;
    int showfileline;
};

class ParseConfigTest : public TraceTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseConfigTest, SetsEverySetting) {
    const ParseCase& c = GetParam();
    // Leftovers of an earlier parse must not survive.
    DebugParseConfig("file=7;network=7;monitor_ip=9.9.9.9;showfileline=7;");
    // Passing c_str() means the parser sees the text up to its first zero byte, which the
    // TextEndsAtZeroByte case relies on.
    DebugParseConfig(c.text.c_str());
    EXPECT_EQ(vx::g_file_enable.load(), c.file);
    EXPECT_EQ(vx::g_network_enable.load(), c.network);
    EXPECT_STREQ(vx::g_monitor_ip, c.monitorIp);
    EXPECT_EQ(vx::g_showfileline.load(), c.showfileline);
    // No text in the table sets debugfilepath, so each case must end with the default folder.
    EXPECT_EQ(std::string(vx::g_debugfilepath), DefaultFolder().string());
}

// 40 digits, more than the address setting holds; LongIpCut expects the first 31 of them.
const std::string kLongIp(40, '1');
// The literal is split because a hex escape takes in as many hex digits as follow: "\xfe" would
// swallow the f of "file", and "\x80" the 1 after it. The network and showfileline values start
// with a byte that is neither space, sign nor digit, so both convert to 0.
const std::string kBinary(
    "\xff\xfe"
    "file=1;\x01\x02network=\x80"
    "1;\x7fshowfileline=\x01"
    "2;");

INSTANTIATE_TEST_SUITE_P(
    Table, ParseConfigTest,
    ::testing::Values(
        ParseCase{"Empty", "", 0, 0, "", 0},
        ParseCase{"AllKeys", "file=1;network=2;level=5;monitor_ip=10.1.2.3;showfileline=1;autodelete=1;", 1, 2,
                  "10.1.2.3", 1},
        ParseCase{"SpacesAndLineBreaks", "file= 1;\r\nnetwork=\n-3;\r\nmonitor_ip= 10.0.0.1 ;", 1, -3, " 10.0.0.1 ", 0},
        ParseCase{"NoSemicolons", "file=1 network=1 monitor_ip=1.2.3.4 showfileline=1", 0, 0, "127.0.0.1", 0},
        ParseCase{"EmptyValues", "file=;network=;monitor_ip=;showfileline=;", 0, 0, "", 0},
        ParseCase{"FirstOccurrenceWins", "file=0;file=1;", 0, 0, "", 0},
        ParseCase{"KeyInsideLongerWord", "profile=1;xnetwork=1;", 1, 1, "", 0},
        ParseCase{"CaseSensitive", "FILE=1;Network=1;", 0, 0, "", 0},
        ParseCase{"AtoiStopsAtGarbage", "file=12abc;network=abc;showfileline=+4x;", 12, 0, "", 4},
        ParseCase{"IntegerOverflowSaturates", "file=99999999999999999999;network=-99999999999999999999;", INT_MAX,
                  INT_MIN, "", 0},
        ParseCase{"LongIpCut", "monitor_ip=" + kLongIp + ";", 0, 0, "1111111111111111111111111111111", 0},
        // Only the first 255 characters of an integer are converted: here all spaces.
        ParseCase{"LongIntegerCut", "file=" + std::string(300, ' ') + "1;", 0, 0, "", 0},
        ParseCase{"BinaryGarbage", kBinary, 1, 0, "", 0},
        ParseCase{"TextEndsAtZeroByte", std::string("file=1;\0network=1;", 18), 1, 0, "", 0}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Beyond plain conversion this pins down what atoi leaves undefined: a value outside the int range
// saturates, so 2147483648 gives INT_MAX, and a null pointer gives 0. One sign directly before the
// digits is accepted, so "--3" and "- 3" give 0.
TEST(DebugAtoiTest, ConvertsLikeAtoi) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"42", 42},
                 {"  \t\r\n\v\f7", 7},
                 {"-15", -15},
                 {"+3", 3},
                 {"--3", 0},
                 {"- 3", 0},
                 {"x1", 0},
                 {"", 0},
                 {"2147483647", INT_MAX},
                 {"-2147483648", INT_MIN},
                 {"2147483648", INT_MAX},
                 {"007", 7}};
    for (const auto& c : cases) EXPECT_EQ(vx::DebugAtoi(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(vx::DebugAtoi(nullptr), 0);
}

TEST(DebugFindValueTest, CutsToRoom) {
    // Room for three characters and the terminator, so "abcdef" comes back as "abc".
    char value[4];
    EXPECT_EQ(vx::DebugFindValue("k=abcdef;", "k=", value, sizeof value), vx::DebugKeyState::kValue);
    EXPECT_STREQ(value, "abc");
    // The buffer still holds "abc" from the call before, so the empty string below shows that a
    // value without its semicolon clears it.
    EXPECT_EQ(vx::DebugFindValue("k=abc", "k=", value, sizeof value), vx::DebugKeyState::kNoValue);
    EXPECT_STREQ(value, "");
    // A missing key is reported apart from a key without a value, because the parser treats them
    // differently: for monitor_ip the first gives an empty address, the second 127.0.0.1.
    EXPECT_EQ(vx::DebugFindValue("j=1;", "k=", value, sizeof value), vx::DebugKeyState::kAbsent);
}

class FolderTest : public TraceTest {
protected:
    // Parses a configuration that names value as the log folder and returns the folder chosen.
    // Parsing alone probes the folder, and creates it where needed, so the facility is not started
    // and needs no release. The semicolon matters: without it the value would not be taken.
    std::string FolderFor(const std::string& value) {
        DebugParseConfig(("debugfilepath=" + value + ";").c_str());
        return vx::g_debugfilepath;
    }
};

TEST_F(FolderTest, ExistingFolderIsAccepted) {
    std::filesystem::create_directory(Folder() / "logs");
    const std::string logs = (Folder() / "logs").string();
    EXPECT_EQ(FolderFor(logs), logs);
}

TEST_F(FolderTest, OneMissingLevelIsCreated) {
    const std::string fresh = (Folder() / "fresh").string();
    EXPECT_EQ(FolderFor(fresh), fresh);
    // The folder exists after parsing alone, before any record is written.
    EXPECT_TRUE(std::filesystem::is_directory(fresh));
}

TEST_F(FolderTest, UnusableFoldersFallBack) {
    const std::string fallback = DefaultFolder().string();
    vx::test::WriteFile(Folder() / "plain", "x");
    const std::string cases[] = {
        (Folder() / "missing" / "child").string(),  // parent missing: only one level is created
        (Folder() / "plain").string(),              // a file, not a folder
        "",
#ifdef _WIN32
        (Folder() / "logs").string() + "\\",  // a trailing backslash finds no entry
        "c*",                                 // not drive c:, and no folder can have this name
        "q:\\nowhere",                        // no drive q:
#endif
    };
    // The value is printed on failure because the cases share one expected result.
    for (const std::string& value : cases) EXPECT_EQ(FolderFor(value), fallback) << value;
    // Refusing "missing/child" must not leave its parent behind as a side effect.
    EXPECT_FALSE(std::filesystem::exists(Folder() / "missing"));
}

TEST_F(FolderTest, LongFolderIsCutToItsRoom) {
    // The 400 letters push the value past 255 characters whatever the length of the test folder's
    // path, and the cut falls among the letters as long as that path is shorter than the limit.
    // What remains is then a single new level, which the probe may create.
    const std::string longValue = Folder().string() + "/" + std::string(400, 'a');
    DebugParseConfig(("debugfilepath=" + longValue + ";").c_str());
    // The cut name is a new folder one level below ours: created and accepted, at most 255 characters.
    EXPECT_EQ(std::strlen(vx::g_debugfilepath), 255u);
    EXPECT_EQ(std::string(vx::g_debugfilepath), longValue.substr(0, 255));
}

TEST_F(FolderTest, AbsentKeyGivesTheDefaultFolder) {
    // Chooses a folder other than the default first, so that the next check proves the setting is
    // reset and not just left alone.
    DebugParseConfig(("debugfilepath=" + Folder().string() + ";").c_str());
    // The key is present but has no semicolon, which counts as no value; the parse after it covers
    // the key being absent.
    DebugParseConfig("debugfilepath=");
    EXPECT_EQ(std::string(vx::g_debugfilepath), DefaultFolder().string());
    DebugParseConfig("file=1;");
    EXPECT_EQ(std::string(vx::g_debugfilepath), DefaultFolder().string());
}

#ifdef _WIN32
// A bare drive is accepted with or without its backslash, and the setting keeps the text as it was
// given.
TEST_F(FolderTest, BareDriveIsAcceptedOnFreeSpace) {
    // c: under Wine is the prefix's drive, on the build machine's disk.
    EXPECT_EQ(DebugPathExists("c:"), 1);
    EXPECT_EQ(DebugPathExists("c:\\"), 1);
    EXPECT_EQ(FolderFor("c:"), "c:");
}
#else
// The root has no parent level to look it up in, yet must be found; a missing folder and a null
// path both give 0.
TEST_F(FolderTest, RootIsAFolderLikeAnyOther) {
    EXPECT_EQ(DebugPathExists("/"), 1);
    EXPECT_EQ(DebugPathExists((Folder() / "none").string().c_str()), 0);
    EXPECT_EQ(DebugPathExists(nullptr), 0);
}
#endif

}  // namespace

namespace {

TEST(DebugLocationsTest, PlatformSearchOrder) {
    // This test has no fixture, so it drops any locations set for testing before asking for the
    // platform's own.
    DebugResetLocationsForTesting();
#ifdef _WIN32
    EXPECT_EQ(vx::DebugConfigPaths(),
              (std::vector<std::string>{"c:\\player_dbg.cfg", "d:\\player_dbg.cfg", "e:\\player_dbg.cfg"}));
    EXPECT_EQ(vx::DebugDefaultFolder(), "c:");
#else
    const char* saved = std::getenv("VEXMORA_TRACE_DIR");
    // Copied because the setenv and unsetenv calls below may invalidate the pointer getenv
    // returned. The checks in between are EXPECT and not ASSERT, so a failure still reaches the
    // code that restores the environment.
    const std::string keep = saved != nullptr ? saved : "";
    unsetenv("VEXMORA_TRACE_DIR");
    EXPECT_EQ(vx::DebugConfigPaths(), std::vector<std::string>{"/etc/vexmora/player_dbg.cfg"});
    // A variable set to an empty string counts as unset; otherwise the search would gain a path
    // directly under the root.
    setenv("VEXMORA_TRACE_DIR", "", 1);
    EXPECT_EQ(vx::DebugConfigPaths(), std::vector<std::string>{"/etc/vexmora/player_dbg.cfg"});
    // The variable adds a second place to search and does not replace the system-wide one, which
    // still comes first.
    setenv("VEXMORA_TRACE_DIR", "/opt/cfg", 1);
    EXPECT_EQ(vx::DebugConfigPaths(),
              (std::vector<std::string>{"/etc/vexmora/player_dbg.cfg", "/opt/cfg/player_dbg.cfg"}));
    if (saved != nullptr)
        setenv("VEXMORA_TRACE_DIR", keep.c_str(), 1);
    else
        unsetenv("VEXMORA_TRACE_DIR");
    // A folder that others cannot write.
    const char* savedState = std::getenv("XDG_STATE_HOME");
    const std::string keepState = savedState != nullptr ? savedState : "";
    setenv("XDG_STATE_HOME", "/home/u/.state", 1);
    // For a superuser the state folder from the environment is ignored in favour of the system log
    // folder, so the expected value depends on who runs the test.
    EXPECT_EQ(vx::DebugDefaultFolder(), vx::RunsAsSuperUser() ? "/var/log/vexmora" : "/home/u/.state/vexmora");
    if (savedState != nullptr)
        setenv("XDG_STATE_HOME", keepState.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
#endif
}

#ifndef _WIN32
// Two levels are missing here, and both must end up with mode 0700, not just the last one.
TEST(DebugLocationsTest, DefaultFolderLevelsAreMadeForTheirOwnerOnly) {
    DebugResetLocationsForTesting();
    vx::test::CTempFolder dir;
    const auto folder = dir.Dir() / "state" / "vexmora";
    vx::DebugPrepareDefaultFolder(folder.string());
    for (const auto& level : {dir.Dir() / "state", folder}) {
        ASSERT_TRUE(std::filesystem::is_directory(level)) << level;
        // The mask leaves out the set-id and sticky bits, so a set-group-id bit inherited from the
        // parent folder does not fail the comparison.
        EXPECT_EQ(std::filesystem::status(level).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all)
            << level;
    }
}
#endif

}  // namespace

namespace {

// Captures what a start prints on stderr, since a refused file or folder is reported there. Both
// helpers leave the facility running, so a caller must release it before the next start; otherwise
// DebugInit would just raise the reference count and not read the configuration again.
class TrustTest : public TraceTest {
protected:
    // Starts the facility with config and returns what it said on stderr.
    std::string StartSaying(const std::string& config) {
        vx::test::WriteFile(ConfigPath(), config);
        return StartWithWrittenConfig();
    }
    // For tests that prepare the file themselves, because its size, owner or mode is what they
    // check.
    std::string StartWithWrittenConfig() {
        ::testing::internal::CaptureStderr();
        DebugInit();
        return ::testing::internal::GetCapturedStderr();
    }
};

// A configuration longer than the few KiB any real one takes is not read: a sparse file of gigabytes would
// otherwise be read into memory whole when the control is created.
TEST_F(TrustTest, AnOversizedConfigurationIsNotRead) {
    // The settings turn the file sink on, so g_file_enable tells whether the file was read.
    const std::string settings = "file=1;debugfilepath=" + Folder().string() + ";";
    const struct {
        const char* what;
        std::uint64_t size;  // the file is the settings, then spaces up to this size
        bool read;
    } cases[] = {
        {"as long as allowed", vx::kDebugConfigMaxSize, true},
        {"one byte more", vx::kDebugConfigMaxSize + 1, false},
        {"2 GiB, sparse", std::uint64_t{2} << 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::FILE* f = std::fopen(ConfigPath().string().c_str(), "wb");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(std::fwrite(settings.data(), 1, settings.size(), f), settings.size());
            // Large sizes are reached by extending the file, which takes no disk space for the
            // added part where the file system supports sparse files. The file is closed first so
            // that the buffered settings are in it before it grows. The added bytes read as zeros,
            // not spaces.
            if (c.size > (std::uint64_t{1} << 20)) {
                std::fclose(f);
                std::filesystem::resize_file(ConfigPath(), c.size);
            } else {
                // Pads to the exact limit, or one byte past it. The subtraction is unsigned, so
                // c.size must not be smaller than the settings.
                const std::string pad(c.size - settings.size(), ' ');
                ASSERT_EQ(std::fwrite(pad.data(), 1, pad.size(), f), pad.size());
                std::fclose(f);
            }
        }
        const std::string said = StartWithWrittenConfig();
        EXPECT_EQ(vx::g_file_enable.load(), c.read ? 1 : 0);
        // Checks both directions: the message must appear when the file is refused and must be
        // missing when it is read.
        EXPECT_EQ(said.find("is longer than") != std::string::npos, !c.read) << said;
        DebugRelease();
    }
}

#ifndef _WIN32
// Run as root, the facility takes no settings and writes no logs where another user could have put or
// changed them: UDP records to an address of their choosing, folders made where they say.
TEST_F(TrustTest, ASuperUserTakesNothingAnotherUserCouldHaveWritten) {
    if (!vx::RunsAsSuperUser()) GTEST_SKIP() << "needs root: only root can give files to another user";
    constexpr uid_t kOther = 65534;  // nobody
    const std::string logs = (Folder() / "logs").string();
    const std::string defaults = DefaultFolder().string();
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        // Runs after the good state has been set up and just before the start, so it changes one
        // thing about that state.
        std::function<void()> plant;
        int fileEnable;      // 0: the configuration was ignored, or the log folder refused
        std::string folder;  // the log folder taken ("" when the configuration was ignored)
        const char* said;    // on stderr ("" for nothing)
    };
    // lchown changes a link itself and not its target. The lambda returns void, as ASSERT_EQ
    // requires, and a failed assertion leaves the lambda, not the test.
    const auto chownTo = [](const std::string& path, uid_t uid) { ASSERT_EQ(lchown(path.c_str(), uid, 0), 0); };
    const std::string config = ConfigPath().string();
    // The two kinds of refusal differ. A refused configuration leaves both sinks off, while a
    // refused log folder just sends the logs to the default folder with both sinks still on. Mode
    // 0664 adds writing for the group and 0646 for others; 01777 shows that the sticky bit does
    // not make a folder acceptable.
    const std::vector<Case> cases = {
        {"root's own configuration and folder", [] {}, 1, logs, ""},
        {"a configuration of another user", [&] { chownTo(config, kOther); }, 0, "", "is not owned by root"},
        {"a configuration its group may write", [&] { chmod(config.c_str(), 0664); }, 0, "", "group or others"},
        {"a configuration anyone may write", [&] { chmod(config.c_str(), 0646); }, 0, "", "group or others"},
        {"a log folder of another user", [&] { chownTo(logs, kOther); }, 1, defaults, "is not owned by root"},
        {"a log folder anyone may write", [&] { chmod(logs.c_str(), 01777); }, 1, defaults, "group or others"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directory(logs);
        // Set explicitly, here and for the configuration below, because the mode at creation
        // depends on the umask.
        chmod(logs.c_str(), 0755);
        fs::remove(config);  // a new file of root's, whatever the case before did to the last one
        vx::test::WriteFile(config, "file=1;network=1;monitor_ip=127.0.0.1;debugfilepath=" + logs + ";");
        chmod(config.c_str(), 0644);
        c.plant();
        const std::string said = StartWithWrittenConfig();
        EXPECT_EQ(vx::g_file_enable.load(), c.fileEnable);
        // The configuration also sets network=1, so this setting shows whether the file was taken
        // at all, whatever became of the log folder.
        EXPECT_EQ(vx::g_network_enable.load(), c.folder.empty() ? 0 : 1);
        if (!c.folder.empty()) {
            EXPECT_EQ(std::string(vx::g_debugfilepath), c.folder);
        }
        // With nothing to complain about, the start must be completely silent; searching for an
        // empty string would match any output.
        if (c.said[0] == '\0') {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        }
        DebugRelease();
        // The folder goes after the release, once its log file is closed. It has to go:
        // create_directory leaves an existing folder as it is, so the next case would inherit a
        // changed owner.
        fs::remove_all(logs);
    }
}

// The default folder is judged the same way, and a link there is not followed: with nowhere else to
// write, the file sink stays off.
TEST_F(TrustTest, ASuperUserWritesNoLogsIntoADefaultFolderSomeoneElseMade) {
    if (!vx::RunsAsSuperUser()) GTEST_SKIP() << "needs root: only root can give folders to another user";
    const std::string defaults = DefaultFolder().string();
    // Where the planted link points. It must stay empty, since a log file here would mean that the
    // link was followed.
    const std::string elsewhere = (Folder() / "elsewhere").string();
    std::filesystem::create_directory(elsewhere);
    const struct {
        const char* what;
        std::function<void()> plant;
        const char* said;
    } cases[] = {
        {"a link",
         [&] {
             // The folder has to make way first, because a link cannot be created under a name
             // already in use.
             std::filesystem::remove(defaults);
             std::filesystem::create_directory_symlink(elsewhere, defaults);
         },
         "is a link"},
        {"writable by anyone", [&] { chmod(defaults.c_str(), 0777); }, "group or others"},
        {"of another user", [&] { ASSERT_EQ(chown(defaults.c_str(), 65534, 0), 0); }, "is not owned by root"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes a link from the case before without touching its target. A folder can be removed
        // this way only while it is empty, which holds because the file sink stays off in these
        // cases.
        std::filesystem::remove(defaults);
        std::filesystem::create_directory(defaults);
        // The starting state is a folder just for its owner, so the planted change is the one
        // reason left to refuse it.
        chmod(defaults.c_str(), 0700);
        c.plant();
        // The configuration names no log folder, so the default one is the sole candidate and its
        // refusal turns the file sink off despite file=1.
        const std::string said = StartSaying("file=1;");
        EXPECT_EQ(vx::g_file_enable.load(), 0);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // With the file sink refused and no network setting, there is nowhere to put the record,
        // which the call reports as -1.
        EXPECT_EQ(DebugTrace("T", "t.cpp", 1, 0, nullptr, "nowhere"), -1);
        DebugRelease();
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    }
}
#endif

}  // namespace
