// Reading files the way tests look at logs: whole, as bytes, and as CR LF lines.
#pragma once
#include <windows.h>

#include "KvHandle.h"
#include "KvVersion.h"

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

// How every run's first line in a trace's own log begins (support/TraceFormat.h):
// product and version, then architecture and trace name.
inline constexpr char kRunHeaderStart[] = KV_PRODUCT_NAME " " KV_VERSION_TEXT " ";

inline bool IsRunHeader(const std::string& line)
{
    return line.starts_with(kRunHeaderStart);
}

// A trace log's content without the header line of each run, for tests about the
// lines a run writes; the header has tests of its own.
inline std::string WithoutRunHeaders(const std::string& content)
{
    std::string kept;
    size_t start = 0;
    while (start < content.size())
    {
        size_t end = content.find("\r\n", start);
        end = end == std::string::npos ? content.size() : end + 2;
        const std::string line = content.substr(start, end - start);
        if (!IsRunHeader(line))
            kept += line;
        start = end;
    }
    return kept;
}

// The CR LF lines of a trace log without its run headers; none when it is missing.
inline std::vector<std::string> TraceFileLines(const std::wstring& path)
{
    return Lines(WithoutRunHeaders(ReadWholeFile(path)));
}

} // namespace KvTest
