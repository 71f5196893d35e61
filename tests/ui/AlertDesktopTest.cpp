// The desktop changes while a notice is up: the work area, the monitors, the DPI. Wine
// keeps one monitor whose work area never changes, so the monitor functions of this
// executable are replaced by a layout the test sets; the notice gets the messages the
// system sends on such a change.
#include "AlertDlg.h"
#include "IatPatch.h"
#include "UiTestSupport.h"
#include "resource.h"
#include <gtest/gtest.h>
#include <vector>

using namespace UiTest;

namespace
{

// Tests that the desktop notice stays at the bottom-right of a work area when the system reports a
// work-area, display or DPI change. The three monitor functions this executable imports are
// patched for the fixture's lifetime to read g_monitors. Each test sets a layout, sends the pop-up
// the matching message synchronously and reads its window rectangle right away. Fake monitor
// handles are a fixed base plus an index into g_monitors, and FakeGetMonitorInfo subtracts the
// same base, so the two must agree. SetUp resets the layout because the tests add and remove
// monitors.
struct FakeMonitor
{
    RECT monitor;
    // The part of `monitor` the taskbar leaves free; the notice is expected against its right and
    // bottom edges.
    RECT work;
};
// Global because the patched functions are plain WINAPI functions with no context argument to
// carry a layout.
std::vector<FakeMonitor> g_monitors; // the first is the primary

// The handle is never dereferenced: it only encodes the index, so index 0, the primary, is always
// the lowest handle.
HMONITOR HandleOf(size_t index)
{
    return reinterpret_cast<HMONITOR>(static_cast<INT_PTR>(0x4B00 + index));
}

// Picks the monitor with the largest overlap, as the real call does. For the rect
// {1200,0,1400,100} against {0,0,1280,800} and {1280,0,3200,1080}, the overlaps are 80*100 = 8000
// and 120*100 = 12000, so the second wins. A tie keeps the earlier monitor because the comparison
// is strict.
HMONITOR WINAPI FakeMonitorFromRect(LPCRECT rect, DWORD flags)
{
    size_t best = g_monitors.size();
    LONG bestArea = 0;
    for (size_t i = 0; i < g_monitors.size(); ++i)
    {
        RECT common{};
        if (IntersectRect(&common, rect, &g_monitors[i].monitor))
        {
            LONG area = (common.right - common.left) * (common.bottom - common.top);
            if (area > bestArea)
                best = i, bestArea = area;
        }
    }
    if (best < g_monitors.size())
        return HandleOf(best);
    // With no overlap at all, only MONITOR_DEFAULTTONULL gives null; any other flag falls back to
    // the primary, not to the nearest monitor.
    return flags == MONITOR_DEFAULTTONULL ? nullptr : HandleOf(0);
}

HMONITOR WINAPI FakeMonitorFromPoint(POINT point, DWORD flags)
{
    // A one-pixel rect makes the point rule the same as the rect rule. Because right edges are
    // exclusive, x = 1280 lands on a monitor starting at 1280, not on one ending there.
    RECT one{point.x, point.y, point.x + 1, point.y + 1};
    return FakeMonitorFromRect(&one, flags);
}

BOOL WINAPI FakeGetMonitorInfo(HMONITOR monitor, LPMONITORINFO info)
{
    // A handle below the base, null included, goes negative and wraps to a huge size_t, so the
    // range check below rejects it.
    size_t index = static_cast<size_t>(reinterpret_cast<INT_PTR>(monitor) - 0x4B00);
    if (index >= g_monitors.size())
        return FALSE;
    info->rcMonitor = g_monitors[index].monitor;
    info->rcWork = g_monitors[index].work;
    // Only rcMonitor, rcWork and dwFlags are filled; cbSize is neither read nor checked.
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

class DesktopChange : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // If an import were not found, the notice would see Wine's single fixed monitor and every
        // expectation would test the wrong layout.
        ASSERT_TRUE(m_fromRect.Active());
        ASSERT_TRUE(m_fromPoint.Active());
        ASSERT_TRUE(m_info.Active());
        // One 1280x800 monitor with a 40 px taskbar at the bottom.
        g_monitors = {{{0, 0, 1280, 800}, {0, 0, 1280, 760}}};
    }
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so the pop-up closes while the fake
        // monitors are still patched in.
        if (IsWindow(m_popup))
            SendMessageW(m_popup, WM_CLOSE, 0, 0);
        PumpPending(); // nothing to wait for: what the case left queued goes with it
    }

    void ShowAlert()
    {
        // The object is not deleted here; closing the pop-up ends it, as the counted alert in
        // AlertWindowTest shows.
        auto* alert = new CKvsDesktopAlertWnd(repair, true, CDateTime::Invalid(), false);
        alert->Show(m_owner.Hwnd());
        m_popup = alert->GetHwnd();
        m_dialog = alert->GetDialog()->GetHwnd();
        // The pop-up is shorter while it slides in, so reaching the full height marks the end of
        // the animation before any case moves it.
        ASSERT_TRUE(PumpUntil([&] { return Rect().bottom - Rect().top == FullHeight(); }, kSettleMs));
    }
    RECT Rect() const
    {
        RECT rect{};
        GetWindowRect(m_popup, &rect);
        return rect;
    }
    int FullHeight() const
    {
        RECT dialog{};
        GetWindowRect(m_dialog, &dialog);
        RECT client{};
        GetClientRect(m_popup, &client);
        POINT origin{0, 0};
        // Maps the dialog's top-left into the pop-up's client coordinates, so origin.y is the
        // space above the dialog.
        MapWindowPoints(m_dialog, m_popup, &origin, 1);
        return origin.y + (dialog.bottom - dialog.top) + 1; // caption, dialog, bottom border
    }
    // At the bottom-right corner of `work`, whole.
    static bool AtCorner(const RECT& r, const RECT& work)
    {
        return r.right == work.right && r.bottom == work.bottom && r.left >= work.left && r.top >= work.top;
    }

    // The patches are declared before the other members, so they are in place before SetUp and
    // stay until after TearDown.
    KvTest::ScopedImportPatch m_fromRect{GetModuleHandleW(nullptr), "user32.dll", "MonitorFromRect",
                                         reinterpret_cast<void*>(&FakeMonitorFromRect)};
    KvTest::ScopedImportPatch m_fromPoint{GetModuleHandleW(nullptr), "user32.dll", "MonitorFromPoint",
                                          reinterpret_cast<void*>(&FakeMonitorFromPoint)};
    KvTest::ScopedImportPatch m_info{GetModuleHandleW(nullptr), "user32.dll", "GetMonitorInfoW",
                                     reinterpret_cast<void*>(&FakeGetMonitorInfo)};
    COwnerRecorder m_owner;
    HWND m_popup = nullptr;
    HWND m_dialog = nullptr;
};

