/*
 * Builds the error object, which keeps a code and where it was raised as named text properties,
 * and looks up message text for codes. The constructor stores Code, File, Line, Function and
 * Description. The getters read from that map: DebugInfo is built once and cached, and Dump is
 * rebuilt on each call. RaiseKvError turns a source_location into an ErrorSite through SiteOf and
 * throws. GetErrorDescription asks FormatMessageW for the product language first, then for the
 * default.
 */
#include "KvError.h"
#include "KvHandle.h"
#include "ProductLocale.h"
#include "ErrorText.h"
#include <windows.h>
#include <cwchar>
#include <cstdlib>
#include <string>
#include <string_view>

namespace KvBase
{

bool PropertyNameLess::operator()(const std::wstring& a, const std::wstring& b) const
{
    // lstrcmpiW ignores case, so names that differ only in case are one map key.
    return lstrcmpiW(a.c_str(), b.c_str()) < 0;
}

CKvError::CKvError(uint32_t code, const wchar_t* sourceFile, int line, const wchar_t* functionName)
{
    wchar_t codeText[16];
    swprintf(codeText, 16, L"0x%08X", code);
    AddProperty(L"Code", codeText);
    if (sourceFile)
        AddProperty(L"File", sourceFile);
    if (line != 0)
        AddProperty(L"Line", std::to_wstring(line));
    if (functionName)
        AddProperty(L"Function", functionName);
    AddProperty(L"Description", GetErrorDescription(code));
}

void CKvError::AddProperty(const std::wstring& name, const std::wstring& value)
{
    m_properties.emplace(name, value);
}

uint32_t CKvError::GetCode()
{
    // operator[] inserts an empty Code if none exists, and that yields 0. Otherwise the "0x"
    // prefix is skipped and the rest is parsed as hex, so "0x80070057" gives 0x80070057.
    const std::wstring& text = m_properties[L"Code"];
    if (text.size() <= 2)
        return 0;
    return static_cast<uint32_t>(wcstoul(text.c_str() + 2, nullptr, 16));
}

const wchar_t* CKvError::GetDescription()
{
    return m_properties[L"Description"].c_str();
}

const wchar_t* CKvError::GetDebugInfo()
{
    auto existing = m_properties.find(L"DebugInfo");
    if (existing != m_properties.end())
        return existing->second.c_str();
    std::wstring info;
    for (const wchar_t* name : {L"File", L"Line", L"Function"})
    {
        auto property = m_properties.find(name);
        if (property == m_properties.end())
            continue;
        info += name;
        // Each name and value ends in a NUL, for example File\0a.cpp\0Line\0120\0. The result is
        // cached as DebugInfo, so properties added later never show up in it.
        info += L'\0';
        info += property->second;
        info += L'\0';
    }
    return m_properties.emplace(L"DebugInfo", info).first->second.c_str();
}

const wchar_t* CKvError::GetDump()
{
    // The old Dump is erased so it is not listed inside the new one and so emplace can store the
    // fresh text. A cached DebugInfo appears with its NULs turned into spaces.
    m_properties.erase(L"Dump");
    std::wstring dump;
    for (const auto& [name, value] : m_properties)
        dump += name + L": " + DumpValue(value) + L"\r\n";
    return m_properties.emplace(L"Dump", dump).first->second.c_str();
}

const wchar_t* CKvError::GetText()
{
    return GetDump();
}

void ThrowKvError(uint32_t code, const wchar_t* sourceFile, int line, const wchar_t* functionName)
{
    throw CKvError(code, sourceFile, line, functionName);
}

ErrorSite SiteOf(const char* file, unsigned line, const char* function)
{
    // Source names are ASCII; the compiler writes them with either slash.
    const std::string_view path = file;
    // If there is no slash, npos + 1 wraps to 0 and the whole name is kept.
    const std::string_view name = path.substr(path.find_last_of("/\\") + 1);

    // "void CMainWnd::Create(OperationCode, bool)" or, from MSVC,
    // "void __cdecl CMainWnd::Create(enum OperationCode,bool)": the name is the last
    // word before the parameters.
    std::string_view qualified = function;
    qualified = qualified.substr(0, qualified.find('('));
    // The same wrap keeps all the text before "(" when there is no space. "void __cdecl
    // CMainWnd::Create" gives "CMainWnd::Create".
    qualified = qualified.substr(qualified.find_last_of(' ') + 1);
    std::string functionName(qualified);
    for (std::string_view anonymous : {"{anonymous}::", "`anonymous namespace'::"})
        for (size_t at; (at = functionName.find(anonymous)) != std::string::npos;)
            functionName.erase(at, anonymous.size());

    return ErrorSite{std::wstring(name.begin(), name.end()), static_cast<int>(line),
                     std::wstring(functionName.begin(), functionName.end())};
}

void RaiseKvError(uint32_t code, std::source_location where)
{
    const ErrorSite site = SiteOf(where.file_name(), where.line(), where.function_name());
    throw CKvError(code, site.sourceFile.c_str(), site.line, site.functionName.c_str());
}

void RaiseKvError(uint32_t code, const wchar_t* operation, std::source_location where)
{
    const ErrorSite site = SiteOf(where.file_name(), where.line(), where.function_name());
    // The operation's name takes the place of the function's name; the file and line still come
    // from the call site.
    throw CKvError(code, site.sourceFile.c_str(), site.line, operation);
}

std::wstring GetErrorDescription(uint32_t code)
{
    // All ones asks for the thread's last error instead, so that error must still be set when this
    // runs.
    if (code == 0xFFFFFFFF)
        code = GetLastError();
    CModuleHandle module;
    if (const wchar_t* name = MessageModuleName(code))
        module.Reset(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                  (module.IsValid() ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
    auto lookUp = [&](DWORD language) {
        wchar_t* text = nullptr;
        DWORD length = FormatMessageW(flags, module.Get(), code, language, reinterpret_cast<wchar_t*>(&text),
                                      0, nullptr);
        // The buffer that FormatMessageW allocated is freed when the lambda returns, after its
        // text has been copied.
        CLocalText owner(text);
        return length != 0 && text ? std::wstring(text, length) : std::wstring();
    };
    std::wstring text = lookUp(GetProductLanguageId());
    // Language 0 lets FormatMessageW use its own default language order when the product language
    // has no text.
    if (text.empty())
        text = lookUp(0);
    if (text.empty())
        return CodeFallbackText(code);
    return CleanMessageText(std::move(text));
}

} // namespace KvBase
