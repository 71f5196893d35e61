// The implementation behind CKvTrace: configuration, message formatting, line
// assembly and delivery to the sinks.
#pragma once
#include "TraceConfig.h"
#include "TraceOutput.h"
#include <windows.h>
#include <atomic>
#include <cstdarg>
#include "RegistryPaths.h"

#include <cstdint>
#include <locale.h>
#include <string>

namespace KvBase
{

struct TraceConfig
{
    std::wstring name;
    std::wstring path;
    std::atomic<uint32_t> enableMask{0};
    std::atomic<uint32_t> paramsMask{0};
    std::atomic<uint32_t> contextMask{0};
    std::atomic<uint32_t> commonFileFlag{0};
};

class CTraceImpl
{
  public:
    explicit CTraceImpl(const wchar_t* name);
    CTraceImpl(const CTraceImpl&) = delete;
    CTraceImpl& operator=(const CTraceImpl&) = delete;

    virtual ~CTraceImpl();
    virtual bool Reload();
    virtual bool IsEnabled();
    virtual bool IsLevelEnabled(uint32_t level);
    virtual bool IsContext(uint32_t context);
    virtual bool ShowTime();
    virtual bool ShowMilliseconds();

    void TraceMessage(uint32_t level, const char* format, va_list args);
    void TraceMessage(uint32_t level, const wchar_t* format, va_list args);
    void TraceDump(uint32_t level, const wchar_t* title, const void* data, uint32_t size, uint32_t flags);

    const std::wstring& Path() const { return m_config.path; }
    const std::atomic<uint32_t>& EnableMask() const { return m_config.enableMask; }
    const std::atomic<uint32_t>& ParamsMask() const { return m_config.paramsMask; }

  private:
    bool ShouldWrite(uint32_t level);
    template <typename Char> void FormatAndEmit(uint32_t level, const Char* format, va_list args);
    void EmitLine(uint32_t level, const char* text, size_t length);
    void EmitLine(uint32_t level, const wchar_t* text, size_t length);
    size_t WriteHeader(uint32_t level, char* line);
    // `line` holds `size` bytes with its terminator; its first `headerLength` are the header.
    void Output(uint32_t level, const char* line, size_t size, size_t headerLength);
    _locale_t FormatLocale();

    TraceConfig m_config;
    CTraceConsole m_console;
    CLogFileClaim m_logClaim;
    CLogWriter m_log;
    // Made by the first line written: a process that traces nothing never pays for
    // the locale's code-page tables.
    std::atomic<_locale_t> m_locale{nullptr};
};

} // namespace KvBase
