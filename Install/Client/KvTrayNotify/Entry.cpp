// The notifier's start: parses the installer's command line, chooses the
// language, and either hands the command to the running instance or becomes it.
#include "Entry.h"

#include <commctrl.h>

#include "Application.h"
#include "CmdLineParser.h"
#include "KvError.h"
#include "KvHandle.h"
#include "ProductLocale.h"
#include "KvTrace.h"
#include "MainWnd.h"
#include "NotifierValues.h"
#include "ResourceText.h"
#include "ResourceModule.h"
#include "SessionFacts.h"
#include "SessionReach.h"
#include "VisualStyle.h"

#include <string>

namespace
{

// A quitting start may come while the instance is still starting: look again
// this many times, 100 ms apart.
constexpr int kQuitExtraLookups = 60;
constexpr DWORD kQuitLookupPauseMs = 100;
// A start that lost the race waits this often, 100 ms apart, for the winner's window.
constexpr int kRaceLookups = 150;

// The application object exists so that the framework's windows find one; the
// program never runs the framework's own start-up (InitInstance).
class CKvInstTrayExtApp : public KvFramework::CApplication
{
};

CKvInstTrayExtApp* g_application = nullptr;

std::wstring LocaleName(const CCmdLineParser& parser, CFuncTraceContext& trace)
{
    if (!parser.Has(L"locale"))
        return KvBase::ReadProductLocaleName();
    std::wstring name = parser.Get(L"locale");
    trace.Trace(KvBase::Info, L"%s", name.c_str());
    return name;
}

// Both are set: Windows loads resources in the UI language, Wine in the thread locale.
// The language is one of ours, chosen by the name's primary language, so a regional
// locale (ru-BY, es-MX) gets its language's texts, and the string table, dialog and
// menu never come from different languages.
void ApplyLocale(const std::wstring& name)
{
    const LANGID language = KvBase::TableLanguageForLocale(name);
    SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
    SetThreadUILanguage(language);
}

// The full path of the image `process` runs, in the form Windows gives every process
// alike; empty when it cannot be told.
std::wstring ImageOf(HANDLE process)
{
    wchar_t path[MAX_PATH * 4] = {};
    DWORD length = ARRAYSIZE(path);
    if (!QueryFullProcessImageNameW(process, 0, path, &length))
        return {};
    return std::wstring(path, length);
}

std::wstring ImageOfWindow(HWND window)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    KvBase::CKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    return process ? ImageOf(process.Get()) : std::wstring();
}

// A window of our class whose process runs this very program. Any program of the
// session can register the class: its windows are skipped, never handed a command.
HWND FindOurWindow(const std::wstring& ownImage)
{
    for (HWND window = FindWindowExW(nullptr, nullptr, kMainWindowClass, nullptr); window;
         window = FindWindowExW(nullptr, window, kMainWindowClass, nullptr))
    {
        if (IsSameImage(ownImage, ImageOfWindow(window)))
            return window;
    }
    return nullptr;
}

HWND FindRunningInstance(bool quit)
{
    static const std::wstring ownImage = ImageOf(GetCurrentProcess());
    HWND running = FindOurWindow(ownImage);
    for (int lookup = 0; !running && quit && lookup < kQuitExtraLookups; ++lookup)
    {
        Sleep(kQuitLookupPauseMs);
        running = FindOurWindow(ownImage);
    }
    return running;
}

// 0 once the command is in the running instance's queue; otherwise the error, traced.
// Windows refuses the post when this start runs at a lower integrity level than the
// instance: the installer must hear of it, not be told all went well.
int HandOver(HWND running, bool quit, const NotifierValues& values, CFuncTraceContext& trace)
{
    const BOOL posted =
        quit ? PostMessageW(running, WM_CLOSE, 0, 0)
             : PostMessageW(running, WM_INSTALL_COMPLETE, static_cast<WPARAM>(values.operation),
                            static_cast<LPARAM>(static_cast<uint32_t>(values.timeoutMinutes)));
    if (posted)
        return 0;
    DWORD error = GetLastError();
    if (error == ERROR_SUCCESS)
        error = ERROR_ACCESS_DENIED;
    trace.Trace(KvBase::Warning, L"command not handed over to the running instance: error %u", error);
    return static_cast<int>(error);
}

