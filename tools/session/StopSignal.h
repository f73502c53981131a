// SIGINT and SIGTERM as a stop request the run polls, instead of ending the process mid-file.
#pragma once

namespace vx::tool {

void InstallStopSignals();
// 0 while no stop was asked for, else the signal number.
int StopSignalReceived();
const char* StopSignalName(int signal);

}  // namespace vx::tool
