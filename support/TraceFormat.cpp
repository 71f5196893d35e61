/*
 * Turns numbers, memory dumps and header fields into text, and builds log file names, paths and
 * the run header line. FormatNumber uses the anonymous helpers to pick a radix and pad to a
 * unit-size width. BuildDumpText calls FormatNumber once per unit, in hexadecimal.
 * FormatLineHeader writes into the caller's buffer and never past its capacity. Nothing here keeps
 * state between calls.
 */
#include "TraceFormat.h"
#include "KvHandle.h"
#include "KvTrace.h"
#include "KvVersion.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>

namespace KvBase
{
namespace
{

// The system allocates the text buffer; CLocalText owns it from here on, so it is let go on either
// return. The result is empty when no message exists.
std::wstring SystemMessage(int32_t value)
{
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
        static_cast<DWORD>(value), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    CLocalText owner(text);
    return length != 0 && text ? std::wstring(text, length) : std::wstring();
}

// The first flag set wins, in the order hex, decimal, binary: NumberHex|NumberBinary gives 16. No
// radix flag also gives 16.
int Radix(uint32_t flags)
{
    if (flags & NumberHex)
        return 16;
    if (flags & NumberDecimal)
        return 10;
    if (flags & NumberBinary)
        return 2;
    return 16;
}

// The widths fit the largest value of each unit: a byte's 255 is "FF", "11111111" or "255". A
// negative decimal gets one column less.
size_t MinimumWidth(int radix, uint32_t flags, bool negative)
{
    size_t narrow = radix == 16 ? 2 : radix == 2 ? 8 : 3;
    size_t words = radix == 16 ? 4 : radix == 2 ? 16 : 5;
    size_t dwords = radix == 16 ? 8 : radix == 2 ? 32 : 10;
    size_t width = (flags & DumpDwords) ? dwords : (flags & DumpWords) ? words : narrow;
    if (radix == 10 && negative)
        --width;
    return width;
}

std::wstring HexOffset(uint32_t index, uint32_t count)
{
    // The digit count comes from the total unit count, so every offset in one dump has the same
    // width: 300 units give "012C".
    int digits = count <= 0xFF ? 2 : count <= 0xFFFF ? 4 : 8;
    wchar_t text[16];
    swprintf(text, 16, L"%0*X", digits, index);
    return text;
}

// The index counts units, not bytes. memcpy reads each unit whatever the alignment of data.
uint32_t ReadUnit(const BYTE* data, uint32_t index, uint32_t unitSize)
{
    uint32_t value = 0;
    if (unitSize == 4)
        std::memcpy(&value, data + index * 4, 4);
    else if (unitSize == 2)
    {
        uint16_t word = 0;
        std::memcpy(&word, data + index * 2, 2);
        value = word;
    }
    else
        value = data[index];
    return value;
}

} // namespace

std::wstring FormatNumber(int32_t value, uint32_t flags)
{
    if (flags & NumberSystemMessage)
    {
        std::wstring message = SystemMessage(value);
        if (!message.empty())
            return message;
    }
    int radix = Radix(flags);
    // Forty units hold any 32-bit value in binary. Outside radix 10, _itow_s treats a negative
    // value as unsigned, so -1 in hex gives "FFFFFFFF".
    wchar_t digits[40] = {};
    _itow_s(value, digits, 40, radix);
    std::wstring text(digits);
    if (radix == 16)
        for (wchar_t& c : text)
            c = static_cast<wchar_t>(std::towupper(c));
    size_t width = MinimumWidth(radix, flags, value < 0);
    if (text.size() < width)
        text.insert(0, width - text.size(), radix == 10 ? L' ' : L'0');
    return text;
}

std::wstring BuildDumpText(const wchar_t* title, const void* data, uint32_t size, uint32_t flags)
{
    // Bytes that do not make a whole unit are dropped: 7 bytes dumped as dwords give one unit. A
    // row holds 32 bytes in every unit size.
    uint32_t unitSize = (flags & DumpDwords) ? 4 : (flags & DumpWords) ? 2 : 1;
    uint32_t perRow = unitSize == 4 ? 8 : unitSize == 2 ? 16 : 32;
    uint32_t sizeFlag = unitSize == 4 ? DumpDwords : unitSize == 2 ? DumpWords : 0u;
    uint32_t unitFlags = NumberHex | sizeFlag;
    bool grouped = unitSize != 4;
    uint32_t count = size / unitSize;
    auto bytes = static_cast<const BYTE*>(data);

    std::wstring text = title ? title : L"";
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t column = i % perRow;
        if (column == 0)
            text += L"\r\n " + HexOffset(i, count) + L":";
        // Bytes and words get " - " before every eighth unit within a row.
        text += (grouped && column != 0 && column % 8 == 0) ? L" - " : L" ";
        text += FormatNumber(static_cast<int32_t>(ReadUnit(bytes, i, unitSize)), unitFlags);
    }
    // A full last row already ends without a line break, so CR LF is added only after a partial
    // row.
    if (count % perRow != 0)
        text += L"\r\n";
    return text;
}

