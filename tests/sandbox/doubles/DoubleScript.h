// The substitutes of the suite libraries answer what the running test wrote into
// environment variables, read at every call: the libraries are loaded and released
// within each check, so they cannot keep a script of their own, and child processes
// (sandcheck.exe) inherit the same script.
#pragma once
#include <windows.h>
#include <cstdint>
#include <cwchar>
#include <string>

namespace KvDouble
{

inline std::wstring ReadVariable(const wchar_t* name)
{
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, sizeof(value) / sizeof(value[0]));
    return (length > 0 && length < sizeof(value) / sizeof(value[0])) ? std::wstring(value, length)
                                                                     : std::wstring();
}

inline void AppendVariable(const wchar_t* name, const std::wstring& text)
{
    SetEnvironmentVariableW(name, (ReadVariable(name) + text).c_str());
}

// One answer: "<status hex>:<mode hex>", mode "-" for a call that writes no mode.
struct Answer
{
    uint32_t status = 0;
    bool writesMode = true;
    uint32_t mode = 0;
};

inline Answer ParseAnswer(const std::wstring& token)
{
    Answer answer;
    const size_t colon = token.find(L':');
    answer.status = static_cast<uint32_t>(std::wcstoul(token.substr(0, colon).c_str(), nullptr, 16));
    if (colon == std::wstring::npos)
        return answer;
    const std::wstring mode = token.substr(colon + 1);
    answer.writesMode = mode != L"-";
    if (answer.writesMode)
        answer.mode = static_cast<uint32_t>(std::wcstoul(mode.c_str(), nullptr, 16));
    return answer;
}

// The `index`-th blank-separated answer of a variable; "0:0" past the end or when unset.
inline Answer AnswerAt(const wchar_t* variable, size_t index)
{
    const std::wstring script = ReadVariable(variable);
    size_t start = 0;
    for (size_t i = 0;; ++i)
    {
        start = script.find_first_not_of(L' ', start);
        if (start == std::wstring::npos)
            return Answer{};
        const size_t end = script.find(L' ', start);
        if (i == index)
            return ParseAnswer(script.substr(start, end - start));
        if (end == std::wstring::npos)
            return Answer{};
        start = end;
    }
}

inline std::wstring Hex(uint32_t value)
{
    wchar_t text[16];
    std::swprintf(text, sizeof(text) / sizeof(text[0]), L"%x", static_cast<unsigned>(value));
    return text;
}

} // namespace KvDouble
