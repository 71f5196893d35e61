// The notifier's start: parses the installer's command line, chooses the
// language, and either hands the command to the running instance or becomes it.
#include "Entry.h"

#include <commctrl.h>

#include "Application.h"
#include "CmdLineParser.h"
#include "InstanceClaim.h"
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

#include <optional>
#include <string>

namespace
{

// A start that meets the instance between stages, or a quitting start waiting for it,
// looks again this often.
constexpr DWORD kLookPauseMs = 50;
// The exit code of a start that finds the session's instance claim held by something
// that takes no command: no running notifier answers there.
constexpr int kNoInstanceExitCode = ERROR_BUSY;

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

// A quit is done when the instance it asked has ended, not when the request is posted.
// `process` is that instance's process when this start may wait on it, else null.
int AwaitEnd(HANDLE process, DWORD instanceProcess, CFuncTraceContext& trace)
{
    const ULONGLONG asked = GetTickCount64();
    for (;;)
    {
        std::optional<bool> processEnded;
        if (process)
            processEnded = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        switch (NextQuitWait(CInstanceClaim::Look().Facts(), instanceProcess, processEnded,
                             GetTickCount64() - asked))
        {
        case QuitWait::Ended:
            return 0;
        case QuitWait::TimedOut:
            trace.Trace(KvBase::Warning, L"the running instance (process %u) did not end when asked to",
                        instanceProcess);
            return ERROR_TIMEOUT;
        case QuitWait::KeepWaiting:
            break;
        }
        Sleep(kLookPauseMs);
    }
}

int RunInstance(HINSTANCE instance, const NotifierValues& values, CInstanceClaim& claim,
                const std::wstring* reachLocale, CFuncTraceContext& trace)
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
        mainWindow.ObserveWindow([&claim](HWND window) { claim.Publish(window); });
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

int RunNotifier(HINSTANCE instance, const wchar_t* commandLine)
{
    CFuncTraceContext trace(L"wWinMain");
    KvFramework::SetVisualStyle(KvFramework::VisualStyle::Windows7);
    trace.Trace(KvBase::Info, L"%s", commandLine);

    CCmdLineParser parser(commandLine, false);
    // Where no one can see this process and it cannot reach anyone who could, it shows
    // nothing and, above all, never restarts the computer: every start says so at once.
    const SessionFacts where = ReadSessionFacts();
    const Reach reach = PlanReach(where);
    if (reach == Reach::NoOne)
    {
        trace.Trace(KvBase::Warning,
                    L"session %u: this window station is not visible and no user's session can be reached "
                    L"from it: no notice, no restart",
                    where.ownSession);
        return static_cast<int>(KV_EXIT_NO_ONE_CAN_SEE);
    }
    ApplyLocale(LocaleName(parser, trace));
    const NotifierValues values = DeriveNotifierValues(parser);
    const bool quit = parser.Has(L"quit");

    // Whatever copy of the program this is, the instance is whoever holds the claim.
    const ULONGLONG started = GetTickCount64();
    ULONGLONG heldSince = 0;
    for (;;)
    {
        ClaimFacts facts;
        {
            CInstanceClaim claim = quit ? CInstanceClaim::Look() : CInstanceClaim::Take();
            if (claim.Owned())
            {
                if (!NamesAnOperation(parser))
                {
                    trace.Trace(KvBase::Warning, L"%s",
                                L"no operation switch: nothing to show or count down");
                    return ERROR_INVALID_PARAMETER;
                }
                const std::wstring locale = parser.Has(L"locale") ? parser.Get(L"locale") : L"";
                return RunInstance(instance, values, claim,
                                   reach == Reach::ThroughSessions ? &locale : nullptr, trace);
            }
            facts = claim.Facts();
        } // closed before the pause: the block of an instance that has ended goes with the last handle
        const ULONGLONG now = GetTickCount64();
        if (facts.held && heldSince == 0)
            heldSince = now;
        switch (NextStartStep(facts, quit, now - started, facts.held ? now - heldSince : 0))
        {
        case StartStep::HandOver: {
            const KvBase::CKernelHandle process(quit ? OpenProcess(SYNCHRONIZE, FALSE, facts.processId)
                                                     : nullptr);
            if (const int refused = HandOver(facts.window, quit, values, trace))
                return refused;
            return quit ? AwaitEnd(process.Get(), facts.processId, trace) : 0;
        }
        case StartStep::NoInstance:
            trace.Trace(KvBase::Warning,
                        L"command not handed over: the session's instance claim is held, but nothing there "
                        L"takes commands (readable %d, stage %u, process %u, window %#x)",
                        facts.readable ? 1 : 0, static_cast<unsigned>(facts.stage), facts.processId,
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(facts.window)));
            return kNoInstanceExitCode;
        case StartStep::NothingToReach:
            return 0;
        case StartStep::LookAgain:
            break;
        }
        Sleep(kLookPauseMs);
    }
}
