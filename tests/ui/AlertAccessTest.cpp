// Everyone can use the notice: keyboard operation with posted keys, what a screen reader
// reads through AccessibleObjectFromWindow, and the colours under high contrast.
#include "AlertDlg.h"
#include "AlertText.h"
#include "IatPatch.h"
#include "ResourceText.h"
#include "ThreadLanguage.h"
#include "UiTestSupport.h"
#include "resource.h"
#include <VisualStyle.h>
#include <gtest/gtest.h>
#include <oleacc.h>
#include <map>
#include <optional>
#include <string>

using KvTest::kEnglish;
using KvTest::kRussian;
using KvTest::kSpanish;

using namespace UiTest;

namespace
{

// A window with an edit box that has the keyboard, as the user's editor would.
class CTypingWindow
{
  public:
    CTypingWindow()
    {
        m_window = CreateWindowExW(0, L"STATIC", L"editor", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                                   nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        m_edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 24, m_window, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        SetForegroundWindow(m_window);
        SetActiveWindow(m_window);
        SetFocus(m_edit);
        PumpUntil([&] { return HasKeyboard(); }, kSettleMs);
    }
    ~CTypingWindow() { DestroyWindow(m_window); }
    CTypingWindow(const CTypingWindow&) = delete;
    CTypingWindow& operator=(const CTypingWindow&) = delete;
    bool HasKeyboard() const { return m_edit && GetFocus() == m_edit && GetActiveWindow() == m_window; }

  private:
    HWND m_window = nullptr;
    HWND m_edit = nullptr;
};

class AccessTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_alertsDeleted = 0;
        CoInitialize(nullptr);
    }
    void TearDown() override
    {
        if (IsWindow(m_popup))
            SendMessageW(m_popup, WM_CLOSE, 0, 0);
        PumpPending(); // nothing to wait for: what the case left queued goes with it
        CoUninitialize();
    }

    void ShowAlert(OperationCode op, bool completed, int deadlineMinutes)
    {
        m_deadline = DeadlineIn(deadlineMinutes);
        m_alert = new CKvsDesktopAlertWnd(op, completed, m_deadline, false);
        m_alert->Show(m_owner.Hwnd());
        m_popup = m_alert->GetHwnd();
        m_dialog = m_alert->GetDialog() ? m_alert->GetDialog()->GetHwnd() : nullptr;
    }
    HWND Control(int id) const { return GetDlgItem(m_dialog, id); }
    // The user brings the notice to the front (a click, or the tray icon): it is active
    // once one of its controls has the keyboard.
    void Activate() const
    {
        SetForegroundWindow(m_popup);
        SetActiveWindow(m_popup);
        PumpUntil([&] { return GetActiveWindow() == m_popup && IsChild(m_popup, GetFocus()); }, kSettleMs);
    }
    bool Closed() const { return !IsWindow(m_popup); }
    std::optional<LPARAM> Postponement() const
    {
        for (const Received& r : m_owner.received)
            if (r.message == WM_REMIND_LATER)
                return r.lParam;
        return std::nullopt;
    }

    COwnerRecorder m_owner;
    CKvsDesktopAlertWnd* m_alert = nullptr;
    CDateTime m_deadline;
    HWND m_popup = nullptr;
    HWND m_dialog = nullptr;
};

// ---- keyboard ----

