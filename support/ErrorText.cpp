/*
 * Helpers that turn error codes into text: they pick the module whose message table holds a code,
 * format a code that has no message, strip insert placeholders from a message, and flatten a
 * NUL-separated value into one line.
 */
#include "ErrorText.h"
#include <cwchar>

namespace KvBase
{

const wchar_t* MessageModuleName(uint32_t code)
{
    if ((code & 0x06000000) == 0x06000000)
        return L"KvError.dll";
    if ((code & 0xFFFFF000) == 0x80005000 || (code & 0xFFFFF000) == 0x00005000)
        return L"ActiveDS.dll";
    if ((code & 0xFFFF0000) == 0xC0020000)
        return L"NtDll.dll";
    if ((code >= 0x80041001 && code <= 0x80041099) || (code >= 0x80042001 && code <= 0x80042003) ||
        (code >= 0x80044001 && code <= 0x80044031))
        return L"wbem\\wmiutils.dll";
    return nullptr;
}

std::wstring CodeFallbackText(uint32_t code)
{
    wchar_t text[32];
    // For 0x80070057 this gives "0x80070057 (2147942487)"; the longest result is 23 characters,
    // which fits the 32-unit buffer.
    swprintf(text, 32, L"0x%08X (%u)", code, code);
    return text;
}

std::wstring CleanMessageText(std::wstring text)
{
    size_t lastReturn = text.rfind(L'\r');
    if (lastReturn != std::wstring::npos)
        text.resize(lastReturn);
    for (size_t percent = text.find(L'%'); percent != std::wstring::npos; percent = text.find(L'%', percent))
    {
        // A space before a placeholder goes with it, so "Failed %1." becomes "Failed.". The scan
        // restarts at start because the erase moves the following text there.
        size_t start = (percent > 0 && text[percent - 1] == L' ') ? percent - 1 : percent;
        size_t end = percent + 1;
        while (end < text.size() && (text[end] == L'%' || (text[end] >= L'0' && text[end] <= L'9')))
            ++end;
        text.erase(start, end - start);
        percent = start;
    }
    return text;
}

std::wstring DumpValue(const std::wstring& value)
{
    std::wstring shown = value;
    while (!shown.empty() && shown.back() == L'\0')
        shown.pop_back();
    for (wchar_t& c : shown)
        if (c == L'\0')
            c = L' ';
    return shown;
}

} // namespace KvBase
