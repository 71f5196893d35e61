// A notifier started where no one can see it, as a deployment service starts it: in a
// window station of its own, which Windows and Wine report as not visible. Without the
// right to start programs in users' sessions (a test runs as a plain user), every start
// there ends at once with its own exit code, shows nothing and asks for no restart.
#include "NotifierRun.h"
#include "Probe.h"
#include "RestartTrace.h"
#include "SessionReach.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{

constexpr DWORD kExitMs = 30000;

// A window station and a desktop in it, made by this process and named for the child.
class CHiddenDesktop
{
  public:
    CHiddenDesktop()
    {
        m_station = CreateWindowStationW(L"KvHiddenStation", 0, WINSTA_ALL_ACCESS, nullptr);
        if (!m_station)
            return;
        // A desktop is made in the process's own station: switch to it for the call.
        HWINSTA own = GetProcessWindowStation();
        if (SetProcessWindowStation(m_station))
        {
            m_desktop = CreateDesktopW(L"KvHiddenDesktop", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
            SetProcessWindowStation(own);
        }
    }
    ~CHiddenDesktop()
    {
        if (m_desktop)
            CloseDesktop(m_desktop);
        if (m_station)
            CloseWindowStation(m_station);
    }
    CHiddenDesktop(const CHiddenDesktop&) = delete;
    CHiddenDesktop& operator=(const CHiddenDesktop&) = delete;

    bool Made() const { return m_desktop != nullptr; }
    std::wstring Name() const { return L"KvHiddenStation\\KvHiddenDesktop"; }

  private:
    HWINSTA m_station = nullptr;
    HDESK m_desktop = nullptr;
};

// Starts the notifier on `desktop`; its exit code, or nothing while it still runs.
std::optional<DWORD> RunOn(const std::wstring& desktop, const std::wstring& arguments)
{
    const std::wstring exe = KvE2e::BesideTest(L"KvTrayNotify.exe");
    std::wstring desktopName = desktop;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.lpDesktop = desktopName.data();
    KvTest::CStartedProcess started;
    if (!KvTest::StartProcess(exe.c_str(), L"\"" + exe + L"\" " + arguments, FALSE, 0, nullptr, startup,
                              started))
        return std::nullopt;
    if (WaitForSingleObject(started.process.Get(), kExitMs) != WAIT_OBJECT_0)
    {
        TerminateProcess(started.process.Get(), 1);
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(started.process.Get(), &code);
    return code;
}

} // namespace

TEST(HiddenStation, EveryStartWhereNoOneSeesEndsWithItsCodeAndNeverRestarts)
{
    KvE2e::EnsureNoNotifier();
    KvE2e::CTraceCapture trace;
    CHiddenDesktop hidden;
    ASSERT_TRUE(hidden.Made());
    // The installation, its completion with a one-minute restart, and a quit: each
    // ends at once, none becomes an instance anyone could hand over to.
    for (const wchar_t* arguments : {L"/install", L"/postinstall /timeout:1", L"/quit"})
    {
        SCOPED_TRACE(testing::Message() << arguments);
        EXPECT_EQ(RunOn(hidden.Name(), arguments), std::optional<DWORD>(KV_EXIT_NO_ONE_CAN_SEE));
    }
    EXPECT_EQ(FindWindowW(kMainWindowClass, nullptr), nullptr);
    EXPECT_EQ(
        trace.Count(L"KvTrayNotify", L"no user's session can be reached from it: no notice, no restart"), 3u);
    EXPECT_EQ(trace.Count(L"KvInstallLib", KvTest::kRestartRequestedLine), 0u);
    EXPECT_EQ(trace.Count(L"KvInstallLib", L"RestartOs"), 0u);

    // The same program on the visible desktop is the ordinary notifier.
    KvE2e::CNotifierRun visible(L"/install");
    ASSERT_TRUE(visible.Started());
    EXPECT_TRUE(KvProbe::WaitUntil([] { return FindWindowW(kMainWindowClass, nullptr) != nullptr; }, kExitMs))
        << "the visible start should become the running instance";
}