TEST_F(AccessTest, FocusStartsOnRemindMeLaterAndComesBackThere)
{
    // A new notice leaves the keyboard where the user is typing: with an edit box of
    // another window, which stays active.
    CTypingWindow typing;
    ASSERT_TRUE(typing.HasKeyboard());
    ShowAlert(repair, true, 245);
    EXPECT_TRUE(typing.HasKeyboard());
    EXPECT_NE(GetActiveWindow(), m_popup);
    Activate();
    EXPECT_EQ(GetFocus(), Control(IDC_REMIND_LATER));

    // Tab and Shift+Tab go between the two buttons, the only tab stops. A posted key has
    // done its work once it is dispatched: the buttons handle it there and then.
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    PumpPending();
    EXPECT_EQ(GetFocus(), Control(IDC_CLOSE));
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    PumpPending();
    EXPECT_EQ(GetFocus(), Control(IDC_REMIND_LATER));

    // Deactivated and activated again, the notice gives the focus back to its control,
    // not to the pop-up window.
    HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    SetActiveWindow(other);
    PumpUntil([&] { return GetActiveWindow() == other; }, kSettleMs);
    EXPECT_NE(GetFocus(), Control(IDC_REMIND_LATER));
    Activate();
    EXPECT_EQ(GetFocus(), Control(IDC_REMIND_LATER));
    DestroyWindow(other);
}

TEST_F(AccessTest, WithoutAReminderTheFocusIsOnTheCloseButton)
{
    for (auto [op, completed, minutes] :
         {std::tuple{repair, true, 12}, std::tuple{install, false, kNoDeadline}})
    {
        ShowAlert(op, completed, minutes);
        Activate();
        EXPECT_EQ(GetFocus(), Control(IDC_CLOSE)) << op;
        SendMessageW(m_popup, WM_CLOSE, 0, 0);
    }
}

struct KeyMenuCase
{
    WPARAM opener;
    std::vector<WPARAM> menuKeys;
    std::optional<LPARAM> minutes; // nothing: the menu was cancelled, the notice stays
};

class KeyboardMenu : public AccessTest, public ::testing::WithParamInterface<KeyMenuCase>
{
};

TEST_P(KeyboardMenu, KeysOpenTheMenuAndChooseOrCancel)
{
    const KeyMenuCase& c = GetParam();
    ShowAlert(repair, true, 245);
    Activate();
    {
        CMenuDriver driver(c.menuKeys);
        PostMessageW(GetFocus(), WM_KEYDOWN, c.opener, 0);
        // The key opens the menu as it is dispatched, and the menu's own loop runs inside
        // that dispatch until the driver's keys end it: then the choice is made.
        PumpPending();
    }
    PumpUntil([&] { return Closed() || !c.minutes; }, kSettleMs);
    EXPECT_EQ(Postponement(), c.minutes);
    EXPECT_EQ(Closed(), c.minutes.has_value());
    if (!c.minutes)
    {
        EXPECT_EQ(GetFocus(), Control(IDC_REMIND_LATER)); // still there to try again
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyboardMenu,
                         ::testing::Values(KeyMenuCase{VK_SPACE, {VK_DOWN, VK_RETURN}, 10},
                                           KeyMenuCase{VK_RETURN, {VK_DOWN, VK_DOWN, VK_RETURN}, 60},
                                           KeyMenuCase{VK_DOWN, {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, 240},
                                           KeyMenuCase{VK_SPACE, {VK_ESCAPE}, std::nullopt}));

TEST_F(AccessTest, EscapeActsLikeTheCloseButton)
{
    struct Case
    {
        OperationCode op;
        bool completed;
        int minutes;
        int focusedControl;
        std::optional<LPARAM> postponement;
    } cases[] = {{repair, true, 64, IDC_REMIND_LATER, 10},        // closing postpones
                 {repair, true, 64, IDC_CLOSE, 10},               // from either button
                 {repair, true, 12, IDC_CLOSE, std::nullopt},     // no postponement left
                 {install, false, kNoDeadline, 0, std::nullopt}}; // the dialog itself has the focus
    for (const Case& c : cases)
    {
        m_owner.received.clear();
        ShowAlert(c.op, c.completed, c.minutes);
        Activate();
        HWND target = c.focusedControl ? Control(c.focusedControl) : m_dialog;
        SetFocus(target);
        PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_TRUE(PumpUntil([&] { return Closed(); }, kSettleMs)) << c.op << " " << c.focusedControl;
        EXPECT_EQ(Postponement(), c.postponement) << c.op << " " << c.focusedControl;
    }
}

TEST_F(AccessTest, EnterOnTheCloseButtonClosesIt)
{
    ShowAlert(install, false, kNoDeadline);
    Activate();
    PostMessageW(Control(IDC_CLOSE), WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(PumpUntil([&] { return Closed(); }, kSettleMs));
    EXPECT_FALSE(Postponement());
}

// ---- screen readers ----

struct AccessibleRead
{
    HRESULT result = E_FAIL;
    std::wstring name, description, defaultAction;
    long role = 0;
    long state = 0;
};

using AccessibleObjectFromWindowFn = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);

IAccessible* AccessibleOf(HWND window)
{
    static const auto fromWindow = reinterpret_cast<AccessibleObjectFromWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"oleacc.dll"), "AccessibleObjectFromWindow")));
    static const IID iidAccessible = {
        0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    void* object = nullptr;
    if (!fromWindow || FAILED(fromWindow(window, static_cast<DWORD>(OBJID_CLIENT), iidAccessible, &object)))
        return nullptr;
    return static_cast<IAccessible*>(object);
}