TEST_F(DesktopChange, NoticeFollowsTheWorkAreaAndTheDisplay)
{
    ShowAlert();
    // Starts at the corner of {0,0,1280,760}.
    ASSERT_TRUE(AtCorner(Rect(), g_monitors[0].work));
    struct Case
    {
        const char* what;
        UINT message;
        WPARAM wParam;
        std::vector<FakeMonitor> monitors;
    } cases[] = {
        {"taskbar grows", WM_SETTINGCHANGE, SPI_SETWORKAREA, {{{0, 0, 1280, 800}, {0, 0, 1280, 700}}}},
        {"taskbar moves right", WM_SETTINGCHANGE, SPI_SETWORKAREA, {{{0, 0, 1280, 800}, {0, 0, 1200, 800}}}},
        {"taskbar moves left", WM_SETTINGCHANGE, SPI_SETWORKAREA, {{{0, 0, 1280, 800}, {80, 0, 1280, 800}}}},
        {"resolution lowered", WM_DISPLAYCHANGE, 32, {{{0, 0, 1024, 768}, {0, 0, 1024, 728}}}},
        {"second monitor added",
         WM_DISPLAYCHANGE,
         32,
         {{{0, 0, 1024, 768}, {0, 0, 1024, 728}}, {{1024, 0, 2944, 1080}, {1024, 0, 2944, 1040}}}},
    };
    for (const Case& c : cases)
    {
        // The layout is swapped before the message, so whatever the pop-up queries while handling
        // it sees the new desktop.
        g_monitors = c.monitors;
        // Handled synchronously, so the rectangle read next already reflects the move and no
        // pumping is needed.
        SendMessageW(m_popup, c.message, c.wParam, 0);
        RECT r = Rect();
        // In the taskbar-left case the work area starts at 80, so the notice must keep right 1280
        // and bottom 800 with left at least 80. With a second monitor added, the primary's
        // 1024x728 work area still decides.
        EXPECT_TRUE(AtCorner(r, g_monitors[0].work))
            << c.what << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST_F(DesktopChange, MovedByTheUserItStaysWholeOnAMonitorThatIsLeft)
{
    // A second monitor to the right of the primary, whose work area ends at x 1280.
    g_monitors.push_back({{1280, 0, 3200, 1080}, {1280, 0, 3200, 1040}});
    ShowAlert();
    RECT r = Rect();
    LONG width = r.right - r.left, height = r.bottom - r.top;
    // Dragged by its caption to the middle of the second monitor.
    SetWindowPos(m_popup, nullptr, 2000, 500, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // SetWindowPos alone does not send this message, so it is sent by hand to mark the end of a
    // user move.
    SendMessageW(m_popup, WM_EXITSIZEMOVE, 0, 0);
    // The work-area change comes while the notice sits on the second monitor.
    SendMessageW(m_popup, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
    r = Rect();
    EXPECT_EQ(r.left, 2000); // a change elsewhere leaves it where the user put it
    EXPECT_EQ(r.top, 500);

    g_monitors.pop_back(); // the second monitor is unplugged
    // The notice is now at left 2000, past the primary's right edge at 1280. It must keep its size
    // and fit the primary's work area, while the expectation on top (500) shows it is moved only
    // sideways.
    SendMessageW(m_popup, WM_DISPLAYCHANGE, 32, 0);
    r = Rect();
    RECT work = g_monitors[0].work;
    EXPECT_EQ(r.right - r.left, width);
    EXPECT_EQ(r.bottom - r.top, height);
    EXPECT_TRUE(r.left >= work.left && r.right <= work.right && r.top >= work.top && r.bottom <= work.bottom)
        << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    EXPECT_EQ(r.top, 500);
}

TEST_F(DesktopChange, NewDpiResizesTheNoticeForItsMonitor)
{
    g_monitors.push_back({{1280, 0, 3200, 1080}, {1280, 0, 3200, 1040}});
    ShowAlert();
    RECT before = Rect();
    RECT buttonBefore{};
    GetWindowRect(GetDlgItem(m_dialog, IDC_REMIND_LATER), &buttonBefore);
    auto fontHeight = [&] {
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(m_dialog, IDC_MESSAGE), WM_GETFONT, 0, 0)),
                   sizeof(font), &font);
        return font.lfHeight;
    };
    LONG fontBefore = fontHeight();
    // GetDpiForWindow returns 0 when it fails, and 96 is used then.
    UINT dpi = GetDpiForWindow(m_popup) ? GetDpiForWindow(m_popup) : 96;

    // Moved onto the second monitor at one and a half times the DPI; the system suggests
    // a rectangle there.
    RECT suggested{1400, 100, 1400 + (before.right - before.left) * 3 / 2,
                   100 + (before.bottom - before.top) * 3 / 2};
    // The suggested rect lies wholly on the second fake monitor (its left, 1400, is past 1280) and
    // is 1.5 times the old size.
    SendMessageW(m_popup, WM_DPICHANGED, MAKEWPARAM(dpi * 3 / 2, dpi * 3 / 2),
                 reinterpret_cast<LPARAM>(&suggested));
    RECT after = Rect();
    // The notice must snap to the second monitor's corner rather than stay at the suggested origin
    // (1400, 100).
    EXPECT_TRUE(AtCorner(after, g_monitors[1].work)) << after.left << "," << after.top;
    // Sizes are allowed a few pixels for rounding in the scaling of each part.
    EXPECT_NEAR(after.right - after.left, (before.right - before.left) * 3 / 2, 3);
    EXPECT_NEAR(after.bottom - after.top, (before.bottom - before.top) * 3 / 2, 3);
    RECT buttonAfter{};
    GetWindowRect(GetDlgItem(m_dialog, IDC_REMIND_LATER), &buttonAfter);
    EXPECT_NEAR(buttonAfter.right - buttonAfter.left, (buttonBefore.right - buttonBefore.left) * 3 / 2, 2);
    // Integer division truncates: an lfHeight of -13 gives -19 rather than -19.5, within the
    // tolerance of 1.
    EXPECT_NEAR(fontHeight(), fontBefore * 3 / 2, 1);
    // Everything stays inside the dialog, the dialog inside the pop-up.
    RECT dialog{};
    GetWindowRect(m_dialog, &dialog);
    EXPECT_TRUE(dialog.left >= after.left && dialog.right <= after.right && dialog.bottom <= after.bottom);
    EXPECT_LE(buttonAfter.bottom, dialog.bottom);

    // And back to the first monitor at its DPI.
    RECT back{100, 100, 100 + before.right - before.left, 100 + before.bottom - before.top};
    // The back rect starts at (100, 100) on the primary, and the original size and font must come
    // back.
    SendMessageW(m_popup, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&back));
    after = Rect();
    EXPECT_TRUE(AtCorner(after, g_monitors[0].work));
    EXPECT_NEAR(after.right - after.left, before.right - before.left, 3);
    EXPECT_NEAR(fontHeight(), fontBefore, 1);
}

} // namespace
