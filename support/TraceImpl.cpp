#include "TraceImpl.h"
#include "KvTrace.h"
#include "TraceFormat.h"
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace KvBase
{
namespace
{

// Keeps the caller's last-error code across a trace operation.
class CLastErrorKeeper
{
  public:
    CLastErrorKeeper() : m_error(GetLastError()) {}
    ~CLastErrorKeeper() { SetLastError(m_error); }
    CLastErrorKeeper(const CLastErrorKeeper&) = delete;
    CLastErrorKeeper& operator=(const CLastErrorKeeper&) = delete;

  private:
    DWORD m_error;
};

constexpr size_t kFirstMessageCapacity = 256;
// A format the runtime can never fit (a broken conversion gives -1 at every
// size) must not grow the buffer without end.
constexpr size_t kMaxMessageCapacity = size_t(1) << 24;

template <typename Char> Char* HeapChars(size_t count)
{
    return static_cast<Char*>(HeapAlloc(GetProcessHeap(), 0, count * sizeof(Char)));
}

int FormatInto(char* buffer, size_t count, const char* format, _locale_t locale, va_list args)
{
    return _vsnprintf_l(buffer, count, format, locale, args);
}

int FormatInto(wchar_t* buffer, size_t count, const wchar_t* format, _locale_t locale, va_list args)
{
    return _vsnwprintf_l(buffer, count, format, locale, args);
}

// Formats into a growing process-heap buffer; the result is owned by the holder.
template <typename Char>
const Char* FormatMessageText(const Char* format, _locale_t locale, va_list args, CHeapBlock& holder,
                              size_t& length)
{
    for (size_t capacity = kFirstMessageCapacity; capacity <= kMaxMessageCapacity; capacity *= 2)
    {
        holder.Reset(HeapChars<Char>(capacity));
        auto buffer = static_cast<Char*>(holder.Get());
        if (!buffer)
            return nullptr;
        va_list attempt;
        va_copy(attempt, args);
        // One unit is kept for the terminator: the legacy form leaves an exact
        // fit unterminated.
        int result = FormatInto(buffer, capacity - 1, format, locale, attempt);
        va_end(attempt);
        if (result >= 0)
        {
            buffer[result] = 0;
            length = static_cast<size_t>(result);
            return buffer;
        }
    }
    return nullptr;
}

// A process never changes its session, so the id is asked for once.
DWORD CurrentSessionId()
{
    static const DWORD session = [] {
        DWORD id = 0;
        return ProcessIdToSessionId(GetCurrentProcessId(), &id) ? id : 0xFFFFFFFF;
    }();
    return session;
}

template <typename Char> bool IsEmptyFormat(const Char* format)
{
    return format == nullptr || format[0] == 0;
}

} // namespace

CTraceImpl::CTraceImpl(const wchar_t* name)
{
    m_config.name = name ? name : L"";
    Reload();
}

CTraceImpl::~CTraceImpl()
{
    if (m_config.paramsMask.load(std::memory_order_relaxed) & ParamToFile)
        m_log.Flush(m_config.path.c_str());
    m_console.Release();
    if (_locale_t locale = m_locale.exchange(nullptr))
        _free_locale(locale);
}

// Decimal separators and the like follow the product's home locale; the C
// runtime's current locale stands in where this one cannot be made. Threads
// racing to make it keep the first one published.
_locale_t CTraceImpl::FormatLocale()
{
    _locale_t locale = m_locale.load(std::memory_order_acquire);
    if (locale)
        return locale;
    _locale_t made = _create_locale(LC_ALL, "Russian");
    if (!made)
        return nullptr;
    if (m_locale.compare_exchange_strong(locale, made, std::memory_order_acq_rel))
        return made;
    _free_locale(made);
    return locale;
}

bool CTraceImpl::Reload()
{
    CLastErrorKeeper keeper;
    LoadedTraceConfig loaded;
    if (!LoadTraceConfig(m_config.name, loaded))
        return false;
    m_config.path = loaded.path;
    m_log.Restart(loaded.sizeLimit);
    m_config.enableMask.exchange(loaded.enableMask);
    m_config.paramsMask.exchange(loaded.paramsMask);
    m_config.commonFileFlag.exchange(loaded.commonFileFlag);
    m_config.contextMask.exchange(loaded.contextMask);

    bool common = loaded.commonFileFlag != 0;
    bool append = (loaded.paramsMask & ParamAppend) != 0;
    if ((loaded.paramsMask & ParamToFile) && !common)
    {
        // A fresh log for each run, but never by erasing the log of a run that is still
        // going: a later start appends after the separator instead.
        bool first = m_logClaim.Claim(m_config.path);
        bool keep = append || !first;
        // Each run in the file starts by naming the build, when the trace writes at all.
        const std::string header = loaded.enableMask != 0 ? RunHeaderLine(m_config.name) : std::string();
        PrepareLogFile(m_config.path.c_str(), keep, keep, header);
    }
    else
    {
        m_logClaim.Release();
        if (loaded.paramsMask & ParamToFile)
            PrepareLogFile(m_config.path.c_str(), true, false);
    }
    if (loaded.paramsMask & ParamToConsole)
        m_console.Open(m_config.name.c_str());
    else
        m_console.Release();
    return true;
}

bool CTraceImpl::IsEnabled()
{
    return m_config.enableMask.load(std::memory_order_relaxed) != 0 &&
           (m_config.paramsMask.load(std::memory_order_relaxed) & 0xFF) != 0;
}

bool CTraceImpl::IsLevelEnabled(uint32_t level)
{
    return (level & m_config.enableMask.load(std::memory_order_relaxed)) != 0;
}

bool CTraceImpl::IsContext(uint32_t context)
{
    return context == m_config.contextMask.load(std::memory_order_relaxed);
}

bool CTraceImpl::ShowTime()
{
    return (m_config.paramsMask.load(std::memory_order_relaxed) & ParamTime) != 0;
}

bool CTraceImpl::ShowMilliseconds()
{
    return (m_config.paramsMask.load(std::memory_order_relaxed) & ParamMilliseconds) != 0;
}

bool CTraceImpl::ShouldWrite(uint32_t level)
{
    return IsEnabled() && IsLevelEnabled(level);
}

template <typename Char> void CTraceImpl::FormatAndEmit(uint32_t level, const Char* format, va_list args)
{
    // The checks leave the last-error code alone, so a disabled trace returns
    // before anything is saved.
    if (!ShouldWrite(level) || IsEmptyFormat(format))
        return;
    CLastErrorKeeper keeper;
    CHeapBlock holder;
    size_t length = 0;
    if (const Char* text = FormatMessageText(format, FormatLocale(), args, holder, length))
        EmitLine(level, text, length);
}

void CTraceImpl::TraceMessage(uint32_t level, const char* format, va_list args)
{
    FormatAndEmit(level, format, args);
}

void CTraceImpl::TraceMessage(uint32_t level, const wchar_t* format, va_list args)
{
    FormatAndEmit(level, format, args);
}

void CTraceImpl::TraceDump(uint32_t level, const wchar_t* title, const void* data, uint32_t size,
                           uint32_t flags)
{
    if (!data || size == 0 || !ShouldWrite(level))
        return;
    CLastErrorKeeper keeper;
    std::wstring text = BuildDumpText(title, data, size, flags);
    EmitLine(level, text.c_str(), text.size());
}

size_t CTraceImpl::WriteHeader(uint32_t level, char* line)
{
    LineHeaderFields fields;
    GetLocalTime(&fields.time);
    fields.paramsMask = m_config.paramsMask.load(std::memory_order_relaxed);
    fields.showTime = ShowTime();
    fields.showMilliseconds = ShowMilliseconds();
    fields.commonFile = m_config.commonFileFlag.load(std::memory_order_relaxed) != 0;
    fields.name = m_config.name.c_str();
    fields.processId = GetCurrentProcessId();
    fields.threadId = GetCurrentThreadId();
    if (fields.paramsMask & ParamSession)
        fields.sessionId = CurrentSessionId();
    return FormatLineHeader(fields, level, line, kLineReserve - 3);
}

void CTraceImpl::EmitLine(uint32_t level, const char* text, size_t length)
{
    CHeapBlock holder(HeapChars<char>(length + kLineReserve));
    auto line = static_cast<char*>(holder.Get());
    if (!line)
        return;
    const size_t header = WriteHeader(level, line);
    size_t used = header;
    std::memcpy(line + used, text, length);
    used += length;
    std::memcpy(line + used, "\r\n", 3);
    Output(level, line, used + 3, header);
}

void CTraceImpl::EmitLine(uint32_t level, const wchar_t* text, size_t length)
{
    // Code page 1251 has one byte per character.
    CHeapBlock holder(HeapChars<char>(length + kLineReserve));
    auto line = static_cast<char*>(holder.Get());
    if (!line)
        return;
    const size_t header = WriteHeader(level, line);
    size_t used = header;
    if (length > 0)
    {
        const int converted = WideCharToMultiByte(1251, 0, text, static_cast<int>(length), line + used,
                                                  static_cast<int>(length), nullptr, nullptr);
        if (converted == 0)
            return; // a failed conversion loses this line, not just its text
        used += static_cast<size_t>(converted);
    }
    std::memcpy(line + used, "\r\n", 3);
    Output(level, line, used + 3, header);
}

void CTraceImpl::Output(uint32_t level, const char* line, size_t size, size_t headerLength)
{
    uint32_t params = m_config.paramsMask.load(std::memory_order_relaxed);
    if (params & ParamToDebugger)
        DebugOutput()(line);
    if (params & ParamToFile)
        m_log.Append(m_config.path.c_str(), std::string_view(line, headerLength),
                     std::string_view(line + headerLength, size - 1 - headerLength), GetTickCount64());
    if (params & ParamToConsole)
        m_console.Write(line, size - 1);
    if (level == Break)
    {
        OutputDebugStringA(line);
        OutputDebugStringA("W> A break is requested after last output, but ommitted in release.\n");
    }
}

} // namespace KvBase