using CMutexHandle = KvBase::CKernelHandle;

// The instance object of this session when this start created it; empty when another
// start holds it.
CMutexHandle ClaimInstance()
{
    // Its creator is the running instance of this session: the object makes the decision
    // atomic where two starts could both miss each other's window. Named after the class.
    const std::wstring name = std::wstring(L"Local\\") + kMainWindowClass;
    CMutexHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS)
        return {};
    return mutex;
}

int RunInstance(HINSTANCE instance, const NotifierValues& values, const std::wstring* reachLocale,
                CFuncTraceContext& trace)
{
    // Only the running instance shows controls; a start that hands over never
    // loads the common controls.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    KvFramework::SetResourceModule(instance);
    g_application = new CKvInstTrayExtApp();
    int exitCode = 0;
    try
    {
        CMainWnd mainWindow;
        if (reachLocale)
            mainWindow.ReachSessions(*reachLocale);
        mainWindow.Create(values.operation, values.completed, values.timeoutMinutes, values.interactive);
        exitCode = static_cast<int>(mainWindow.ExitCode());
    }
    catch (KvBase::CKvError& error)
    {
        trace.Trace(KvBase::Warning, L"%s", error.GetDump());
        return static_cast<int>(error.GetCode());
    }
    delete g_application;
    g_application = nullptr;
    return exitCode;
}

} // namespace

bool IsSameImage(std::wstring_view ownImage, std::wstring_view windowImage)
{
    return !ownImage.empty() && !windowImage.empty() &&
           CompareStringOrdinal(ownImage.data(), static_cast<int>(ownImage.size()), windowImage.data(),
                                static_cast<int>(windowImage.size()), TRUE) == CSTR_EQUAL;
}

int RunNotifier(HINSTANCE instance, const wchar_t* commandLine)
{
    CFuncTraceContext trace(L"wWinMain");
    KvFramework::SetVisualStyle(KvFramework::VisualStyle::Windows7);
    trace.Trace(KvBase::Info, L"%s", commandLine);

    CCmdLineParser parser(commandLine, false);
    // Where no one can see this process and it cannot reach anyone who could, it shows
    // nothing and, above all, never restarts the computer: every start says so at once.
    const SessionFacts facts = ReadSessionFacts();
    const Reach reach = PlanReach(facts);
    if (reach == Reach::NoOne)
    {
        trace.Trace(KvBase::Warning,
                    L"session %u: this window station is not visible and no user's session can be reached "
                    L"from it: no notice, no restart",
                    facts.ownSession);
        return static_cast<int>(KV_EXIT_NO_ONE_CAN_SEE);
    }
    ApplyLocale(LocaleName(parser, trace));
    const NotifierValues values = DeriveNotifierValues(parser);
    const bool quit = parser.Has(L"quit");

    if (quit)
    {
        if (HWND running = FindRunningInstance(true))
            return HandOver(running, true, values, trace);
        return 0;
    }

    // A start that loses the race, or meets an instance still setting itself up,
    // hands over like any later start once that instance's window is there.
    for (int lookup = 0; lookup < kRaceLookups; ++lookup)
    {
        if (HWND running = FindRunningInstance(false))
            return HandOver(running, false, values, trace);
        if (CMutexHandle claim = ClaimInstance())
        {
            if (!NamesAnOperation(parser))
            {
                trace.Trace(KvBase::Warning, L"%s", L"no operation switch: nothing to show or count down");
                return ERROR_INVALID_PARAMETER;
            }
            const std::wstring locale = parser.Has(L"locale") ? parser.Get(L"locale") : L"";
            return RunInstance(instance, values, reach == Reach::ThroughSessions ? &locale : nullptr, trace);
        }
        Sleep(kQuitLookupPauseMs);
    }
    trace.Trace(KvBase::Warning, L"%s", L"the running instance did not come up: command not handed over");
    return ERROR_TIMEOUT;
}
