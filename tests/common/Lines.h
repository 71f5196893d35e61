// Reading files the way tests look at logs: whole, as bytes, and as CR LF lines.
#pragma once
#include <windows.h>

#include "KvHandle.h"

#include <string>
#include <vector>

namespace KvTest
{

// The file's bytes; "<missing>" when it cannot be opened (writers may hold it open).
inline std::string ReadWholeFile(const std::wstring& path)
{
    const KvBase::CFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return "<missing>";
    std::string content;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr) && got > 0)
        content.append(chunk, got);
    return content;
}

// Splits at CR LF; the text after the last CR LF (normally empty) is dropped.
inline std::vector<std::string> Lines(const std::string& content)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(content.substr(start, end - start));
    return lines;
}

// The CR LF lines of a file; none when it is missing.
inline std::vector<std::string> FileLines(const std::wstring& path)
{
    const std::string content = ReadWholeFile(path);
    return content == "<missing>" ? std::vector<std::string>{} : Lines(content);
}

} // namespace KvTest
