#include <windows.h>
#include <gtest/gtest.h>

TEST(Smoke, RunsUnderWindowsApi)
{
    EXPECT_NE(GetCurrentProcessId(), 0u);
}

#include "IatPatch.h"

static int WINAPI FakeGetSystemMetrics(int)
{
    return 4242;
}

// GCC loads an import's address once per function, so the calls under test sit in
// a function of their own, as the product's calls do.
__attribute__((noinline)) static int ScreenWidth()
{
    return GetSystemMetrics(SM_CXSCREEN);
}

// The import patch is what several suites rely on; show that it redirects a call
// made through the executable's own import table and restores it afterwards.
TEST(Smoke, ImportPatchRedirectsAndRestores)
{
    {
        KvTest::ScopedImportPatch patch(GetModuleHandleW(nullptr), "user32.dll", "GetSystemMetrics",
                                        reinterpret_cast<void*>(&FakeGetSystemMetrics));
        ASSERT_TRUE(patch.Active());
        EXPECT_EQ(ScreenWidth(), 4242);
    }
    EXPECT_NE(ScreenWidth(), 4242);
}
