// The control's event sinks: slots, cookies and delivery.
#include <gtest/gtest.h>

#include <stdexcept>

#include "test_ctrl.h"

using vx::test::ctrl::CRecordingSink;
using vx::test::ctrl::Event;

namespace {

using Proxy = CProxy_IVexmoraCtrlEvents;

// Names itself in a shared call log, and can act on the proxy from inside an event.
class CNamedSink : public IVexmoraCtrlEvents {
public:
    CNamedSink(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    ~CNamedSink() override { m_log.push_back("~" + m_name); }
    void ProcessBegin(std::int32_t, BSTR path) override {
        m_log.push_back(m_name);
        lastPath = path;
        if (during) during();
    }
    void ProcessEnd(std::int32_t id, BSTR path) override { ProcessBegin(id, path); }

    std::function<void()> during;
    BSTR lastPath = nullptr;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

TEST(EventProxy, CookiesSlotsGrowthAndReuse) {
    std::vector<std::string> log;  // outlives the proxy, whose sinks log their end
    Proxy proxy;
    std::uint32_t cookies[6] = {};
    for (int i = 0; i < 6; ++i) {
        // 4 slots at first, 8 after the fifth: cookies stay the 1-based slot numbers.
        ASSERT_EQ(proxy.Advise(std::make_shared<CNamedSink>("s" + std::to_string(i), log), &cookies[i]), 0);
        EXPECT_EQ(cookies[i], static_cast<std::uint32_t>(i + 1));
    }
    EXPECT_EQ(proxy.Unadvise(2), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"~s1"})) << "an unadvised sink is released";
    struct {
        std::uint32_t cookie;
        int expected;
    } unadvise[] = {
        {2, Proxy::kNoConnection},  // freed already
        {0, Proxy::kNoConnection},  // cookies start at 1
        {7, Proxy::kNoConnection},  // slot exists, empty
        {9, Proxy::kNoConnection},  // beyond the array
    };
    for (const auto& u : unadvise) EXPECT_EQ(proxy.Unadvise(u.cookie), u.expected) << u.cookie;

    std::uint32_t cookie = 0;
    ASSERT_EQ(proxy.Advise(std::make_shared<CNamedSink>("late", log), &cookie), 0);
    EXPECT_EQ(cookie, 2u) << "the lowest free slot is reused";
    EXPECT_EQ(proxy.Advise(nullptr, &cookie), Proxy::kCannotConnect);

    log.clear();
    auto path = vx::test::ctrl::Wide("/rec/a.avi");
    proxy.Fire_ProcessBegin(5, path.Get());
    EXPECT_EQ(log, (std::vector<std::string>{"s0", "late", "s2", "s3", "s4", "s5"}));
}

TEST(EventProxy, EverySinkGetsBothEventsWithItsOwnCopyOfThePath) {
    Proxy proxy;
    auto a = std::make_shared<CRecordingSink>();
    auto b = std::make_shared<CRecordingSink>();
    std::uint32_t ca = 0, cb = 0;
    ASSERT_EQ(proxy.Advise(a, &ca), 0);
    ASSERT_EQ(proxy.Advise(b, &cb), 0);
    auto path = vx::test::ctrl::Wide("D:\\rec\\f.avi");
    proxy.Fire_ProcessBegin(0x1234, path.Get());
    proxy.Fire_ProcessEnd(0x1234, path.Get());
    for (const auto& sink : {a, b}) {
        ASSERT_EQ(sink->events.size(), 2u);
        EXPECT_EQ(sink->events[0].kind, Event::Begin);
        EXPECT_EQ(sink->events[1].kind, Event::End);
        for (const Event& e : sink->events) {
            EXPECT_EQ(e.fileId, 0x1234);
            EXPECT_EQ(e.path, "D:\\rec\\f.avi");
        }
        EXPECT_EQ(sink->m_requestMediaParamCalls, 0);
    }
    std::vector<std::string> log;
    Proxy other;
    auto named = std::make_shared<CNamedSink>("n", log);
    ASSERT_EQ(other.Advise(named, &ca), 0);
    other.Fire_ProcessEnd(1, path.Get());
    EXPECT_NE(named->lastPath, path.Get()) << "a sink must not be handed the caller's string";
}

TEST(EventProxy, ChangesDuringFiringAreSafe) {
    std::vector<std::string> log;  // outlives the proxy, whose sinks log their end
    Proxy proxy;
    auto first = std::make_shared<CNamedSink>("first", log);
    std::uint32_t cFirst = 0, cSecond = 0, cThrower = 0;
    ASSERT_EQ(proxy.Advise(first, &cFirst), 0);
    {
        auto second = std::make_shared<CNamedSink>("second", log);
        // The second sink disconnects itself and connects enough sinks to make the array grow.
        second->during = [&] {
            proxy.Unadvise(cSecond);
            EXPECT_EQ(log.back(), "second") << "still alive while it runs";
            for (int i = 0; i < 6; ++i) proxy.Advise(std::make_shared<CNamedSink>("new", log), nullptr);
        };
        ASSERT_EQ(proxy.Advise(second, &cSecond), 0);
    }
    auto thrower = std::make_shared<CNamedSink>("thrower", log);
    thrower->during = [] { throw std::runtime_error("sink failed"); };
    ASSERT_EQ(proxy.Advise(thrower, &cThrower), 0);
    auto last = std::make_shared<CNamedSink>("last", log);
    ASSERT_EQ(proxy.Advise(last, nullptr), 0);

    auto path = vx::test::ctrl::Wide("p");
    EXPECT_NO_THROW(proxy.Fire_ProcessBegin(1, path.Get()));
    // second is released once its call returns; the six new sinks fill slots 2 and 5 to 9, so that
    // the walk over the four original slots calls only first, thrower, last.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "~second", "thrower", "last"}));
}

}  // namespace
