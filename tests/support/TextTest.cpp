// Pure text rules of the support library: number and dump formats, the trace
// line header, log file names, message clean-up and the message-module table.
#include "ErrorText.h"
#include "KvTrace.h"
#include "TraceFormat.h"
#include <gtest/gtest.h>
#include <vector>

using namespace KvBase;

namespace
{

struct NumberCase
{
    int32_t value;
    uint32_t flags;
    const wchar_t* text;
};

// Reading the rows: no radix flag gives unpadded hex; hex pads to two, four or eight digits by
// width flag; positive decimals right-align to 3, 5 or 10 characters; binary gives 8, 16 or 32
// digits; when several radix flags are set, hex wins over decimal and decimal over binary.
TEST(FormatNumber, RadixWidthAndPadding)
{
    const NumberCase cases[] = {
        {0x4A, 0, L"4A"},
        {0xA, NumberHex, L"0A"},
        {0xABC, NumberHex, L"ABC"},
        {0xA, NumberHex | DumpWords, L"000A"},
        {0xA, NumberHex | DumpDwords, L"0000000A"},
        {-1, NumberHex | DumpDwords, L"FFFFFFFF"},
        {7, NumberDecimal, L"  7"},
        {-7, NumberDecimal, L"-7"},
        {7, NumberDecimal | DumpWords, L"    7"},
        {-7, NumberDecimal | DumpWords, L"  -7"},
        {1234567, NumberDecimal | DumpDwords, L"   1234567"},
        {12345, NumberDecimal, L"12345"},
        {5, NumberBinary, L"00000101"},
        {5, NumberBinary | DumpWords, L"0000000000000101"},
        {5, NumberBinary | DumpDwords, L"00000000000000000000000000000101"},
        {10, NumberHex | NumberDecimal, L"0A"},     // hexadecimal wins
        {10, NumberDecimal | NumberBinary, L" 10"}, // decimal wins over binary
    };
    // Streaming the value and flags names the failing row, since one test covers the whole table.
    for (const NumberCase& c : cases)
        EXPECT_EQ(c.text, FormatNumber(c.value, c.flags)) << c.value << " flags " << c.flags;
}

TEST(FormatNumber, SystemMessageFlagGivesTheSystemTextOrFallsBackToHex)
{
    // The expected text comes from the system itself, so the comparison holds under any display
    // language.
    wchar_t* expected = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
        ERROR_ACCESS_DENIED, 0, reinterpret_cast<wchar_t*>(&expected), 0, nullptr);
    // A zero length means the system has no text, so the test stops before reading the null
    // buffer.
    ASSERT_NE(0u, length);
    // The whole returned text, including any trailing line break, must match: FormatNumber gives
    // the system text unchanged.
    EXPECT_EQ(std::wstring(expected, length), FormatNumber(ERROR_ACCESS_DENIED, NumberSystemMessage));
    LocalFree(expected);
    // A code the system has no text for falls back to hex, eight digits wide because of
    // DumpDwords.
    EXPECT_EQ(L"4A5B6C7D", FormatNumber(0x4A5B6C7D, NumberSystemMessage | DumpDwords));
}

// Fills count bytes counting up from first, wrapping through the BYTE cast; Bytes(10, 0x41) gives
// 0x41 to 0x4A.
std::vector<BYTE> Bytes(size_t count, BYTE first = 0)
{
    std::vector<BYTE> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<BYTE>(first + i);
    return bytes;
}

TEST(DumpText, BytesInGroupsOfEightWithPartialRowClosed)
{
    std::vector<BYTE> data = Bytes(10, 0x41);
    // Ten bytes give one group of eight, " - ", then the remaining two, and the partial row is
    // closed with a line break.
    EXPECT_EQ(L"Buf\r\n 00: 41 42 43 44 45 46 47 48 - 49 4A\r\n", BuildDumpText(L"Buf", data.data(), 10, 0));
}

// A byte row holds 32 bytes in four groups of eight; exactly 32 bytes end without a line break,
// and a 33rd opens a row at offset 20 (hex for 32) that is closed.
TEST(DumpText, RowBreaksAndOffsets)
{
    std::vector<BYTE> data = Bytes(33);
    std::wstring full = L"T\r\n 00: 00 01 02 03 04 05 06 07 - 08 09 0A 0B 0C 0D 0E 0F - "
                        L"10 11 12 13 14 15 16 17 - 18 19 1A 1B 1C 1D 1E 1F";
    EXPECT_EQ(full, BuildDumpText(L"T", data.data(), 32, 0));
    EXPECT_EQ(full + L"\r\n 20: 20\r\n", BuildDumpText(L"T", data.data(), 33, 0));
}

