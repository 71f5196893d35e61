// The framework layer under the alerts: placement and slide arithmetic, the life of a
// desktop alert and its dialog, the base close box, transparency and auto-close.
#include "ClassWindow.h"
#include "UiTestSupport.h"
#include "resource.h"
#include <DesktopAlertDialog.h>
#include <DesktopAlertWnd.h>
#include <MessageBoundary.h>
#include <OwnReport.h>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace UiTest;

namespace
{

TEST(AlertGeometry, PlacementAtTheCornerOrInsideTheWorkArea)
{
    RECT work{0, 0, 1280, 760};
    SIZE size{300, 200};
    struct Case
    {
        POINT requested;
        RECT expected;
    } cases[] = {{{-1, -1}, {980, 560, 1280, 760}},
                 {{100, 50}, {100, 50, 400, 250}},
                 {{1200, 700}, {980, 560, 1280, 760}},
                 {{-500, -40}, {0, 0, 300, 200}},
                 {{-1, 300}, {0, 300, 300, 500}}};
    for (const Case& c : cases)
    {
        RECT r = KvFramework::AlertPlacement(work, size, c.requested);
        EXPECT_TRUE(EqualRect(&r, &c.expected)) << c.requested.x << "," << c.requested.y << " -> " << r.left
                                                << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST(AlertGeometry, SlideRevealsTheHeightInEqualSteps)
{
    struct Case
    {
        int step;
        int visible;
    } cases[] = {{0, 0}, {1, 20}, {5, 100}, {9, 180}, {10, 200}, {11, 200}};
    for (const Case& c : cases)
        EXPECT_EQ(KvFramework::SlideVisibleHeight(200, c.step, 10), c.visible) << c.step;
    EXPECT_EQ(KvFramework::SlideVisibleHeight(200, 0, 0), 200);
}

int g_dialogsDeleted = 0;
bool g_dialogAliveAfterClose = false;

// Closes its alert from inside its own command handling, as the notifier's dialog does.
class CClosingDialog : public KvFramework::CDesktopAlertDialog
{
  public:
    ~CClosingDialog() override { ++g_dialogsDeleted; }

  protected:
    bool OnCommand(WORD id, WORD, HWND) override
    {
        if (id != IDC_CLOSE)
            return false;
        SendMessageW(GetParent(GetHwnd()), WM_CLOSE, 0, 0);
        g_dialogAliveAfterClose = g_dialogsDeleted == 0 && g_alertsDeleted == 0;
        return true;
    }
};

class CCountedBaseAlert : public KvFramework::CDesktopAlertWnd
{
  public:
    ~CCountedBaseAlert() override { ++g_alertsDeleted; }
};

class FrameworkAlert : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_alertsDeleted = 0;
        g_dialogsDeleted = 0;
    }
    bool Create(CCountedBaseAlert* alert, UINT templateId = IDD_PROGRESS)
    {
        return alert->Create(m_owner.Hwnd(), templateId, nullptr, POINT{-1, -1},
                             [this] { return std::make_unique<CClosingDialog>(); });
    }
    COwnerRecorder m_owner;
};

TEST_F(FrameworkAlert, ClosedFromItsOwnDialogTheObjectsGoAfterTheHandlersReturn)
{
    auto* alert = new CCountedBaseAlert;
    alert->SetAnimationType(KvFramework::AnimationType::None);
    alert->SetAutoCloseTime(0);
    ASSERT_TRUE(Create(alert));
    auto* dialog = static_cast<CClosingDialog*>(alert->GetDialog());
    HWND icon = nullptr;
    for (HWND child = GetWindow(dialog->GetHwnd(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            icon = child;
    ASSERT_TRUE(icon);
    EXPECT_FALSE(IsWindowVisible(icon)); // drawn by the dialog in its place
    EXPECT_TRUE(IsWindowVisible(alert->GetHwnd()));

    g_dialogAliveAfterClose = false;
    SendMessageW(dialog->GetHwnd(), WM_COMMAND, MAKEWPARAM(IDC_CLOSE, BN_CLICKED), 0);
    EXPECT_TRUE(g_dialogAliveAfterClose); // the handler went on with its objects alive
    EXPECT_EQ(g_alertsDeleted, 1);
    EXPECT_EQ(g_dialogsDeleted, 1);
    ASSERT_EQ(m_owner.received.size(), 1u);
    EXPECT_EQ(m_owner.received[0].lParam, reinterpret_cast<LPARAM>(alert));
}

// The creator may be busy for a while after the alert is made (the tray, say): the
// alert is on the screen, painted, before its creation returns, without a message loop.
TEST_F(FrameworkAlert, PaintedBeforeItsCreationReturns)
{
    for (KvFramework::AnimationType animation :
         {KvFramework::AnimationType::None, KvFramework::AnimationType::Slide})
    {
        auto* alert = new CCountedBaseAlert;
        alert->SetAnimationType(animation);
        alert->SetAnimationSpeed(86);
        alert->SetAutoCloseTime(0);
        ASSERT_TRUE(Create(alert));
        HWND dialog = alert->GetDialog()->GetHwnd();
        EXPECT_TRUE(IsWindowVisible(alert->GetHwnd()));
        EXPECT_FALSE(GetUpdateRect(alert->GetHwnd(), nullptr, FALSE)) << static_cast<int>(animation);
        EXPECT_FALSE(GetUpdateRect(dialog, nullptr, FALSE)) << static_cast<int>(animation);
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        {
            if (IsWindowVisible(child))
            {
                EXPECT_FALSE(GetUpdateRect(child, nullptr, FALSE)) << GetDlgCtrlID(child);
            }
        }
        SendMessageW(alert->GetHwnd(), WM_CLOSE, 0, 0);
    }
}

TEST_F(FrameworkAlert, DialogHandlerStillRunsOnALiveObjectAfterClosing)
{
    auto* alert = new CCountedBaseAlert;
    alert->SetAnimationType(KvFramework::AnimationType::None);
    alert->SetAutoCloseTime(0);
    ASSERT_TRUE(Create(alert));
    HWND dialog = alert->GetDialog()->GetHwnd();
    // Through a real click on the close button, so the button's procedure is outermost.
    g_dialogAliveAfterClose = false;
    SendMessageW(GetDlgItem(dialog, IDC_CLOSE), BM_CLICK, 0, 0);
    EXPECT_TRUE(g_dialogAliveAfterClose);
    EXPECT_EQ(g_alertsDeleted, 1);
    EXPECT_EQ(g_dialogsDeleted, 1);
}

TEST_F(FrameworkAlert, TemplateThatCannotBeMadeLeavesTheObjectWithoutWindow)
{
    auto* alert = new CCountedBaseAlert;
    EXPECT_FALSE(Create(alert, 9999));
    EXPECT_EQ(alert->GetHwnd(), nullptr);
    PumpPending();
    EXPECT_EQ(g_alertsDeleted, 0);
    EXPECT_TRUE(m_owner.received.empty());
    delete alert;
    EXPECT_EQ(g_alertsDeleted, 1);
}

// Refuses its window in WM_CREATE, after WM_NCCREATE has tied the window to the object.
class CRefusingAlert : public CCountedBaseAlert
{
  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CREATE)
            return -1;
        return CCountedBaseAlert::HandleMessage(message, wParam, lParam);
    }
};

TEST_F(FrameworkAlert, WindowRefusedAfterNcCreateLeavesTheObjectToItsCreator)
{
    auto* alert = new CRefusingAlert;
    EXPECT_FALSE(Create(alert));
    PumpPending();
    ASSERT_EQ(g_alertsDeleted, 0); // still the creator's: it may look at it and delete it
    EXPECT_EQ(alert->GetHwnd(), nullptr);
    EXPECT_TRUE(m_owner.received.empty());
    EXPECT_EQ(g_dialogsDeleted, 0);
    delete alert;
    EXPECT_EQ(g_alertsDeleted, 1);
    EXPECT_EQ(g_dialogsDeleted, 1);
}

TEST_F(FrameworkAlert, OwnCloseBoxTransparencyAndAutoClose)
{
    auto* alert = new CCountedBaseAlert;
    alert->SetAnimationType(KvFramework::AnimationType::None);
    alert->SetTransparency(200);
    alert->SetAutoCloseTime(0);
    ASSERT_TRUE(Create(alert));
    EXPECT_TRUE(GetWindowLongPtrW(alert->GetHwnd(), GWL_EXSTYLE) & WS_EX_LAYERED);
    RECT client{};
    GetClientRect(alert->GetHwnd(), &client);
    // The close box sits at the right end of the caption, above the dialog.
    SendMessageW(alert->GetHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(client.right - 6, 6));
    EXPECT_EQ(g_alertsDeleted, 1);
    ASSERT_EQ(m_owner.received.size(), 1u);

    auto* timed = new CCountedBaseAlert;
    timed->SetAnimationType(KvFramework::AnimationType::None);
    timed->SetAutoCloseTime(100);
    SetCursorPos(0, 0); // away from the pop-up: it may close by itself
    ASSERT_TRUE(Create(timed));
    EXPECT_TRUE(PumpUntil([] { return g_alertsDeleted == 2; }, 3000));
    EXPECT_EQ(m_owner.received.size(), 2u);
}

} // namespace

namespace
{

constexpr UINT kThrowingMessage = WM_APP + 77;

// Its handler fails on one message, in each way code under a window procedure can.
class CThrowingAlert : public CCountedBaseAlert
{
  public:
    int thrown = 0;

  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != kThrowingMessage)
            return CCountedBaseAlert::HandleMessage(message, wParam, lParam);
        ++thrown;
        if (wParam == 0)
            KvBase::RaiseKvError(ERROR_OUTOFMEMORY);
        if (wParam == 1)
            throw std::bad_alloc();
        throw 42;
    }
};

