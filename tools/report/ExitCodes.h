// The exit codes of the tool's runs, recording or repairing (the help text lists them).
#pragma once

namespace vx::tool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;         // no input, storage or recorder could be used
constexpr int kExitProblems = 3;       // recorded, but something is missing, lost or unreadable
constexpr int kExitInputProblems = 4;  // an input failed, stalled, was lost or ended before its time

}  // namespace vx::tool