TEST(DumpText, WordsAndDwords)
{
    std::vector<BYTE> data = Bytes(36);
    // 18 words: one full row of 16 (grouped by eight) and a partial row.
    std::wstring words = BuildDumpText(L"W", data.data(), 36, DumpWords);
    // Units are read little-endian: bytes 00 01 show as 0100; 16 words fill a row, so the second
    // row's offset is hex 10.
    EXPECT_EQ(L"W\r\n 00: 0100 0302 0504 0706 0908 0B0A 0D0C 0F0E - 1110 1312 1514 1716 1918 1B1A 1D1C 1F1E"
              L"\r\n 10: 2120 2322\r\n",
              words);
    // 9 dwords: rows of eight without group separators; dwords beat words.
    std::wstring dwords = BuildDumpText(L"D", data.data(), 36, DumpDwords | DumpWords);
    EXPECT_EQ(L"D\r\n 00: 03020100 07060504 0B0A0908 0F0E0D0C 13121110 17161514 1B1A1918 1F1E1D1C"
              L"\r\n 08: 23222120\r\n",
              dwords);
    // A trailing part of a unit is not shown.
    EXPECT_EQ(L"D\r\n 00: 03020100\r\n", BuildDumpText(L"D", data.data(), 7, DumpDwords));
}

TEST(DumpText, OffsetWidthFollowsTheUnitCount)
{
    // All zero bytes, large enough for the 140000-byte case below.
    std::vector<BYTE> data(70000 * 2);
    // 1024 bytes as dwords: 256 units, four-digit offsets.
    std::wstring text = BuildDumpText(L"", data.data(), 1024, DumpDwords);
    EXPECT_EQ(0u, text.find(L"\r\n 0000: "));
    // 256 dword units in rows of eight: the last row starts at unit 248, shown as 00F8.
    EXPECT_NE(std::wstring::npos, text.find(L"\r\n 00F8: "));
    // Counting bytes would place a row at 0100 here; counting units never reaches it.
    EXPECT_EQ(std::wstring::npos, text.find(L"\r\n 0100: ")); // the offset is a unit index
    // 255 bytes: two digits; 70000 words: eight digits.
    EXPECT_NE(std::wstring::npos, BuildDumpText(L"", data.data(), 255, 0).find(L"\r\n E0: "));
    // 70000 words in rows of 16: the last row starts at unit 69984, hex 11160, written with eight
    // digits.
    EXPECT_NE(std::wstring::npos,
              BuildDumpText(L"", data.data(), 140000, DumpWords).find(L"\r\n 00011160: "));
}

// Fixed field values that every expected header in the cases below is spelled from.
LineHeaderFields SampleFields()
{
    LineHeaderFields f;
    f.time.wYear = 2024;
    f.time.wMonth = 3;
    f.time.wDay = 5;
    f.time.wHour = 14;
    f.time.wMinute = 7;
    f.time.wSecond = 9;
    f.time.wMilliseconds = 123;
    f.name = L"KvTrayNotify";
    f.sessionId = 1;
    f.processId = 0x1A2C;
    f.threadId = 0x3F0;
    return f;
}

struct HeaderCase
{
    uint32_t params;
    bool commonFile;
    uint32_t level;
    const char* header;
};

TEST(LineHeader, FieldsInOrderAndLevelTags)
{
    // The rows show the fixed order date, time, name, session, process:thread, level tag;
    // milliseconds appear only with time, a common file adds the name without ParamName, and
    // Break, Plain and Warning|Error get no tag.
    const HeaderCase cases[] = {
        {0, false, Info, ""},
        {ParamTime, false, Info, "14:07:09"},
        {ParamTime | ParamMilliseconds, false, Info, "14:07:09.123"},
        {ParamMilliseconds, false, Info, ""},
        {ParamDate, false, Info, "05.03.2024 "},
        {ParamName, false, Info, "[KvTrayNotify] "},
        {0, true, Info, "[KvTrayNotify] "},
        {ParamSession, false, Info, "[00000001] "},
        {ParamProcessThread, false, Info, "[1A2C:3F0] "},
        {0, false, Warning, "W> "},
        {0, false, Error, "E> "},
        {0, false, Break, ""},
        {0, false, Plain, ""},
        {0, false, Warning | Error, ""},
        {0x3C01 | ParamSession | ParamName, false, Warning,
         "05.03.2024 14:07:09.123[KvTrayNotify] [00000001] [1A2C:3F0] W> "},
    };
    for (const HeaderCase& c : cases)
    {
        LineHeaderFields f = SampleFields();
        // The show flags are derived from the same mask, so each row sets them consistently with
        // paramsMask.
        f.paramsMask = c.params;
        f.showTime = (c.params & ParamTime) != 0;
        f.showMilliseconds = (c.params & ParamMilliseconds) != 0;
        f.commonFile = c.commonFile;
        char out[kLineReserve] = {};
        // The returned count, not a terminator, bounds the text compared.
        size_t used = FormatLineHeader(f, c.level, out, sizeof out);
        EXPECT_EQ(c.header, std::string(out, used)) << std::hex << c.params << " level " << c.level;
    }
}