TEST_F(FrameworkAlert, AFailingHandlerStopsAtTheWindowProcedure)
{
    auto* alert = new CThrowingAlert;
    alert->SetAnimationType(KvFramework::AnimationType::None);
    alert->SetAutoCloseTime(0);
    ASSERT_TRUE(Create(alert));
    for (WPARAM kind : {0, 1, 2})
        EXPECT_EQ(0, SendMessageW(alert->GetHwnd(), kThrowingMessage, kind, 0)) << kind;
    EXPECT_EQ(3, alert->thrown);
    EXPECT_EQ(g_alertsDeleted, 0) << "the window and its object live on";
    SendMessageW(alert->GetHwnd(), WM_CLOSE, 0, 0);
    EXPECT_EQ(g_alertsDeleted, 1);
}

TEST(MessageBoundary, GivesTheFailedResultForEveryKindOfException)
{
    EXPECT_EQ(1, KvFramework::GuardMessage(WM_TIMER, -1, [] { return 1; }));
    EXPECT_EQ(-1, KvFramework::GuardMessage(WM_TIMER, -1, []() -> int { KvBase::RaiseKvError(5); }));
    EXPECT_EQ(-1, KvFramework::GuardMessage(WM_TIMER, -1, []() -> int { throw std::runtime_error("x"); }));
    EXPECT_EQ(-1, KvFramework::GuardMessage(WM_TIMER, -1, []() -> int { throw 1; }));
}

} // namespace

