/*
 * The trace front ends. CKvTrace forwards each call to its CTraceImpl, swallows exceptions, and
 * does nothing when that implementation failed to build. CTracePrefix puts a prefix or indent in
 * front of the text before forwarding to a CKvTrace. CFuncTraceContext uses the shared TraceDepth
 * to indent a function's messages between its name, "{" and "}". TraceStreamScope collects one
 * line with TraceLineText and writes it, with a closing brace, when the scope ends. A static
 * object builds both process traces during static initialisation.
 */
#include "KvTrace.h"
#include "TraceImpl.h"
#include <windows.h>

namespace KvBase
{

std::atomic<int32_t> TraceDepth{0};

CKvTrace::CKvTrace(const wchar_t* name)
{
    try
    {
        // If this throws, the trace is left without an implementation, and every later call does
        // nothing or answers false.
        m_impl = new CTraceImpl(name);
        m_enableMask = &m_impl->EnableMask();
        m_paramsMask = &m_impl->ParamsMask();
    }
    catch (...)
    {
        OutputDebugStringA("Exception raised in CKvTrace::CKvTrace()\n");
        m_impl = nullptr;
    }
}

CKvTrace::~CKvTrace()
{
    m_enableMask = nullptr;
    m_paramsMask = nullptr;
    delete m_impl;
    m_impl = nullptr;
}

void CKvTrace::Trace(uint32_t level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    TraceV(level, format, args);
    va_end(args);
}

void CKvTrace::TraceW(uint32_t level, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    TraceVW(level, format, args);
    va_end(args);
}

void CKvTrace::TraceV(uint32_t level, const char* format, va_list args)
{
    if (!m_impl)
        return;
    try
    {
        m_impl->TraceMessage(level, format, args);
    }
    catch (...)
    {
    }
}

void CKvTrace::TraceVW(uint32_t level, const wchar_t* format, va_list args)
{
    if (!m_impl)
        return;
    try
    {
        m_impl->TraceMessage(level, format, args);
    }
    catch (...)
    {
    }
}

void CKvTrace::TraceDump(uint32_t level, const wchar_t* title, const void* data, uint32_t size,
                         uint32_t flags)
{
    if (!m_impl)
        return;
    try
    {
        m_impl->TraceDump(level, title, data, size, flags);
    }
    catch (...)
    {
    }
}

bool CKvTrace::Reload()
{
    if (!m_impl)
        return false;
    try
    {
        return m_impl->Reload();
    }
    catch (...)
    {
        return false;
    }
}

bool CKvTrace::IsEnabled()
{
    return m_impl && m_impl->IsEnabled();
}

bool CKvTrace::IsLevelEnabled(uint32_t level)
{
    return m_impl && m_impl->IsLevelEnabled(level);
}

bool CKvTrace::IsContext(uint32_t context)
{
    return m_impl && m_impl->IsContext(context);
}

bool CKvTrace::ShowTime()
{
    return m_impl && m_impl->ShowTime();
}

bool CKvTrace::ShowMilliseconds()
{
    return m_impl && m_impl->ShowMilliseconds();
}

void CTracePrefix::Trace(uint32_t level, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    TraceV(level, format, args);
    va_end(args);
}

void CTracePrefix::TraceV(uint32_t level, const wchar_t* format, va_list args)
{
    // The level is checked before any string is joined, so a disabled level builds nothing.
    if (!IsEnabled() || !m_trace->IsLevelEnabled(level))
        return;
    try
    {
        if (m_prefix.empty())
            m_trace->TraceVW(level, format, args);
        else
        {
            // The prefix joins the format, so a '%' in it is a conversion.
            std::wstring joined = m_prefix + L" " + (format ? format : L"");
            m_trace->TraceVW(level, joined.c_str(), args);
        }
    }
    catch (...)
    {
    }
}

void CTracePrefix::TraceDump(uint32_t level, const wchar_t* title, const void* data, uint32_t size,
                             uint32_t flags)
{
    if (!IsEnabled() || !m_trace->IsLevelEnabled(level))
        return;
    try
    {
        std::wstring joined =
            m_prefix.empty() ? std::wstring(title ? title : L"") : m_prefix + L" " + (title ? title : L"");
        m_trace->TraceDump(level, joined.c_str(), data, size, flags);
    }
    catch (...)
    {
    }
}

bool CTracePrefix::IsEnabled()
{
    return m_trace && m_trace->IsEnabled();
}

void CTracePrefix::SetIndent(int count, wchar_t ch)
{
    // A negative count gives an empty prefix; a count of 3 with ' ' gives three spaces.
    m_prefix.assign(static_cast<size_t>(count > 0 ? count : 0), ch);
}

void CTracePrefix::SetPrefix(const wchar_t* text)
{
    if (text)
        m_prefix = text;
    else
        m_prefix.clear();
}

const wchar_t* CTracePrefix::GetPrefix()
{
    return m_prefix.c_str();
}

bool CTracePrefix::GetFlag()
{
    return m_flag;
}

bool CTracePrefix::IsFlagSet()
{
    return m_flag;
}

namespace
{

// Both traces load their configuration and prepare their files before the
// program's entry point, even when a static object reached them first.
struct CTraceStartup
{
    CTraceStartup()
    {
        // Calling both accessors builds their function-local statics now, during this file's
        // static initialisation.
        TrayNotifyTrace();
        InstallLibTrace();
    }
} g_traceStartup;

} // namespace
} // namespace KvBase