std::wstring Take(BSTR text)
{
    std::wstring taken = text ? text : L"";
    SysFreeString(text);
    return taken;
}

AccessibleRead Read(HWND window)
{
    AccessibleRead read;
    IAccessible* object = AccessibleOf(window);
    if (!object)
        return read;
    read.result = S_OK;
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    object->get_accName(self, &text);
    read.name = Take(text);
    text = nullptr;
    object->get_accDescription(self, &text);
    read.description = Take(text);
    text = nullptr;
    object->get_accDefaultAction(self, &text);
    read.defaultAction = Take(text);
    VARIANT value{};
    if (SUCCEEDED(object->get_accRole(self, &value)) && value.vt == VT_I4)
        read.role = value.lVal;
    VariantClear(&value);
    if (SUCCEEDED(object->get_accState(self, &value)) && value.vt == VT_I4)
        read.state = value.lVal;
    object->Release();
    return read;
}

struct ReaderCase
{
    LANGID language;
    const wchar_t* closeName;
    const wchar_t* openVerb;
};

class ScreenReader : public AccessTest, public ::testing::WithParamInterface<ReaderCase>
{
};

TEST_P(ScreenReader, EveryControlSaysWhatItIsAndDoes)
{
    const ReaderCase& c = GetParam();
    KvTest::CThreadLanguageScope language(c.language);
    ShowAlert(repair, true, 64);
    std::wstring message = CAlertText(repair, true, m_deadline, false, CDateTime::Now()).Text();

    AccessibleRead popup = Read(m_popup);
    ASSERT_EQ(popup.result, S_OK);
    EXPECT_EQ(popup.role, ROLE_SYSTEM_ALERT);
    EXPECT_EQ(popup.name, L"Korvessa");
    EXPECT_EQ(popup.description, message); // the whole notice, read when it is announced

    AccessibleRead text = Read(Control(IDC_MESSAGE));
    EXPECT_EQ(text.role, ROLE_SYSTEM_STATICTEXT);
    EXPECT_EQ(text.name, message);
    AccessibleRead title = Read(Control(IDC_TITLE));
    EXPECT_EQ(title.role, ROLE_SYSTEM_STATICTEXT);
    EXPECT_EQ(title.name, L"Korvessa");

    wchar_t caption[64] = {};
    GetWindowTextW(Control(IDC_REMIND_LATER), caption, 64);
    AccessibleRead reminder = Read(Control(IDC_REMIND_LATER));
    EXPECT_EQ(reminder.role, ROLE_SYSTEM_BUTTONMENU);
    EXPECT_EQ(reminder.name, caption);
    EXPECT_TRUE(reminder.state & STATE_SYSTEM_HASPOPUP);
    EXPECT_EQ(reminder.defaultAction, c.openVerb);

    AccessibleRead close = Read(Control(IDC_CLOSE));
    EXPECT_EQ(close.role, ROLE_SYSTEM_PUSHBUTTON);
    EXPECT_EQ(close.name, c.closeName);
    EXPECT_EQ(close.description, LoadResourceText(IDS_ACC_CLOSE_POSTPONES));
    EXPECT_FALSE(close.description.empty());
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenReader,
                         ::testing::Values(ReaderCase{kEnglish, L"Close", L"Open"},
                                           ReaderCase{kRussian, L"Закрыть", L"Открыть"},
                                           ReaderCase{kSpanish, L"Cerrar", L"Abrir"}));

