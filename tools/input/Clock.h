// Milliseconds of a steady clock; a seam so that the session's logic runs without waiting in tests.
#pragma once

namespace vx::tool {

class IClock {
public:
    virtual ~IClock() = default;
    virtual double NowMs() = 0;
};

class CSteadyClock : public IClock {
public:
    double NowMs() override;
};

}  // namespace vx::tool
