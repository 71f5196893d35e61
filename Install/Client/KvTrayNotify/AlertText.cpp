/*
 * Composes the words the notifier shows: the alert message and the tray tooltip, filled from
 * resource frames. CAlertText picks a lifecycle frame for install, uninstall and manage, and a
 * shared task frame for the other operations. It appends the automatic-mode suffix or the
 * restart-time sentence only when the notice is non-interactive.
 */
#include "AlertText.h"

#include "ResourceText.h"
#include "resource.h"

namespace
{
// install, uninstall and manage have their own frames and a suffix; the rest share the task frame.
bool HasLifecycleFrames(OperationCode op)
{
    return op == install || op == uninstall || op == manage;
}

UINT WordId(OperationCode op)
{
    switch (op)
    {
    case install:
        return IDS_WORD_INSTALL;
    case uninstall:
        return IDS_WORD_UNINSTALL;
    case manage:
        return IDS_WORD_MANAGE;
    case repair:
        return IDS_WORD_REPAIR;
    case upgrade:
        return IDS_WORD_UPGRADE;
    case removepatches:
        return IDS_WORD_REMOVEPATCHES;
    case applypatch:
        return IDS_WORD_APPLYPATCH;
    }
    // An operation outside the switch gives 0, which OperationWord turns into an empty word.
    return 0;
}

// Only the Russian table has these: Russian puts a participle agreeing with the operation word first.
std::wstring FormWord(OperationCode op)
{
    switch (op)
    {
    case repair:
    case upgrade:
    case removepatches:
        return LoadResourceText(IDS_FORM_NEUTER);
    case applypatch:
        return LoadResourceText(IDS_FORM_FEMININE);
    default:
        // Every other operation passes an empty form word, so the task frame still receives four
        // arguments.
        return {};
    }
}
} // namespace

std::wstring OperationWord(OperationCode op)
{
    const UINT id = WordId(op);
    return id ? LoadResourceText(id) : std::wstring();
}

std::wstring Capitalised(std::wstring word)
{
    if (!word.empty())
    {
        // Only the first UTF-16 unit is upper-cased. An empty word is returned unchanged.
        CharUpperBuffW(word.data(), 1);
    }
    return word;
}

CAlertText::CAlertText(OperationCode op, bool completed, const CDateTime& deadline, bool interactive,
                       const CDateTime& now)
    : m_deadline(deadline), m_now(now), m_interactive(interactive), m_op(op), m_completed(completed)
{
    // Composed in the body, after every member used by the compose methods has been initialised.
    m_text = HasLifecycleFrames(op) ? ComposeLifecycleText() : ComposeTaskText();
}

std::wstring CAlertText::ComposeLifecycleText() const
{
    const std::wstring word = OperationWord(m_op);
    const std::wstring capitalised = Capitalised(word);
    // A finished notice starts a sentence with the word, so it is capitalised. A running notice
    // uses the word mid-sentence.
    const std::wstring& frameWord = m_completed ? capitalised : word;
    const std::wstring completion =
        LoadResourceText(m_op == install ? IDS_COMPLETION_FEMININE : IDS_COMPLETION_NEUTER);

    std::wstring text = FormatFrame(LoadResourceText(m_completed ? IDS_FRAME_FINISHED : IDS_FRAME_RUNNING),
                                    {frameWord, kProductName, completion});
    // The automatic-mode suffix shows only while an unattended operation is still running.
    if (!m_interactive && !m_completed)
    {
        text += FormatFrame(LoadResourceText(IDS_SUFFIX_AUTOMATIC_MODE), {capitalised});
    }
    if (!m_interactive && m_completed && m_deadline.IsValid())
    {
        text += RestartTimeSentence(frameWord);
    }
    return text;
}

std::wstring CAlertText::ComposeTaskText() const
{
    const std::wstring word = OperationWord(m_op);
    // Without a restart time, an empty sentence fills the frame's last argument.
    const std::wstring sentence =
        !m_interactive && m_completed && m_deadline.IsValid() ? RestartTimeSentence(word) : std::wstring();
    return FormatFrame(LoadResourceText(IDS_FRAME_TASK_NEEDS_RESTART),
                       {FormWord(m_op), word, kProductName, sentence});
}

std::wstring CAlertText::RestartTimeSentence(const std::wstring& word) const
{
    // A deadline later today keeps its plain time; on another day the reader must see which.
    const std::wstring time =
        OnSameDay(m_deadline, m_now) ? m_deadline.TimeOfDayText() : m_deadline.DateAndTimeText();
    // Lifecycle operations use a sentence without the operation word.
    if (HasLifecycleFrames(m_op))
    {
        return FormatFrame(LoadResourceText(IDS_RESTART_SENTENCE_SESSION), {time});
    }
    return FormatFrame(LoadResourceText(IDS_RESTART_SENTENCE), {time, word});
}

std::optional<std::wstring> TooltipText(OperationCode op, bool completed)
{
    UINT frame = 0;
    switch (op)
    {
    case install:
    case uninstall:
        frame = completed ? IDS_TIP_FINISHED : IDS_TIP_RUNNING;
        break;
    case repair:
    case upgrade:
    case removepatches:
    case applypatch:
        frame = IDS_TIP_RESTART_NEEDED;
        break;
    default:
        // Manage and any other operation have no tooltip.
        return std::nullopt;
    }
    return FormatFrame(LoadResourceText(frame), {OperationWord(op), kProductName});
}