TEST_F(AccessTest, CloseButtonWithoutPostponementIsDescribedAsClosingOnly)
{
    ShowAlert(install, false, kNoDeadline);
    AccessibleRead close = Read(Control(IDC_CLOSE));
    EXPECT_EQ(close.name, L"Close");
    EXPECT_EQ(close.description, L"");
    EXPECT_EQ(Read(m_popup).role, ROLE_SYSTEM_ALERT);
}

TEST_F(AccessTest, DefaultActionOfTheCloseButtonPressesIt)
{
    ShowAlert(repair, true, 64);
    IAccessible* close = AccessibleOf(Control(IDC_CLOSE));
    ASSERT_TRUE(close);
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    EXPECT_EQ(close->accDoDefaultAction(self), S_OK);
    close->Release();
    EXPECT_TRUE(PumpUntil([&] { return Closed(); }, kSettleMs));
    EXPECT_EQ(Postponement(), 10);
}

// An announcement, with where its pop-up was when it came. The event reaches this thread
// while it pumps, before the slide's next tick could move the pop-up.
struct AlertEvent
{
    HWND window;
    RECT placed;
};
std::vector<AlertEvent> g_alertEvents;

void CALLBACK RecordAlertEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD)
{
    if (event == EVENT_SYSTEM_ALERT && object == OBJID_CLIENT && child == CHILDID_SELF)
    {
        AlertEvent announced{window, {}};
        GetWindowRect(window, &announced.placed);
        g_alertEvents.push_back(announced);
    }
}

TEST_F(AccessTest, AppearingNoticeIsAnnouncedOnceAtRest)
{
    g_alertEvents.clear();
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_SYSTEM_ALERT, EVENT_SYSTEM_ALERT, nullptr, RecordAlertEvent,
                                         GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_TRUE(hook);
    ShowAlert(repair, true, 64);
    EXPECT_FALSE(AlertSlidIn(m_popup, m_dialog)); // it slides in first
    EXPECT_TRUE(PumpUntil([] { return !g_alertEvents.empty(); }, kSettleMs));
    // A second announcement would come with a later tick of the slide's timer: a few of
    // its periods pass without one (nothing to wait for, so a fixed while).
    Pump(3 * static_cast<int>(m_alert->GetAnimationSpeed()));
    UnhookWinEvent(hook);
    ASSERT_EQ(g_alertEvents.size(), 1u);
    EXPECT_EQ(g_alertEvents[0].window, m_popup);
    // Announced at rest: where the pop-up has stayed since, slid in whole.
    RECT atRest{};
    GetWindowRect(m_popup, &atRest);
    EXPECT_TRUE(EqualRect(&g_alertEvents[0].placed, &atRest)) << "announced while still sliding in";
    EXPECT_TRUE(AlertSlidIn(m_popup, m_dialog));
}

// ---- high contrast ----

// What the test makes the platform say: high contrast on or off, and the user's colours.
bool g_highContrast = false;
std::map<int, COLORREF> g_sysColours;
using SystemParametersInfoFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT);
SystemParametersInfoFn g_realSystemParametersInfo = nullptr;

BOOL WINAPI FakeSystemParametersInfo(UINT action, UINT parameter, PVOID data, UINT flags)
{
    if (action != SPI_GETHIGHCONTRAST)
        return g_realSystemParametersInfo(action, parameter, data, flags);
    auto* highContrast = static_cast<HIGHCONTRASTW*>(data);
    highContrast->dwFlags = HCF_AVAILABLE | (g_highContrast ? HCF_HIGHCONTRASTON : 0);
    highContrast->lpszDefaultScheme = nullptr;
    return TRUE;
}

