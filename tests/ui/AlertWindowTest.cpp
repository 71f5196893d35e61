// The notifier's alerts as real windows in this process, owned by a hidden window that
// records what they send: kinds and templates, texts, the reminder choices, the order of
// WM_REMIND_LATER and the close notification, and the end of the alert object.
#include "AlertDlg.h"
#include "AlertText.h"
#include "ThreadLanguage.h"
#include "UiTestSupport.h"
#include "resource.h"
#include <gtest/gtest.h>
#include <optional>
#include <string>

using KvTest::kEnglish;
using KvTest::kRussian;
using KvTest::kSpanish;

using namespace UiTest;

namespace
{

// Tests the alert rules as plain functions and the alerts as live windows. Each window test shows
// a CCountedAlert owned by COwnerRecorder's window and drives it with messages, button clicks or
// keys for its menu. It then checks the messages the owner recorded and g_alertsDeleted, which the
// subclass destructor increments. A test that closes an alert must set m_alert to nullptr: closing
// deletes the object, and TearDown would otherwise send WM_CLOSE through a freed pointer. Expected
// texts are rebuilt with CAlertText from the same deadline the alert got, and the language tests
// switch the thread language for one case at a time.
class CCountedAlert : public CKvsDesktopAlertWnd
{
  public:
    using CKvsDesktopAlertWnd::CKvsDesktopAlertWnd;
    ~CCountedAlert() override { ++g_alertsDeleted; }
};

std::wstring ControlText(HWND dialog, int id)
{
    // Text longer than the buffer is cut off. A missing control leaves the zeroed buffer, so the
    // result is an empty string.
    wchar_t text[2048] = {};
    GetDlgItemTextW(dialog, id, text, 2048);
    return text;
}

HMENU ReminderMenu(HWND dialog)
{
    // FromHandle maps the button's window to its framework object, and dynamic_cast gives null
    // when it is not a menu button.
    auto* button = dynamic_cast<KvFramework::CMenuButton*>(
        KvFramework::COwnerDrawButton::FromHandle(GetDlgItem(dialog, IDC_REMIND_LATER)));
    // Null also when the template has no reminder button.
    return button ? button->Menu() : nullptr;
}

bool Greyed(HMENU menu, UINT item)
{
    // A missing item also reads as greyed, because GetMenuState then returns all bits set.
    return (GetMenuState(menu, item, MF_BYCOMMAND) & MF_GRAYED) != 0;
}

class AlertTest : public ::testing::Test
{
  protected:
    // The counter is global and shared with every CCountedAlert, so each test starts it at zero.
    void SetUp() override { g_alertsDeleted = 0; }
    void TearDown() override
    {
        // Only alerts a test left open are closed here; a test that closed its own alert has
        // already set m_alert to nullptr.
        if (m_alert && m_alert->GetHwnd())
            SendMessageW(m_alert->GetHwnd(), WM_CLOSE, 0, 0);
    }

    CCountedAlert* ShowAlert(OperationCode op, bool completed, int deadlineMinutes, bool interactive = false)
    {
        m_deadline = DeadlineIn(deadlineMinutes);
        // Not deleted by the test; closing the pop-up deletes it and bumps g_alertsDeleted.
        m_alert = new CCountedAlert(op, completed, m_deadline, interactive);
        m_alert->Show(m_owner.Hwnd());
        m_popup = m_alert->GetHwnd();
        m_dialog = m_alert->GetDialog() ? m_alert->GetDialog()->GetHwnd() : nullptr;
        return m_alert;
    }
    // Null if the alert's dialog is not a CRebootDlg.
    CRebootDlg* Dialog() const { return dynamic_cast<CRebootDlg*>(m_alert->GetDialog()); }

