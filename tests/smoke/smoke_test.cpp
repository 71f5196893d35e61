#include <windows.h>
#include <gtest/gtest.h>

TEST(Smoke, RunsUnderWindowsApi)
{
    EXPECT_NE(GetCurrentProcessId(), 0u);
}