namespace
{

// What the receiver of reports saw: each message and the reporter it was taken for.
struct Taken
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    HWND reporter;
    bool operator==(const Taken&) const = default;
};

void PrintTo(const Taken& taken, std::ostream* os)
{
    *os << std::hex << "{" << taken.message << ", " << taken.wParam << ", " << taken.lParam << ", "
        << taken.reporter << "}";
}

constexpr UINT kReport = WM_APP + 10;
constexpr UINT kNestedReport = WM_APP + 11;
const HWND kReporter = reinterpret_cast<HWND>(0x1110);
const HWND kNestedReporter = reinterpret_cast<HWND>(0x2220);

std::vector<Taken> g_taken;
bool g_reportHandled = false;
HWND g_retaken = kReporter;

// Sends each message to `window` from another thread, as another program would, while
// this thread lets sent messages in, as the tray calls do.
void SendFromElsewhere(HWND window, const std::vector<Taken>& messages)
{
    UiTest::SendFromAnotherThread([&] {
        for (const Taken& m : messages)
            SendMessageW(window, m.message, m.wParam, m.lParam);
    });
}

void Record(UINT message, WPARAM wParam, LPARAM lParam)
{
    g_taken.push_back({message, wParam, lParam, KvFramework::TakeOwnReport(message, wParam, lParam)});
}

LRESULT CALLBACK ReportReceiver(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kReport && message != kNestedReport)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message != kReport || std::exchange(g_reportHandled, true))
    {
        Record(message, wParam, lParam);
        return 0;
    }
    // Near copies of our report arrive while it is open, before it is taken; an exact
    // copy arrives after.
    SendFromElsewhere(window,
                      {{kReport, 9, 2, nullptr}, {kReport, 1, 9, nullptr}, {kNestedReport, 1, 2, nullptr}});
    Record(message, wParam, lParam);
    SendFromElsewhere(window, {{kReport, 1, 2, nullptr}});
    // A report of ours inside another is taken for its own reporter; the outer one,
    // taken already, is not taken again afterwards.
    KvFramework::SendOwnReport(kNestedReporter, window, kNestedReport, 3, 4);
    g_retaken = KvFramework::TakeOwnReport(kReport, 1, 2);
    return 0;
}

} // namespace

TEST(OwnReport, TakesExactlyTheMessageSentOnceAndNothingElse)
{
    KvTest::CClassWindow receiver(L"KvTest.ReportReceiver", ReportReceiver);
    ASSERT_TRUE(receiver.Window());
    g_taken.clear();
    g_reportHandled = false;

    KvFramework::SendOwnReport(kReporter, receiver.Window(), kReport, 1, 2);
    // The same message outside any report, sent here and posted.
    SendMessageW(receiver.Window(), kReport, 1, 2);
    PostMessageW(receiver.Window(), kReport, 1, 2);
    MSG posted;
    while (PeekMessageW(&posted, receiver.Window(), 0, 0, PM_REMOVE))
        DispatchMessageW(&posted);

    const std::vector<Taken> expected = {
        {kReport, 9, 2, nullptr},               // another wParam, while ours is open
        {kReport, 1, 9, nullptr},               // another lParam
        {kNestedReport, 1, 2, nullptr},         // another message
        {kReport, 1, 2, kReporter},             // ours
        {kReport, 1, 2, nullptr},               // another program's exact copy, ours taken
        {kNestedReport, 3, 4, kNestedReporter}, // our report inside ours
        {kReport, 1, 2, nullptr},               // sent here, outside any report
        {kReport, 1, 2, nullptr},               // posted
    };
    EXPECT_EQ(g_taken, expected);
    EXPECT_EQ(g_retaken, nullptr);
    EXPECT_EQ(KvFramework::TakeOwnReport(kReport, 1, 2), nullptr); // no report open
}
