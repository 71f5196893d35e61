// A test executable whose second test ends its own process the ways a broken test
// can, or whose run quietly leaves out a test it lists, or which fails only on its
// first run and prints what Wine prints for a start that failed: the test command must
// report each of them as a failure, never as a pass. KV_HARNESS_END picks the way;
// without it every test passes.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

namespace
{

std::string Variable(const char* name)
{
    char value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

std::string EndingAsked()
{
    return Variable("KV_HARNESS_END");
}

// True the first time it is asked for the file KV_HARNESS_MARK names (it makes it).
bool FirstRun()
{
    const std::string mark = Variable("KV_HARNESS_MARK");
    HANDLE file =
        CreateFileA(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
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
    // What a test that starts a child sees when Wine cannot start it, in a test that
    // fails on the first run only.
    if (ending == "flaky" && FirstRun())
        ADD_FAILURE() << "Application could not be started, or no application associated with the "
                         "specified file.";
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
