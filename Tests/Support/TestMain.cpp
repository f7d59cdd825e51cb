/*
 * The GoogleTest main of every test binary: the host platform runs in manual
 * time and is reset before each test, so tests start from time 0 with
 * default settings.
 */
#include <gtest/gtest.h>

#include "HostPlatform.h"

#if defined(__SANITIZE_THREAD__)
/* ThreadSanitizer sleeps a second at every exit by default; each test case
 * runs in a process of its own, and no thread of ours outlives its test */
extern "C" const char* __tsan_default_options()
{
    return "atexit_sleep_ms=0";
}
#endif

namespace {
class ResetBeforeEachTest : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override { HostPlatformStart(HostTimeMode::Manual); }
};
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    HostPlatformStart(HostTimeMode::Manual);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest());
    return RUN_ALL_TESTS();
}
