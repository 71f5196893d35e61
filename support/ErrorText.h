// Pure text rules of the error object and the message lookup.
#pragma once
#include <cstdint>
#include <string>

namespace KvBase
{

// The message-table module for a code, or null for the system table.
const wchar_t* MessageModuleName(uint32_t code);

// "0x%08X (%u)".
std::wstring CodeFallbackText(uint32_t code);

// Drops the final line break and every insert placeholder ("%1", " %2", "%%").
std::wstring CleanMessageText(std::wstring text);

// A property value as one dump line: the debug-info list keeps its NUL
// separators in the property, but the dump must stay one readable C string.
std::wstring DumpValue(const std::wstring& value);

} // namespace KvBase
