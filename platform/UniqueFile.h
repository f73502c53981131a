// Owner of a C runtime stream: the stream is closed when its owner goes. The one closer of the recorder,
// so that no layer writes its own.
#pragma once

#include <cstdio>
#include <memory>

namespace vx {

struct StdioFileCloser {
    void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using CUniqueFile = std::unique_ptr<std::FILE, StdioFileCloser>;

}  // namespace vx
