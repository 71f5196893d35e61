// The error object thrown on fatal set-up failures, and the message-text lookup
// for Windows and product error codes.
#pragma once
#include <cstdint>
#include <map>
#include <source_location>
#include <string>

namespace KvBase
{

struct IKvErrorW
{
    virtual uint32_t GetCode() = 0;
    virtual const wchar_t* GetDescription() = 0;
    virtual const wchar_t* GetDebugInfo() = 0;
    virtual const wchar_t* GetDump() = 0;
    virtual const wchar_t* GetText() = 0;
    virtual ~IKvErrorW() = default;
};

struct PropertyNameLess
{
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};

class CKvError : public IKvErrorW
{
  public:
    CKvError(uint32_t code, const wchar_t* sourceFile, int line, const wchar_t* functionName);

    uint32_t GetCode() override;
    const wchar_t* GetDescription() override;
    const wchar_t* GetDebugInfo() override;
    const wchar_t* GetDump() override;
    const wchar_t* GetText() override;

    // Adds a property unless one of that name (in any case) exists.
    void AddProperty(const std::wstring& name, const std::wstring& value);

  private:
    std::map<std::wstring, std::wstring, PropertyNameLess> m_properties;
};

[[noreturn]] void ThrowKvError(uint32_t code, const wchar_t* sourceFile, int line,
                               const wchar_t* functionName);

// Where an error is raised, as its dump names it: the source file's name without its
// folder (never the build machine's path), the line, and the function's qualified
// name without its return type and parameters.
struct ErrorSite
{
    std::wstring sourceFile;
    int line = 0;
    std::wstring functionName;
};
ErrorSite SiteOf(const char* file, unsigned line, const char* function);

// Throws a CKvError with `code`, recording the place of the call: the one way the
// program raises its errors.
[[noreturn]] void RaiseKvError(uint32_t code, std::source_location where = std::source_location::current());
// The same for a step of a larger operation that its errors are reported under (the
// set-up steps of CMainWnd::Create report "CMainWnd::Create").
[[noreturn]] void RaiseKvError(uint32_t code, const wchar_t* operation,
                               std::source_location where = std::source_location::current());

// Message text of a Windows or product code, in the product's language when
// available, "0x%08X (%u)" when no text exists.
std::wstring GetErrorDescription(uint32_t code);

} // namespace KvBase
