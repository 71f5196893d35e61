// A test executable whose second test ends its own process the ways a broken test
// can, or whose run quietly leaves out a test it lists: the test command must report
// each of them as a failure, never as a pass. KV_HARNESS_END picks the way; without
// it every test passes.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace
{

std::string EndingAsked()
{
    char value[32] = {};
    const DWORD length = GetEnvironmentVariableA("KV_HARNESS_END", value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

} // namespace

TEST(Harness, RunsBeforeTheEnd)
{
    EXPECT_TRUE(true);
}

TEST(Harness, EndsTheProcessWhenAsked)
{
    const std::string ending = EndingAsked();
    if (ending == "exit0")
        ExitProcess(0);
    if (ending == "crash")
        RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    if (ending == "abort")
        std::abort();
    if (ending == "fail")
        ADD_FAILURE() << "a plain failing test";
}

TEST(Harness, RunsAfterTheEnd)
{
    EXPECT_TRUE(true);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // A main that narrows its own run, as one that reruns itself with other arguments
    // could: the listing still names every test.
    if (EndingAsked() == "narrow" && !GTEST_FLAG_GET(list_tests))
        GTEST_FLAG_SET(filter, "-*RunsAfterTheEnd*");
    return RUN_ALL_TESTS();
}
