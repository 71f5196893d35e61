// The message of a desktop alert and the tray icon's tooltip, composed from the string table in the
// thread's language each time they are shown.
#pragma once

#include "DateTime.h"
#include "NotifierValues.h"

#include <optional>
#include <string>

// The product's name, never translated nor case-changed.
constexpr wchar_t kProductName[] = L"Korvessa";

class CAlertText
{
  public:
    // `now`: the local time the notice is composed at. A restart on another day than
    // now's names its date as well as its time.
    CAlertText(OperationCode op, bool completed, const CDateTime& deadline, bool interactive,
               const CDateTime& now);

    const std::wstring& Text() const { return m_text; }
    // When the computer restarts by itself; the Russian sentence names the operation after the time.
    std::wstring RestartTimeSentence(const std::wstring& word) const;

  private:
    std::wstring ComposeLifecycleText() const;
    std::wstring ComposeTaskText() const;

    CDateTime m_deadline;
    CDateTime m_now;
    bool m_interactive;
    OperationCode m_op;
    bool m_completed;
    std::wstring m_text;
};

// The tray tooltip, or nothing when the tooltip should stay as it is (manage, unknown codes).
std::optional<std::wstring> TooltipText(OperationCode op, bool completed);

// The loaded operation word (empty for a code without one) and the same with its first character
// upper-cased the way the user's locale does it.
std::wstring OperationWord(OperationCode op);
std::wstring Capitalised(std::wstring word);