    COwnerRecorder m_owner;
    CDateTime m_deadline = CDateTime::Invalid(); // the one the alert was given, for texts to compare with
    CCountedAlert* m_alert = nullptr;
    HWND m_popup = nullptr;
    HWND m_dialog = nullptr;
};

// ---- the rules without windows ----

TEST(AlertRules, KindOfEveryOperationAndState)
{
    struct Case
    {
        int op;
        AlertKind whileRunning;
        AlertKind whenCompleted;
    };
    constexpr AlertKind restart = AlertKind::RestartNotice, running = AlertKind::OperationRunning,
                        other = AlertKind::Other;
    // install, uninstall and manage warn of a running operation until they complete and then ask
    // for a restart; the other four ask for a restart in both states. Codes outside the set (0, 7,
    // -1) give Other.
    const Case cases[] = {{install, running, restart},
                          {uninstall, running, restart},
                          {manage, running, restart},
                          {repair, restart, restart},
                          {upgrade, restart, restart},
                          {removepatches, restart, restart},
                          {applypatch, restart, restart},
                          {0, other, other},
                          {7, other, other},
                          {-1, other, other}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(AlertKindFor(static_cast<OperationCode>(c.op), false), c.whileRunning) << c.op;
        EXPECT_EQ(AlertKindFor(static_cast<OperationCode>(c.op), true), c.whenCompleted) << c.op;
    }
    // Other and OperationRunning share one template; only the restart notice has its own.
    EXPECT_EQ(AlertTemplate(AlertKind::Other), 171u);
    EXPECT_EQ(AlertTemplate(AlertKind::RestartNotice), 170u);
    EXPECT_EQ(AlertTemplate(AlertKind::OperationRunning), 171u);
}

TEST(AlertRules, RemainingMinutesLeaveFiveBeforeTheDeadline)
{
    CDateTime now = CDateTime::Now();
    auto at = [&](double seconds) { return CDateTime(now.Days() + seconds / 86400.0); };
    // With no deadline the count is the fixed value 20000, which is well above every threshold of
    // the reminder offer.
    EXPECT_EQ(RemainingMinutes(now, CDateTime::Invalid()), 20000);
    // Twelve minutes ahead leave 7: the remaining time less five minutes.
    EXPECT_EQ(RemainingMinutes(now, at(12 * 60)), 7);
    EXPECT_EQ(RemainingMinutes(now, at(15 * 60 - 0.4)), 10); // under half a second short rounds up
    // The time is rounded to whole seconds and then cut to whole minutes: 899.6 s rounds to 900 s
    // (15 min, giving 10), but 899.4 s rounds to 899 s (14 min, giving 9).
    EXPECT_EQ(RemainingMinutes(now, at(15 * 60 - 0.6)), 9);
    // Three minutes past the deadline gives -3 - 5 = -8.
    EXPECT_EQ(RemainingMinutes(now, at(-3 * 60)), -8); // a passed deadline counts as less than 10
}

TEST(AlertRules, ReminderOfferByRemainingMinutes)
{
    struct Case
    {
        int32_t remaining;
        bool shown, hour, fourHours;
    } cases[] = {{-8, false, false, false}, {0, false, false, false}, {9, false, false, false},
                 {10, true, false, false},  {59, true, false, false}, {60, true, true, false},
                 {239, true, true, false},  {240, true, true, true},  {20000, true, true, true}};
    for (const Case& c : cases)
    {
        ReminderOffer offer = ReminderOfferFor(c.remaining);
        EXPECT_EQ(offer.buttonShown, c.shown) << c.remaining;
        EXPECT_EQ(offer.hourEnabled, c.hour) << c.remaining;
        EXPECT_EQ(offer.fourHoursEnabled, c.fourHours) << c.remaining;
    }
}

TEST(AlertRules, PostponementTable)
{
    // Three consecutive command values map to 10, 60 and 240 minutes.
    EXPECT_EQ(PostponementMinutes(179), 10);
    EXPECT_EQ(PostponementMinutes(180), 60);
    EXPECT_EQ(PostponementMinutes(181), 240);
    // Any other value, its neighbours 178 and 182 included, gives zero, meaning no postponement.
    for (UINT outside : {0u, 178u, 182u, 3003u})
        EXPECT_FALSE(PostponementMinutes(outside)) << outside;
}

// ---- alerts as windows ----

struct WindowCase
{
    OperationCode op;
    bool completed;
    // Passed to DeadlineIn; the alert then counts five minutes fewer. For example, 64 leaves 59:
    // the button shows, but the one-hour and four-hour items are greyed.
    int deadlineMinutes;
    bool restartNotice; // template 170 with the reminder button
    bool buttonShown;
    bool hourGreyed; // greyed only when the button is offered
    bool fourHoursGreyed;
};

class AlertWindows : public AlertTest, public ::testing::WithParamInterface<WindowCase>
{
};

TEST_P(AlertWindows, ShowsTheTemplateTextsAndChoicesOfItsState)
{
    const WindowCase& c = GetParam();
    ShowAlert(c.op, c.completed, c.deadlineMinutes);
    ASSERT_TRUE(m_popup);
    ASSERT_TRUE(m_dialog);
    EXPECT_EQ(ControlText(m_dialog, IDC_TITLE), L"Korvessa");
    EXPECT_EQ(ControlText(m_dialog, IDC_MESSAGE),
              CAlertText(c.op, c.completed, m_deadline, false, CDateTime::Now()).Text());
    EXPECT_EQ(Dialog()->Params().kind, AlertKindFor(c.op, c.completed));

    HWND reminder = GetDlgItem(m_dialog, IDC_REMIND_LATER);
    // Only the restart template has the reminder control, so its presence tells the two templates
    // apart.
    EXPECT_EQ(reminder != nullptr, c.restartNotice);
    if (c.restartNotice)
    {
        EXPECT_EQ(IsWindowVisible(reminder) != FALSE, c.buttonShown);
        HMENU menu = ReminderMenu(m_dialog);
        ASSERT_TRUE(menu);
        // The ten-minute item is never greyed in any state listed.
        EXPECT_FALSE(Greyed(menu, IDM_AFTER_10_MIN));
        EXPECT_EQ(Greyed(menu, IDM_AFTER_1_HOUR), c.hourGreyed);
        EXPECT_EQ(Greyed(menu, IDM_AFTER_4_HOURS), c.fourHoursGreyed);
        MENUINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = MIM_STYLE;
        GetMenuInfo(menu, &info);
        // MNS_NOCHECK drops the space reserved for check marks in the menu.
        EXPECT_TRUE(info.dwStyle & MNS_NOCHECK);
    }
    // Postponing is allowed only when the restart notice shows its button.
    EXPECT_EQ(Dialog()->PostponeAllowed(), c.restartNotice && c.buttonShown);
    // The close button must be owner-drawn, whatever the state.
    EXPECT_EQ(GetWindowLongPtrW(GetDlgItem(m_dialog, IDC_CLOSE), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);

    SendMessageW(m_popup, WM_CLOSE, 0, 0);
    // A plain close sends exactly one message, the closed notification, whose lParam is the alert
    // object.
    ASSERT_EQ(m_owner.received.size(), 1u);
    EXPECT_EQ(m_owner.received[0].message, KvFramework::AlertClosedMessage());
    EXPECT_EQ(m_owner.received[0].lParam, reinterpret_cast<LPARAM>(m_alert));
    // The object is deleted within the SendMessageW call, so m_alert is dangling from here and is
    // cleared.
    EXPECT_EQ(g_alertsDeleted, 1);
    EXPECT_FALSE(IsWindow(m_popup));
    m_alert = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    States, AlertWindows,
    ::testing::Values(WindowCase{repair, true, 12, true, false, false, false},
                      WindowCase{repair, true, 64, true, true, true, true},
                      WindowCase{repair, true, 245, true, true, false, false},
                      WindowCase{repair, true, kNoDeadline, true, true, false, false},
                      WindowCase{applypatch, false, 15, true, true, true, true}, // 10 left: offered
                      WindowCase{upgrade, true, 14, true, false, false, false},  // 9 left: not
                      WindowCase{install, false, kNoDeadline, false, false, false, false},
                      WindowCase{uninstall, false, 30, false, false, false, false},
                      WindowCase{install, true, 64, true, true, true, true},
                      WindowCase{uninstall, true, kNoDeadline, true, true, false, false},
                      WindowCase{manage, true, 245, true, true, false, false},
                      WindowCase{static_cast<OperationCode>(0), true, 64, false, false, false, false}));

TEST_F(AlertTest, ShowAppliesThePopupSettings)
{
    ShowAlert(install, false, kNoDeadline);
    EXPECT_EQ(m_alert->GetAnimationType(), KvFramework::AnimationType::Slide);
    EXPECT_EQ(m_alert->GetAnimationSpeed(), 86u);
    EXPECT_EQ(m_alert->GetTransparency(), 255);
    EXPECT_TRUE(m_alert->HasSmallCaption());
    EXPECT_EQ(m_alert->GetAutoCloseTime(), 0u);
    EXPECT_FALSE(m_alert->HasCloseButton());
    LONG_PTR exStyle = GetWindowLongPtrW(m_popup, GWL_EXSTYLE);
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(exStyle & WS_EX_LAYERED);
    EXPECT_EQ(GetWindow(m_popup, GW_OWNER), m_owner.Hwnd());
    EXPECT_TRUE(SendMessageW(m_popup, WM_GETICON, ICON_BIG, 0));
    EXPECT_TRUE(SendMessageW(m_popup, WM_GETICON, ICON_SMALL, 0));

    // It slides in and comes to rest at the bottom-right corner of the work area.
    RECT work{};
    // The real work area: this file patches no monitor functions.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT dialog{};
    GetWindowRect(m_dialog, &dialog);
    auto atRest = [&] {
        RECT popup{};
        GetWindowRect(m_popup, &popup);
        RECT content{};
        GetWindowRect(m_dialog, &content);
        return popup.right == work.right && popup.bottom == work.bottom && content.bottom < popup.bottom &&
               content.top > popup.top && popup.bottom - popup.top > dialog.bottom - dialog.top;
    };
    RECT first{};
    GetWindowRect(m_popup, &first);
    // Read right after Show with no pumping, so the animation has only begun.
    EXPECT_LT(first.bottom - first.top, dialog.bottom - dialog.top); // still sliding
    EXPECT_TRUE(PumpUntil(atRest, 5000));
}

TEST_F(AlertTest, CloseButtonPostponesByTenMinutesThenCloses)
{
    // 64 minutes leave 59, so the button is offered and the close button postpones rather than
    // just closing.
    ShowAlert(repair, true, 64);
    SendMessageW(GetDlgItem(m_dialog, IDC_CLOSE), BM_CLICK, 0, 0);
    ASSERT_EQ(m_owner.received.size(), 2u);
    EXPECT_EQ(m_owner.received[0].message, WM_REMIND_LATER);
    EXPECT_EQ(m_owner.received[0].wParam, reinterpret_cast<WPARAM>(m_popup)); // the alert names itself
    // Ten minutes is the postponement the close button asks for.
    EXPECT_EQ(m_owner.received[0].lParam, 10);
    EXPECT_EQ(m_owner.received[1].message, KvFramework::AlertClosedMessage());
    // The closed notification carries nothing in wParam; the object travels in lParam.
    EXPECT_EQ(m_owner.received[1].wParam, 0u);
    EXPECT_EQ(m_owner.received[1].lParam, reinterpret_cast<LPARAM>(m_alert));
    EXPECT_EQ(m_owner.received[1].deletedBefore, 0); // told while the object still lives
    // Exactly one deletion, after the notification has been received.
    EXPECT_EQ(g_alertsDeleted, 1);
    EXPECT_FALSE(IsWindow(m_popup));
    m_alert = nullptr;
}

// Only a choice in the alert's own dialog postpones: WM_REMIND_LATER sent by another
// program, posted, or sent here outside the dialog's choice changes nothing.
TEST_F(AlertTest, PostponementOnlyFromItsOwnDialog)
{
    ShowAlert(repair, true, 64);
    // Sent from another thread, first with no sender and then naming the dialog, so the pop-up
    // cannot tell these from its own dialog's choice by wParam alone.
    SendFromAnotherThread([&] {
        SendMessageW(m_popup, WM_REMIND_LATER, 0, 10);
        SendMessageW(m_popup, WM_REMIND_LATER, reinterpret_cast<WPARAM>(m_dialog), 10);
    });
    PostMessageW(m_popup, WM_REMIND_LATER, 0, 10);
    SendMessageW(m_popup, WM_REMIND_LATER, 0, 10);
    // Delivers the posted copy before the checks, so it is judged too.
    PumpPending();
    EXPECT_TRUE(m_owner.received.empty());
    EXPECT_TRUE(IsWindow(m_popup));
    EXPECT_EQ(g_alertsDeleted, 0);

    // The dialog's own choice still does.
    SendMessageW(GetDlgItem(m_dialog, IDC_CLOSE), BM_CLICK, 0, 0);
    ASSERT_EQ(m_owner.received.size(), 2u);
    EXPECT_EQ(m_owner.received[0].message, WM_REMIND_LATER);
    EXPECT_EQ(m_owner.received[0].lParam, 10);
    m_alert = nullptr;
}

TEST_F(AlertTest, CloseButtonOnlyClosesWithoutAPostponement)
{
    // One alert with the button hidden (7 minutes left) and one running install without the
    // button: for both, closing sends only the closed notification.
    for (auto [op, completed, minutes] :
         {std::tuple{repair, true, 12}, std::tuple{install, false, kNoDeadline}})
    {
        // State is reset by hand because several alerts share one test.
        m_owner.received.clear();
        g_alertsDeleted = 0;
        ShowAlert(op, completed, minutes);
        SendMessageW(GetDlgItem(m_dialog, IDC_CLOSE), BM_CLICK, 0, 0);
        ASSERT_EQ(m_owner.received.size(), 1u) << op;
        EXPECT_EQ(m_owner.received[0].message, KvFramework::AlertClosedMessage());
        EXPECT_EQ(g_alertsDeleted, 1);
        m_alert = nullptr;
    }
}

struct MenuCase
{
    int deadlineMinutes;
    std::vector<WPARAM> keys;
    // The minutes expected in WM_REMIND_LATER's lParam.
    std::optional<LPARAM> minutes; // nothing: no postponement, the alert stays
};

class AlertMenu : public AlertTest, public ::testing::WithParamInterface<MenuCase>
{
};

TEST_P(AlertMenu, ChoiceInTheSystemMenuPostponesByItsMinutes)
{
    const MenuCase& c = GetParam();
    ShowAlert(repair, true, c.deadlineMinutes);
    HWND button = GetDlgItem(m_dialog, IDC_REMIND_LATER);
    auto* menuButton =
        dynamic_cast<KvFramework::CMenuButton*>(KvFramework::COwnerDrawButton::FromHandle(button));
    ASSERT_TRUE(menuButton);
    {
        // Scoped so the driver stops feeding keys before the checks run.
        CMenuDriver driver(c.keys);
        // BM_CLICK opens the button's modal menu; the driver's keys pick an item or dismiss it.
        SendMessageW(button, BM_CLICK, 0, 0); // returns when the menu has closed
    }
    if (c.minutes)
    {
        ASSERT_EQ(m_owner.received.size(), 2u);
        EXPECT_EQ(m_owner.received[0].message, WM_REMIND_LATER);
        EXPECT_EQ(m_owner.received[0].lParam, *c.minutes);
        EXPECT_EQ(m_owner.received[1].message, KvFramework::AlertClosedMessage());
        EXPECT_EQ(g_alertsDeleted, 1);
        m_alert = nullptr;
    }
    else
    {
        EXPECT_TRUE(m_owner.received.empty());
        // A dismissed menu leaves the result at zero, and zero postpones nothing.
        EXPECT_EQ(menuButton->MenuResult(), 0u);
        EXPECT_TRUE(IsWindow(m_popup));
        EXPECT_EQ(g_alertsDeleted, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Choices, AlertMenu,
                         ::testing::Values(MenuCase{245, {VK_DOWN, VK_DOWN, VK_RETURN}, 60},
                                           MenuCase{245, {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, 240},
                                           MenuCase{64, {VK_DOWN, VK_RETURN}, 10},
                                           MenuCase{kNoDeadline, {VK_ESCAPE}, std::nullopt}));

TEST_F(AlertTest, OwnerClosingTheAlertGetsTheNotificationAndTheObjectGoesOnce)
{
    ShowAlert(upgrade, true, 30);
    CCountedAlert* alert = m_alert;
    SendMessageW(m_popup, WM_CLOSE, 0, 0);
    ASSERT_EQ(m_owner.received.size(), 1u);
    EXPECT_EQ(m_owner.received[0].lParam, reinterpret_cast<LPARAM>(alert));
    EXPECT_EQ(g_alertsDeleted, 1);
    // Messages still queued after the close must not delete the object again.
    PumpPending();
    EXPECT_EQ(g_alertsDeleted, 1);
    m_alert = nullptr;
}

// ---- languages ----

struct LanguageCase
{
    LANGID language;
    const wchar_t* button;
    const wchar_t* firstItem;
    // The dialog's height in dialog units for this language's template; its width is 255 units in
    // every language.
    int heightUnits;
    bool toolWindow;
    bool messageExtraBit;
};

class AlertLanguages : public AlertTest, public ::testing::WithParamInterface<LanguageCase>
{
};

TEST_P(AlertLanguages, RestartNoticeTemplateFollowsTheThreadLanguage)
{
    const LanguageCase& c = GetParam();
    // Sets the thread language for this case only, before the alert and its template are created.
    KvTest::CThreadLanguageScope language(c.language);
    ShowAlert(repair, true, kNoDeadline);
    EXPECT_EQ(ControlText(m_dialog, IDC_REMIND_LATER), c.button);
    wchar_t item[64] = {};
    GetMenuStringW(ReminderMenu(m_dialog), IDM_AFTER_10_MIN, item, 64, MF_BYCOMMAND);
    EXPECT_STREQ(item, c.firstItem);
    // MapDialogRect converts these dialog units to pixels in the dialog's own font.
    RECT units{0, 0, 255, c.heightUnits};
    MapDialogRect(m_dialog, &units);
    RECT client{};
    GetClientRect(m_dialog, &client);
    // The width must match exactly; the height may be larger.
    EXPECT_GE(client.bottom, units.bottom); // taller only when the text needs it
    EXPECT_EQ(client.right, units.right);
    EXPECT_EQ((GetWindowLongPtrW(m_dialog, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0, c.toolWindow);
    EXPECT_EQ((GetWindowLongPtrW(GetDlgItem(m_dialog, IDC_MESSAGE), GWL_STYLE) & 0x20) != 0,
              c.messageExtraBit);
    EXPECT_EQ(ControlText(m_dialog, IDC_MESSAGE),
              CAlertText(repair, true, CDateTime::Invalid(), false, CDateTime::Now()).Text());
}

// Every line of every notice lies inside the visible pop-up: the message control lies
// inside the pop-up's client area once it has slid in, and the text, measured in the
// control's own font at its width, fits its height.
TEST_F(AlertTest, EveryLineOfEveryNoticeIsInsideThePopup)
{
    const struct
    {
        OperationCode op;
        bool completed;
        int minutes;
    } notices[] = {
        {install, false, kNoDeadline}, {uninstall, false, kNoDeadline},
        {install, true, 245},          {uninstall, true, 245},
        {repair, true, 245},           {repair, true, 12},
        {upgrade, true, 3000},         {applypatch, true, kNoDeadline},
        {manage, true, 245},
    };
    // Three languages times nine notices: each alert is shown, checked and closed before the next.
    for (LANGID language : {kEnglish, kRussian, kSpanish})
    {
        KvTest::CThreadLanguageScope scope(language);
        for (const auto& notice : notices)
        {
            SCOPED_TRACE(testing::Message() << "language " << language << ", operation " << notice.op
                                            << ", completed " << notice.completed << ", " << notice.minutes);
            ShowAlert(notice.op, notice.completed, notice.minutes);
            ASSERT_NE(m_dialog, nullptr);
            HWND message = GetDlgItem(m_dialog, IDC_MESSAGE);
            const auto screenRect = [](HWND window) {
                RECT rect{};
                GetWindowRect(window, &rect);
                return rect;
            };
            const auto popupClient = [&] {
                RECT client{};
                GetClientRect(m_popup, &client);
                MapWindowPoints(m_popup, nullptr, reinterpret_cast<POINT*>(&client), 2);
                return client;
            };
            const auto inside = [](const RECT& inner, const RECT& outer) {
                return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
                       inner.bottom <= outer.bottom;
            };
            // Once slid in, the whole dialog shows.
            PumpUntil([&] { return inside(screenRect(m_dialog), popupClient()); }, 5000);
            const RECT visible = popupClient();
            const RECT control = screenRect(message);
            EXPECT_TRUE(inside(control, visible))
                << "message " << control.left << "-" << control.right << " x " << control.top << "-"
                << control.bottom << ", pop-up " << visible.left << "-" << visible.right << " x "
                << visible.top << "-" << visible.bottom;

            const std::wstring text = ControlText(m_dialog, IDC_MESSAGE);
            RECT room{};
            GetClientRect(message, &room);
            HDC dc = GetDC(message);
            HGDIOBJ old =
                SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(message, WM_GETFONT, 0, 0)));
            // With the control's width and a zero height, DT_CALCRECT sets `needed` to the height
            // the word-wrapped text takes.
            RECT needed{0, 0, room.right, 0};
            DrawTextW(dc, text.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
            // The previous font is put back before the DC is released.
            SelectObject(dc, old);
            ReleaseDC(message, dc);
            EXPECT_LE(needed.bottom, room.bottom) << "the text needs " << needed.bottom << " px";
            EXPECT_LE(needed.right, room.right);
            // The reminder button, when shown, stays below the text.
            HWND reminder = GetDlgItem(m_dialog, IDC_REMIND_LATER);
            if (reminder && IsWindowVisible(reminder))
            {
                RECT button{};
                GetWindowRect(reminder, &button);
                EXPECT_GE(button.top, control.bottom);
                EXPECT_TRUE(inside(button, visible));
            }
            // Closed inside the loop, so only one alert is open at a time and TearDown has nothing
            // left.
            SendMessageW(m_popup, WM_CLOSE, 0, 0);
            m_alert = nullptr;
        }
    }
}

// The layout without windows: the template's margin on both sides, and growth only
// for text that needs it.
TEST(AlertRules, MessageLayoutKeepsTheMarginAndGrowsForLongText)
{
    const RECT client{0, 0, 380, 180};
    const RECT placed{15, 45, 375, 165}; // reaches past the right margin
    // Both margins equal the left one: 380 - 15 - 15 = 350, so the message ends at 365, not at the
    // placed 375.
    EXPECT_EQ(MessageWidth(client, placed), 350);
    const struct
    {
        int belowTop;
        int textHeight;
        LONG bottom;
        int growBy;
    } cases[] = {
        {136, 40, 129, 0},   // fits above the button, 7 px apart
        {136, 84, 129, 0},   // exactly
        {136, 100, 145, 16}, // the button and the dialog move down
        {-1, 60, 165, 0},    // no button: down to the bottom margin
        {-1, 150, 195, 30},
    };
    for (const auto& c : cases)
    {
        const MessageLayout layout = LayOutMessage(client, placed, c.belowTop, c.textHeight);
        EXPECT_EQ(layout.message.left, 15);
        EXPECT_EQ(layout.message.top, 45);
        EXPECT_EQ(layout.message.right, 365);
        EXPECT_EQ(layout.message.bottom, c.bottom) << c.belowTop << " " << c.textHeight;
        EXPECT_EQ(layout.growBy, c.growBy) << c.belowTop << " " << c.textHeight;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Languages, AlertLanguages,
    ::testing::Values(LanguageCase{kEnglish, L"Remind me later", L"After 10 min", 120, false, false},
                      LanguageCase{kRussian, L"Напомнить позже", L"Через 10 минут", 130, true, false},
                      LanguageCase{kSpanish, L"Recuérdame más tarde", L"Después de 10 minutos", 120, false,
                                   true}));

} // namespace