size_t FormatLineHeader(const LineHeaderFields& f, uint32_t level, char* out, size_t capacity)
{
    size_t used = 0;
    // A piece that would fill or pass the capacity is skipped whole, not cut. Shorter pieces after
    // it may still fit.
    auto append = [&](const char* piece) {
        size_t length = std::strlen(piece);
        if (used + length < capacity)
        {
            std::memcpy(out + used, piece, length);
            used += length;
        }
    };
    char field[48];
    if (f.paramsMask & ParamDate)
    {
        snprintf(field, sizeof field, "%02u.%02u.%04u ", f.time.wDay, f.time.wMonth, f.time.wYear);
        append(field);
    }
    if (f.showTime)
    {
        snprintf(field, sizeof field, "%02u:%02u:%02u", f.time.wHour, f.time.wMinute, f.time.wSecond);
        append(field);
        if (f.showMilliseconds)
        {
            snprintf(field, sizeof field, ".%03u", f.time.wMilliseconds);
            append(field);
        }
    }
    // The name is written whenever lines share a common file, whatever the params mask says.
    if (f.commonFile || (f.paramsMask & ParamName))
    {
        snprintf(field, sizeof field, "[%ls] ", f.name);
        append(field);
    }
    if (f.paramsMask & ParamSession)
    {
        snprintf(field, sizeof field, "[%08lX] ", static_cast<unsigned long>(f.sessionId));
        append(field);
    }
    if (f.paramsMask & ParamProcessThread)
    {
        snprintf(field, sizeof field, "[%lX:%lX] ", static_cast<unsigned long>(f.processId),
                 static_cast<unsigned long>(f.threadId));
        append(field);
    }
    if (level == Warning)
        append("W> ");
    else if (level == Error)
        append("E> ");
    return used;
}

std::wstring LogFileName(const std::wstring& traceName, bool commonFile)
{
    // "Trace" and "Trace." both end up as "Trace.log", and "Trace.txt" is kept as it is.
    // "Trace.conf" becomes "Trace.conf.log".
    std::wstring name = commonFile ? L"KvTrace" : traceName;
    size_t length = name.size();
    size_t dot = name.rfind(L'.');
    if (length > 0 && dot == length - 1)
        name += L"log";
    else if (dot == std::wstring::npos || dot + 4 != length)
        name += L".log";
    return name;
}

std::wstring JoinLogPath(const std::wstring& directory, const std::wstring& fileName)
{
    std::wstring path = directory;
    // An empty directory gives "\" followed by the file name.
    if (path.empty() || path.back() != L'\\')
        path += L'\\';
    return path + fileName;
}

std::string RunHeaderLine(const std::wstring& traceName)
{
    std::string line = KV_PRODUCT_NAME " " KV_VERSION_TEXT;
    line += sizeof(void*) == 8 ? " x64 " : " x86 ";
    for (wchar_t c : traceName)
        line.push_back(c > 0 && c < 0x80 ? static_cast<char>(c) : '?');
    line += "\r\n";
    return line;
}

} // namespace KvBase
