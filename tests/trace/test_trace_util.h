// Helpers of the trace tests: a private folder, files, a settable clock and a fixture that starts and
// stops the facility around each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Time.h"
#include "tests/support/TempFolder.h"

namespace vx::test {

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

// The clock the facility reads in the tests; starts at 2015-02-10 14:28:15.
vx::LocalTime TestTime(int year, int month, int day, int hour, int minute, int second);
void SetTestClock(const vx::LocalTime& time);

// The log file folder/VX_yyyymmdd_hhmmss_index_<random part>.log of a start, whatever its random part
// (a path that does not exist when there is none, or more than one).
std::filesystem::path LogFile(const std::filesystem::path& folder, const char* date, const char* start, int index);

// Splits a log file's text into records, each starting with "VX:" (no test message holds "\r\nVX:").
std::vector<std::string> Records(const std::string& text);

// Every test starts with the facility stopped, the configuration searched only in its own folder, the log
// folder defaulting to a folder of its own and the test clock running; the facility is stopped at the end.
class TraceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the configuration file and starts the facility.
    void Start(const std::string& config);
    std::filesystem::path ConfigPath() const { return m_dir.Dir() / "player_dbg.cfg"; }
    std::filesystem::path DefaultFolder() const { return m_dir.Dir() / "default"; }
    std::filesystem::path Folder() const { return m_dir.Dir(); }

    CTempFolder m_dir;
};

}  // namespace vx::test