DWORD WINAPI FakeGetSysColor(int index)
{
    auto found = g_sysColours.find(index);
    return found != g_sysColours.end() ? found->second : RGB(255, 0, 255);
}

// A high-contrast black scheme, every colour distinct so a test can tell them apart.
std::map<int, COLORREF> BlackScheme()
{
    return {{COLOR_WINDOW, RGB(0, 0, 0)},         {COLOR_WINDOWTEXT, RGB(255, 255, 255)},
            {COLOR_BTNFACE, RGB(0, 0, 1)},        {COLOR_BTNTEXT, RGB(255, 255, 254)},
            {COLOR_HIGHLIGHT, RGB(26, 235, 255)}, {COLOR_HIGHLIGHTTEXT, RGB(0, 0, 2)},
            {COLOR_GRAYTEXT, RGB(63, 242, 63)},   {COLOR_ACTIVECAPTION, RGB(255, 255, 0)},
            {COLOR_CAPTIONTEXT, RGB(0, 0, 3)}};
}

TEST(HighContrastPalette, EveryColourIsTheUsersOwn)
{
    g_sysColours = BlackScheme();
    KvFramework::AlertPalette p = KvFramework::SystemColourPalette(FakeGetSysColor);
    EXPECT_TRUE(p.systemColours);
    struct Case
    {
        COLORREF used;
        int index;
        const char* what;
    } cases[] = {{p.background, COLOR_WINDOW, "background"},
                 {p.text, COLOR_WINDOWTEXT, "text"},
                 {p.border, COLOR_WINDOWTEXT, "border"},
                 {p.captionTop, COLOR_ACTIVECAPTION, "caption"},
                 {p.captionBottom, COLOR_ACTIVECAPTION, "caption, flat"},
                 {p.captionText, COLOR_CAPTIONTEXT, "caption text"},
                 {p.button.top, COLOR_BTNFACE, "button face"},
                 {p.button.bottom, COLOR_BTNFACE, "button face, flat"},
                 {p.button.border, COLOR_BTNTEXT, "button border"},
                 {p.buttonText, COLOR_BTNTEXT, "button text"},
                 {p.buttonHot.top, COLOR_HIGHLIGHT, "hot button"},
                 {p.buttonPressed.bottom, COLOR_HIGHLIGHT, "pressed button"},
                 {p.buttonHotText, COLOR_HIGHLIGHTTEXT, "hot button text"},
                 {p.disabledText, COLOR_GRAYTEXT, "disabled text"}};
    for (const Case& c : cases)
        EXPECT_EQ(c.used, g_sysColours[c.index]) << c.what;
    EXPECT_EQ(p.cornerRadius, 0);
    for (auto style : {KvFramework::VisualStyle::Office2007, KvFramework::VisualStyle::Windows7})
        EXPECT_FALSE(KvFramework::PaletteFor(style).systemColours);
}

class HighContrast : public AccessTest
{
  protected:
    void SetUp() override
    {
        AccessTest::SetUp();
        ASSERT_TRUE(m_settingsPatch.Active());
        ASSERT_TRUE(m_coloursPatch.Active());
        g_realSystemParametersInfo = reinterpret_cast<SystemParametersInfoFn>(m_settingsPatch.Original());
        g_sysColours = BlackScheme();
        g_highContrast = false;
        SetCursorPos(0, 0); // a hot button would show other colours
    }