TEST(LineHeader, OverlongNameIsCutToItsField)
{
    LineHeaderFields f = SampleFields();
    std::wstring name(100, L'n');
    f.name = name.c_str();
    f.paramsMask = ParamName | ParamProcessThread;
    char out[kLineReserve] = {};
    size_t used = FormatLineHeader(f, Info, out, sizeof out);
    // The 100-character name keeps its bracket and 46 characters and loses its closing bracket and
    // space; the ids still follow.
    EXPECT_EQ("[" + std::string(46, 'n') + "[1A2C:3F0] ", std::string(out, used));
}

TEST(LogFileName, ExtensionRule)
{
    // The rows show .txt and .log kept, any other ending given .log, and a trailing dot completed
    // to .log.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"KvTrayNotify", L"KvTrayNotify.log"},
        {L"app.txt", L"app.txt"},
        {L"app.text", L"app.text.log"},
        {L"app.", L"app.log"},
        {L"a.b.c", L"a.b.c.log"},
        {L".log", L".log"},
        {L"", L".log"},
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ(file, LogFileName(name, false)) << name;
    // With the common flag set, the module name is ignored.
    EXPECT_EQ(L"KvTrace.log", LogFileName(L"KvTrayNotify", true));
}

TEST(LogFileName, DirectoryJoin)
{
    EXPECT_EQ(L"C:\\Temp\\KvTrayNotify.log", JoinLogPath(L"C:\\Temp", L"KvTrayNotify.log"));
    EXPECT_EQ(L"D:\\Logs\\KvTrace.log", JoinLogPath(L"D:\\Logs\\", L"KvTrace.log"));
    // A backslash is added only when the directory lacks one, so an empty directory gives a
    // leading backslash.
    EXPECT_EQ(L"\\x.log", JoinLogPath(L"", L"x.log"));
}

TEST(MessageText, FinalLineBreakAndPlaceholdersRemoved)
{
    // The rows show that only the final line break goes, and that a % is removed together with the
    // space before it and any digits or second % after it: "Keeps %s" keeps the s, and "50%."
    // loses only the %.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"Access is denied.\r\n", L"Access is denied."},
        {L"Two\r\nlines.\r\n", L"Two\r\nlines."},
        {L"No break", L"No break"},
        {L"The file %1 was not found.\r\n", L"The file was not found."},
        {L"Cannot open %1 at %2 now.", L"Cannot open at now."},
        {L"%1 starts the text", L" starts the text"},
        {L"Ends with %12", L"Ends with"},
        {L"Percent %% sign and %1%2 glued", L"Percent sign and glued"},
        {L"Rate 50%.", L"Rate 50."},
        {L"%", L""},
        {L"Keeps %s letters", L"Keepss letters"},
    };
    for (const auto& [raw, clean] : cases)
        EXPECT_EQ(clean, CleanMessageText(raw)) << raw;
}

TEST(MessageText, FallbackShowsTheCodeTwice)
{
    // Eight hex digits after 0x, then the same code as unsigned decimal.
    EXPECT_EQ(L"0x80070005 (2147942405)", CodeFallbackText(0x80070005));
    EXPECT_EQ(L"0x00000000 (0)", CodeFallbackText(0));
}

TEST(MessageModule, TableRowsInOrder)
{
    // Rows are tried in order and the first match wins; the cases sit just inside and just outside
    // each range bound.
    const std::pair<uint32_t, const wchar_t*> cases[] = {
        {0x06000000, L"KvError.dll"},
        {0xC6000001, L"KvError.dll"},
        {0x86005000, L"KvError.dll"}, // the product row is tested first
        {0x04000000, nullptr},
        {0x80005000, L"ActiveDS.dll"},
        {0x80005FFF, L"ActiveDS.dll"},
        {0x00005123, L"ActiveDS.dll"},
        {0x80006000, nullptr},
        {0xC0020001, L"NtDll.dll"},
        {0xC0030001, nullptr},
        {0x80041000, nullptr},
        {0x80041001, L"wbem\\wmiutils.dll"},
        {0x80041099, L"wbem\\wmiutils.dll"},
        {0x8004109A, nullptr},
        {0x80042001, L"wbem\\wmiutils.dll"},
        {0x80042003, L"wbem\\wmiutils.dll"},
        {0x80042004, nullptr},
        {0x80044001, L"wbem\\wmiutils.dll"},
        {0x80044031, L"wbem\\wmiutils.dll"},
        {0x80044032, nullptr},
        {5, nullptr},
    };
    for (const auto& [code, module] : cases)
    {
        const wchar_t* chosen = MessageModuleName(code);
        // Null means the system's own messages; mapping both sides to a placeholder lets that case
        // compare as strings.
        EXPECT_EQ(std::wstring(module ? module : L"<system>"), std::wstring(chosen ? chosen : L"<system>"))
            << std::hex << code;
    }
}

TEST(ErrorDump, DebugInfoSeparatorsShownAsSpaces)
{
    // The length 18 keeps the embedded nulls; each inner one becomes a space and the final one is
    // dropped.
    EXPECT_EQ(L"File a.cpp Line 7", DumpValue(std::wstring(L"File\0a.cpp\0Line\0"
                                                           L"7\0",
                                                           18)));
    EXPECT_EQ(L"plain", DumpValue(L"plain"));
}

} // namespace