void CFuncTraceContext::Enter(const wchar_t* functionName) noexcept
{
    try
    {
        // The name and "{" are written at the current depth. The depth then rises, so messages
        // inside indent one column further.
        SetIndent(KvBase::TraceDepth.load(), L' ');
        Trace(KvBase::Info, L"%s", functionName ? functionName : L"");
        Trace(KvBase::Info, L"{");
        SetIndent(++KvBase::TraceDepth, L' ');
    }
    catch (...)
    {
    }
}

void CFuncTraceContext::Leave() noexcept
{
    try
    {
        // The depth is lowered before writing, so "}" lines up with its "{". From depth 0, Enter
        // writes at indent 0 and moves to 1, and Leave returns to 0 before writing.
        SetIndent(--KvBase::TraceDepth, L' ');
        Trace(KvBase::Info, L"}");
    }
    catch (...)
    {
    }
}

TraceLineText& TraceLineText::operator<<(const wchar_t* text)
{
    if (text)
        m_text += text;
    return *this;
}

TraceLineText& TraceLineText::AppendSigned(long long value)
{
    // The magnitude as unsigned, so the most negative value needs no special case.
    const auto magnitude =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    if (value < 0)
        m_text += L'-';
    return AppendUnsigned(magnitude);
}

TraceLineText& TraceLineText::AppendUnsigned(unsigned long long value)
{
    // Twenty digits hold the largest unsigned long long, 18446744073709551615. Digits come out
    // least significant first and are copied in reverse, and the do-while writes "0" for zero.
    wchar_t digits[20];
    size_t count = 0;
    do
    {
        digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        m_text += digits[--count];
    return *this;
}

// The prefix writes to the installer-library trace with an empty prefix.
TraceStreamScope::TraceStreamScope() : m_prefix(&KvBase::InstallLibTrace(), L"", false)
{
    // The brace is appended when the line is written. The line goes in as a %s argument, so a '%'
    // in the text is never read as a conversion.
    m_writeOut = [this] {
        m_stream << L"}";
        m_prefix.Trace(KvBase::Info, L"%s", m_stream.Text().c_str());
    };
}

TraceStreamScope::~TraceStreamScope()
{
    try
    {
        // Exceptions from building or writing the line are swallowed, so the destructor never
        // throws.
        m_writeOut();
    }
    catch (...)
    {
    }
}

TraceLineText& TraceStreamScope::Stream()
{
    return m_stream;
}