    // Whether the screen shows `expected` at a point of a window's client area once the
    // pop-up is drawn again. Wine puts what a window painted on the display a little later,
    // so the screen is read until it shows that colour or the bound has passed.
    ::testing::AssertionResult ScreenShows(HWND window, POINT point, COLORREF expected) const
    {
        RedrawWindow(m_popup, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        ClientToScreen(window, &point);
        COLORREF colour = CLR_INVALID;
        PumpUntil(
            [&] {
                HDC screen = GetDC(nullptr);
                colour = GetPixel(screen, point.x, point.y);
                ReleaseDC(nullptr, screen);
                return colour == expected;
            },
            kSettleMs);
        if (colour == expected)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the screen shows 0x" << std::hex << colour << " instead of 0x" << expected << " at "
               << std::dec << point.x << "," << point.y;
    }
    // What the dialog gives a static control to draw its text with.
    std::pair<COLORREF, COLORREF> StaticTextColours() const
    {
        HDC dc = CreateCompatibleDC(nullptr);
        SendMessageW(m_dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(Control(IDC_MESSAGE)));
        std::pair<COLORREF, COLORREF> colours{GetTextColor(dc), GetBkColor(dc)};
        DeleteDC(dc);
        return colours;
    }
    // A point of the dialog that only the background covers (left of "Remind me later").
    POINT EmptyDialogPoint() const
    {
        RECT button{};
        GetWindowRect(Control(IDC_REMIND_LATER), &button);
        MapWindowPoints(nullptr, m_dialog, reinterpret_cast<POINT*>(&button), 2);
        return POINT{button.left - 20, (button.top + button.bottom) / 2};
    }
    // The middle of the close button's cross.
    ::testing::AssertionResult CrossShows(COLORREF expected) const
    {
        RECT close{};
        GetClientRect(Control(IDC_CLOSE), &close);
        return ScreenShows(Control(IDC_CLOSE), POINT{close.right / 2, close.bottom / 2}, expected);
    }

    KvTest::ScopedImportPatch m_settingsPatch{GetModuleHandleW(nullptr), "user32.dll",
                                              "SystemParametersInfoW",
                                              reinterpret_cast<void*>(&FakeSystemParametersInfo)};
    KvTest::ScopedImportPatch m_coloursPatch{GetModuleHandleW(nullptr), "user32.dll", "GetSysColor",
                                             reinterpret_cast<void*>(&FakeGetSysColor)};
};

TEST_F(HighContrast, NoticeDrawsInTheUsersColoursAndFollowsTheSetting)
{
    g_highContrast = true;
    ShowAlert(repair, true, 245);
    ASSERT_TRUE(PumpUntil([&] { return AlertSlidIn(m_popup, m_dialog); }, kSettleMs));
    EXPECT_EQ(StaticTextColours(), std::pair(RGB(255, 255, 255), RGB(0, 0, 0)));
    EXPECT_TRUE(ScreenShows(m_dialog, EmptyDialogPoint(), RGB(0, 0, 0)));
    EXPECT_TRUE(ScreenShows(m_popup, POINT{4, 3}, RGB(255, 255, 0))); // the caption strip
    EXPECT_TRUE(CrossShows(RGB(255, 255, 254)));                      // not our black cross

    // Switched off: the style's colours come back with the setting's broadcast.
    g_highContrast = false;
    SendMessageW(m_popup, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    KvFramework::AlertPalette style = KvFramework::CurrentPalette();
    EXPECT_FALSE(style.systemColours);
    EXPECT_EQ(StaticTextColours(), std::pair(style.text, style.background));
    EXPECT_TRUE(ScreenShows(m_dialog, EmptyDialogPoint(), style.background));
    EXPECT_TRUE(CrossShows(RGB(0, 0, 0)));

    // On again, and then the user picks other colours.
    g_highContrast = true;
    SendMessageW(m_popup, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    EXPECT_TRUE(ScreenShows(m_dialog, EmptyDialogPoint(), RGB(0, 0, 0)));
    g_sysColours[COLOR_WINDOW] = RGB(255, 255, 255);
    g_sysColours[COLOR_WINDOWTEXT] = RGB(0, 0, 0);
    SendMessageW(m_popup, WM_SYSCOLORCHANGE, 0, 0);
    EXPECT_EQ(StaticTextColours(), std::pair(RGB(0, 0, 0), RGB(255, 255, 255)));
    EXPECT_TRUE(ScreenShows(m_dialog, EmptyDialogPoint(), RGB(255, 255, 255)));
}

} // namespace
