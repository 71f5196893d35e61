// Diagnostic trace: named trace objects configured from the registry, a prefix
// writer, the function scope that brackets a function's messages, and the
// one-line stream scope of the installer library.
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>

namespace KvBase
{

enum TraceLevel : uint32_t
{
    Plain = 1,
    Info = 2,
    Warning = 4,
    Error = 8,
    Break = 16
};

// ParamsMask bits: the low byte selects sinks, the rest header fields.
enum TraceParam : uint32_t
{
    ParamToFile = 0x0001,
    ParamToDebugger = 0x0008,
    ParamToConsole = 0x0010,
    ParamAppend = 0x0100,
    ParamMilliseconds = 0x0400,
    ParamProcessThread = 0x0800,
    ParamTime = 0x1000,
    ParamDate = 0x2000,
    ParamSession = 0x4000,
    ParamName = 0x8000
};

// TraceDump flags: the unit of a memory dump (bytes when neither is set).
constexpr uint32_t DumpWords = 0x40;
constexpr uint32_t DumpDwords = 0x80;

class CTraceImpl;

class ITrace
{
  public:
    virtual void Trace(uint32_t level, const char* format, ...) = 0;
    virtual void TraceW(uint32_t level, const wchar_t* format, ...) = 0;
    virtual void TraceV(uint32_t level, const char* format, va_list args) = 0;
    virtual void TraceVW(uint32_t level, const wchar_t* format, va_list args) = 0;
    virtual void TraceDump(uint32_t level, const wchar_t* title, const void* data, uint32_t size,
                           uint32_t flags) = 0;

  protected:
    ~ITrace() = default;
};

class CKvTrace : public ITrace
{
  public:
    explicit CKvTrace(const wchar_t* name);
    CKvTrace(const CKvTrace&) = delete;
    CKvTrace& operator=(const CKvTrace&) = delete;

    void Trace(uint32_t level, const char* format, ...) override;
    void TraceW(uint32_t level, const wchar_t* format, ...) override;
    void TraceV(uint32_t level, const char* format, va_list args) override;
    void TraceVW(uint32_t level, const wchar_t* format, va_list args) override;
    void TraceDump(uint32_t level, const wchar_t* title, const void* data, uint32_t size,
                   uint32_t flags) override;
    virtual ~CKvTrace();
    virtual bool Reload();
    virtual bool IsEnabled();
    virtual bool IsLevelEnabled(uint32_t level);
    virtual bool IsContext(uint32_t context);
    virtual bool ShowTime();
    virtual bool ShowMilliseconds();

    // What IsEnabled() answers, read inline from the configuration: tracing off
    // is the common case and the function scope asks it at every call.
    bool EnabledNow() const noexcept
    {
        return m_enableMask && m_enableMask->load(std::memory_order_relaxed) != 0 &&
               (m_paramsMask->load(std::memory_order_relaxed) & 0xFF) != 0;
    }

  private:
    CTraceImpl* m_impl = nullptr;
    // The implementation's own masks (null without an implementation).
    const std::atomic<uint32_t>* m_enableMask = nullptr;
    const std::atomic<uint32_t>* m_paramsMask = nullptr;
};

// Writes messages to a trace with a prefix joined to the front of the format.
class CTracePrefix
{
  public:
    CTracePrefix(CKvTrace* trace, const wchar_t* prefix, bool flag) : m_trace(trace), m_flag(flag)
    {
        if (prefix && IsEnabled())
            m_prefix = prefix;
    }
    CTracePrefix(const CTracePrefix&) = delete;
    CTracePrefix& operator=(const CTracePrefix&) = delete;
    virtual ~CTracePrefix() = default;

    virtual void Trace(uint32_t level, const wchar_t* format, ...);
    virtual void TraceV(uint32_t level, const wchar_t* format, va_list args);
    virtual void TraceDump(uint32_t level, const wchar_t* title, const void* data, uint32_t size,
                           uint32_t flags);
    virtual bool IsEnabled();
    virtual void SetIndent(int count, wchar_t ch);
    virtual void SetPrefix(const wchar_t* text);
    virtual const wchar_t* GetPrefix();
    virtual bool GetFlag();
    virtual bool IsFlagSet();

  private:
    CKvTrace* m_trace;
    std::wstring m_prefix;
    bool m_flag;
};

// The process-wide traces; both are built during static initialisation. Inline,
// so that a function scope reaches its trace without a call.
inline CKvTrace& TrayNotifyTrace()
{
    static CKvTrace trace(L"KvTrayNotify");
    return trace;
}

inline CKvTrace& InstallLibTrace()
{
    static CKvTrace trace(L"KvInstallLib");
    return trace;
}

// Nesting depth shared by every function scope of every thread.
extern std::atomic<int32_t> TraceDepth;

} // namespace KvBase

// Brackets a function's messages on the "KvTrayNotify" trace with its name,
// "{" and "}", indenting what is traced inside.
// With tracing off it costs a flag test: the names are taken as they are, no
// string is built.
class CFuncTraceContext : public KvBase::CTracePrefix
{
  public:
    explicit CFuncTraceContext(const wchar_t* functionName)
        : CFuncTraceContext(KvBase::TrayNotifyTrace(), functionName)
    {
    }
    ~CFuncTraceContext() override
    {
        if (m_entered)
            Leave();
    }

  private:
    CFuncTraceContext(KvBase::CKvTrace& trace, const wchar_t* functionName)
        : CTracePrefix(&trace, nullptr, false), m_entered(trace.EnabledNow())
    {
        if (m_entered)
            Enter(functionName);
    }
    void Enter(const wchar_t* functionName) noexcept;
    void Leave() noexcept;

    bool m_entered;
};

// The text of one installer-library trace line, appended piece by piece with the
// insertions a wide stream would take; numbers are written in decimal exactly as
// such a stream writes them, without the stream and locale machinery.
class TraceLineText
{
  public:
    TraceLineText& operator<<(const wchar_t* text);
    TraceLineText& operator<<(int value) { return AppendSigned(value); }
    TraceLineText& operator<<(long value) { return AppendSigned(value); }
    TraceLineText& operator<<(long long value) { return AppendSigned(value); }
    TraceLineText& operator<<(unsigned value) { return AppendUnsigned(value); }
    TraceLineText& operator<<(unsigned long value) { return AppendUnsigned(value); }
    TraceLineText& operator<<(unsigned long long value) { return AppendUnsigned(value); }

    const std::wstring& Text() const { return m_text; }

  private:
    TraceLineText& AppendSigned(long long value);
    TraceLineText& AppendUnsigned(unsigned long long value);

    std::wstring m_text;
};

// Collects one line for the "KvInstallLib" trace; written when the scope ends.
class TraceStreamScope
{
  public:
    TraceStreamScope();
    ~TraceStreamScope();
    TraceStreamScope(const TraceStreamScope&) = delete;
    TraceStreamScope& operator=(const TraceStreamScope&) = delete;

    TraceLineText& Stream();

  private:
    TraceLineText m_stream;
    KvBase::CTracePrefix m_prefix;
    std::function<void()> m_writeOut;
};
