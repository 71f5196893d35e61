// Trace facility: enabling rules, configuration precedence, line layout,
// message formatting, scopes and prefixes, written to real log files.
#include "FileWriteRecorder.h"
#include "Platform.h"
#include "TraceFixture.h"
#include "TraceFormat.h"
#include <climits>
#include <regex>
#include <sstream>
#include <thread>

using namespace KvTest;
using KvBase::CKvTrace;

namespace
{

// Without Configure, no Trace key exists, so Reload is expected to report false. Wide, narrow,
// dump and scope output must all stay silent: no log file appears and no debugger output is
// produced.
TEST_F(TraceTest, NothingIsWrittenWithoutTheTraceKey)
{
    // Points the Temp environment variable at the fixture directory while the checks below run.
    CEnvironmentScope temp(L"Temp", m_dir.Path().c_str());
    CKvTrace trace(kTestTrace);
    EXPECT_FALSE(trace.Reload());
    EXPECT_FALSE(trace.IsEnabled());
    trace.TraceW(KvBase::Warning, L"never %d", 1);
    trace.Trace(KvBase::Warning, "never %d", 1);
    BYTE data[4] = {1, 2, 3, 4};
    trace.TraceDump(KvBase::Warning, L"never", data, 4, 0);

    // A disabled scope must leave the shared TraceDepth counter untouched, so the depth is sampled
    // before the scope, again inside it, and again after it ends.
    int32_t depth = KvBase::TraceDepth.load();
    {
        CFuncTraceContext scope(L"Silent");
        EXPECT_EQ(depth, KvBase::TraceDepth.load());
        scope.Trace(KvBase::Info, L"inside");
    }
    EXPECT_EQ(depth, KvBase::TraceDepth.load());
    EXPECT_FALSE(FileExists(LogPath()));
    EXPECT_TRUE(TakeDebugOutput().empty());
}

// One row of the enabling table gives the registry EnableMask and ParamsMask, the level passed to
// TraceW, and the exact file content expected. "<missing>" is the expected Log() result for the
// row where no file is created.
struct EnablingCase
{
    uint32_t enableMask;
    uint32_t paramsMask;
    uint32_t level;
    const char* content;
};

// Each row runs against a freshly deleted log. Warning and Error lines gain their W> and E>
// markers, while Info, Plain, Break and 0x40 lines are written bare. Level 6 passes the Info mask
// while Plain does not, so the level is matched against the mask's bits, not compared for
// equality.
TEST_F(TraceTest, LevelAndSinkMasksDecideWhatIsWritten)
{
    const EnablingCase cases[] = {
        {0xFFFFFFFF, 0x3C00, KvBase::Info, "<missing>"}, // header bits alone select no sink
        {0, KvBase::ParamToFile, KvBase::Info, ""},
        {KvBase::Info, KvBase::ParamToFile, KvBase::Info, "msg 7\r\n"},
        {KvBase::Info, KvBase::ParamToFile, KvBase::Warning, ""},
        {KvBase::Info, KvBase::ParamToFile, 6, "msg 7\r\n"},
        {KvBase::Info, KvBase::ParamToFile, KvBase::Plain, ""},
        {KvBase::Plain, KvBase::ParamToFile, KvBase::Plain, "msg 7\r\n"},
        {KvBase::Warning, KvBase::ParamToFile, KvBase::Warning, "W> msg 7\r\n"},
        {KvBase::Error, KvBase::ParamToFile, KvBase::Error, "E> msg 7\r\n"},
        {KvBase::Break, KvBase::ParamToFile, KvBase::Break, "msg 7\r\n"},
        {0x40, KvBase::ParamToFile, 0x40, "msg 7\r\n"},
    };
    for (const EnablingCase& c : cases)
    {
        // Deleting the file first means an empty expected string proves nothing was appended in
        // this row, not that an older file was read.
        DeleteFileW(LogPath().c_str());
        Configure(c.enableMask, c.paramsMask);
        CKvTrace trace(kTestTrace);
        // IsEnabled ignores the level. It needs a nonzero EnableMask and at least one bit in the
        // low byte of ParamsMask, which is why the 0x3C00 row is disabled even with every level
        // bit set.
        EXPECT_EQ(c.enableMask != 0 && (c.paramsMask & 0xFF) != 0, trace.IsEnabled());
        trace.TraceW(c.level, L"msg %d", 7);
        EXPECT_EQ(c.content, Log()) << std::hex << c.enableMask << " " << c.paramsMask << " level "
                                    << c.level;
    }
}

// The four calls with an empty or null format write nothing, so the single CRLF expected in the
// log comes from the last call, whose argument expands to no text.
TEST_F(TraceTest, EmptyFormatWritesNothing)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    CKvTrace trace(kTestTrace);
    trace.TraceW(KvBase::Info, L"");
    trace.TraceW(KvBase::Info, nullptr);
    trace.Trace(KvBase::Info, "");
    trace.Trace(KvBase::Info, nullptr);
    trace.TraceW(KvBase::Info, L"%s", L"");
    EXPECT_EQ("\r\n", Log()); // a format that yields no text still makes a line
}

// One registry DWORD planted before the trace is built: module selects the subkey under the Trace
// key, and name and value are written there.
struct ValueSetting
{
    const wchar_t* module; // null: the Trace key itself
    const wchar_t* name;
    uint32_t value;
};

// A precedence scenario: the values written on top of the fixture's baseline, plus the IsEnabled,
// ShowTime and IsContext results expected from them.
struct PrecedenceCase
{
    const char* what;
    std::vector<ValueSetting> values;
    bool enabled;
    bool showTime;
    // The argument handed to IsContext, which must return true for it; rows whose module
    // ContextMask is 5 and stays in force pass 5, all other rows pass every bit.
    uint32_t context;
};

// The rows spell out the order. A value in the module's own subkey replaces the same value on the
// Trace key, and a Force value on the Trace key beats both. Another module's subkey changes
// nothing. A nonzero DisableContextFlag makes IsContext accept all bits despite the module's
// ContextMask, while a zero flag leaves that mask in effect.
TEST_F(TraceTest, ModuleValuesOverrideAndForceValuesWin)
{
    const std::vector<PrecedenceCase> cases = {
        {"defaults only", {}, true, false, 0xFFFFFFFF},
        {"module sink mask replaces", {{kTestTrace, L"ParamsMask", 0}}, false, false, 0xFFFFFFFF},
        {"force beats module",
         {{kTestTrace, L"ParamsMask", 0}, {nullptr, L"ForceParamsMask", KvBase::ParamToFile}},
         true,
         false,
         0xFFFFFFFF},
        {"module enables with time",
         {{nullptr, L"EnableMask", 0}, {kTestTrace, L"EnableMask", 2}, {kTestTrace, L"ParamsMask", 0x1001}},
         true,
         true,
         0xFFFFFFFF},
        {"force disables",
         {{kTestTrace, L"EnableMask", 2}, {nullptr, L"ForceEnableMask", 0}},
         false,
         false,
         0xFFFFFFFF},
        {"module context", {{kTestTrace, L"ContextMask", 5}}, true, false, 5},
        {"context disabled",
         {{kTestTrace, L"ContextMask", 5}, {nullptr, L"DisableContextFlag", 1}},
         true,
         false,
         0xFFFFFFFF},
        {"context flag zero",
         {{kTestTrace, L"ContextMask", 5}, {nullptr, L"DisableContextFlag", 0}},
         true,
         false,
         5},
        {"another module's values", {{L"KvOtherTrace", L"ParamsMask", 0}}, true, false, 0xFFFFFFFF},
        {"force time", {{nullptr, L"ForceParamsMask", 0x1001}}, true, true, 0xFFFFFFFF},
    };
    for (const PrecedenceCase& c : cases)
    {
        // The whole key is removed for each row so values planted earlier cannot carry over;
        // Configure then restores the Info level and file sink as the common baseline.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, m_traceKey.c_str());
        Configure(KvBase::Info, KvBase::ParamToFile);
        for (const ValueSetting& v : c.values)
            SetDword(SubPath(m_traceKey, v.module), v.name, v.value);
        // No Reload is called, so the planted values must be read when the trace is constructed.
        CKvTrace trace(kTestTrace);
        EXPECT_EQ(c.enabled, trace.IsEnabled()) << c.what;
        EXPECT_EQ(c.showTime, trace.ShowTime()) << c.what;
        EXPECT_TRUE(trace.IsContext(c.context)) << c.what;
    }
}

// A REG_QWORD value is eight bytes, so the module's zero EnableMask is treated as absent rather
// than read. The Trace key's Info mask stays in force and the trace remains enabled.
TEST_F(TraceTest, NumberThatDoesNotFitFourBytesCountsAsAbsent)
{
    Configure(KvBase::Info, KvBase::ParamToFile);
    uint64_t wide = 0;
    SetRaw(SubPath(m_traceKey, kTestTrace), L"EnableMask", REG_QWORD, &wide, sizeof wide);
    CKvTrace trace(kTestTrace);
    EXPECT_TRUE(trace.IsEnabled());
    EXPECT_TRUE(trace.IsLevelEnabled(KvBase::Info));
}

// With every header field on, a Warning line reads: date, time with milliseconds, the bracketed
// module name, the session in eight hex digits, process:thread in hex, W>, then the text. For
// example, session 1, process 0x1A4 and thread 0x2B0 give "[00000001] [1A4:2B0] ".
TEST_F(TraceTest, HeaderFieldsOfARealLine)
{
    Configure(0xFFFFFFFF, 0x3C01 | KvBase::ParamSession | KvBase::ParamName);
    CKvTrace trace(kTestTrace);
    trace.TraceW(KvBase::Warning, L"text %s", L"x");

    DWORD session = 0xFFFFFFFF;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    char ids[64];
    snprintf(ids, sizeof ids, "\\[%08lX\\] \\[%lX:%lX\\] ", static_cast<unsigned long>(session),
             static_cast<unsigned long>(GetCurrentProcessId()),
             static_cast<unsigned long>(GetCurrentThreadId()));
    std::regex line(std::string("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\[KvTestTrace\\] ") +
                    ids + "W> text x\r\n");
    std::string content = Log();
    EXPECT_TRUE(std::regex_match(content, line)) << content;

    // The regex only checks digit shapes, so the date is compared separately with local time, in
    // day.month.year order; day 5 of month 11 gives "05.11." followed by the four-digit year and a
    // space.
    SYSTEMTIME now;
    GetLocalTime(&now);
    char date[16];
    snprintf(date, sizeof date, "%02u.%02u.%04u ", now.wDay, now.wMonth, now.wYear);
    EXPECT_EQ(0u, content.find(date));
}

// With only the time flag set, the header is hh:mm:ss with no separator, so the message text
// follows the seconds directly.
TEST_F(TraceTest, TimeAloneRunsIntoTheMessage)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile | KvBase::ParamTime);
    CKvTrace trace(kTestTrace);
    trace.TraceW(KvBase::Info, L"text");
    std::string content = Log();
    EXPECT_TRUE(std::regex_match(content, std::regex("\\d\\d:\\d\\d:\\d\\dtext\r\n"))) << content;
}

// Lengths sit on each side of 256 and 512 and run up to 70000. Every line, from both entry points,
// must come out whole, with wide text written one byte per character.
TEST_F(TraceTest, LongMessagesAreWrittenWhole)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    CKvTrace trace(kTestTrace);
    std::string expected;
    for (size_t length : {254u, 255u, 256u, 257u, 511u, 512u, 1000u, 70000u})
    {
        std::wstring wide(length, L'w');
        std::string narrow(length, 'n');
        trace.TraceW(KvBase::Info, L"%s", wide.c_str());
        trace.Trace(KvBase::Info, "%s", narrow.c_str());
        expected += std::string(length, 'w') + "\r\n" + narrow + "\r\n";
    }
    // EXPECT_TRUE on == keeps a failure from printing strings up to 70000 characters long.
    EXPECT_TRUE(Log() == expected);
}

// The expected bytes come from converting the same text to code page 1251 with
// WideCharToMultiByte, so characters outside that code page must appear exactly as that conversion
// renders them.
TEST_F(TraceTest, WideTextIsWrittenInCodePage1251)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    CKvTrace trace(kTestTrace);
    const wchar_t* text = L"Сomputer Привет € 中 ẞ";
    trace.TraceW(KvBase::Info, L"%s", text);
    char bytes[64] = {};
    // Passing -1 makes the returned length include the terminator, so a length above 1 means at
    // least one character was converted.
    int length = WideCharToMultiByte(1251, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
    ASSERT_GT(length, 1);
    EXPECT_EQ(std::string(bytes) + "\r\n", Log());
    EXPECT_EQ('\xD1', Log()[0]); // Cyrillic capital Es, not a Latin C
}

TEST_F(TraceTest, NarrowEntryFormatsWithTheRussianLocale)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    CKvTrace trace(kTestTrace);
    trace.Trace(KvBase::Info, "%s %d %.1f", "abc", 5, 1.5);
    trace.TraceW(KvBase::Info, L"%.2f %S", 2.25, "narrow");
    EXPECT_EQ("abc 5 1,5\r\n2,25 narrow\r\n", Log());
}

// A prefix writer puts its prefix and a space before the dump title. A null buffer or a zero
// length writes nothing at all, not even the title. The plain trace's Warning dump carries W>
// instead of a prefix.
TEST_F(TraceTest, DumpThroughAPrefixWriter)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    CKvTrace trace(kTestTrace);
    KvBase::CTracePrefix writer(&trace, L"P", false);
    BYTE data[10];
    for (int i = 0; i < 10; ++i)
        data[i] = static_cast<BYTE>(0x41 + i);
    // Bytes 0x41 to 0x4A are listed from offset 00 as eight hex bytes, a " - " divider and the
    // remaining two, followed by an empty line.
    writer.TraceDump(KvBase::Info, L"Buf", data, sizeof data, 0);
    writer.TraceDump(KvBase::Info, L"Null", nullptr, 10, 0);
    writer.TraceDump(KvBase::Info, L"Empty", data, 0, 0);
    trace.TraceDump(KvBase::Warning, L"W", data, 2, 0);
    EXPECT_EQ("P Buf\r\n 00: 41 42 43 44 45 46 47 48 - 49 4A\r\n\r\nW> W\r\n 00: 41 42\r\n\r\n", Log());
}

TEST_F(TraceTest, PrefixJoinsTheFormat)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    CKvTrace trace(kTestTrace);
    // With the flag set, the prefix acts as a format that consumes the first argument. "[%d]"
    // takes 42 and becomes "[42]", then "x%s" takes "y".
    KvBase::CTracePrefix writer(&trace, L"[%d]", true);
    EXPECT_STREQ(L"[%d]", writer.GetPrefix());
    EXPECT_TRUE(writer.GetFlag());
    EXPECT_TRUE(writer.IsFlagSet());
    writer.Trace(KvBase::Info, L"x%s", 42, L"y");
    // The expected lines show that after SetIndent(3, '*') the line starts with three asterisks
    // and a space, with no "[..]" prefix. After SetIndent(-2, '*') the line is bare.
    writer.SetIndent(3, L'*');
    writer.Trace(KvBase::Info, L"z");
    writer.SetIndent(-2, L'*');
    writer.Trace(KvBase::Info, L"n");
    // A plain prefix "Q" lands after the W> marker; SetPrefix(nullptr) leaves later lines with no
    // prefix.
    writer.SetPrefix(L"Q");
    writer.Trace(KvBase::Warning, L"q");
    writer.SetPrefix(nullptr);
    writer.Trace(KvBase::Info, L"e");
    EXPECT_EQ("[42] xy\r\n*** z\r\nn\r\nW> Q q\r\ne\r\n", Log());
}

// A prefix is only stored if its trace is enabled when the writer is built, so a disabled trace
// gives an empty prefix. A null trace pointer gives a disabled writer whose Trace call must not
// fail.
TEST_F(TraceTest, PrefixIsKeptOnlyWhenTheTraceIsEnabled)
{
    CKvTrace silent(kTestTrace);
    KvBase::CTracePrefix quiet(&silent, L"abc", false);
    EXPECT_STREQ(L"", quiet.GetPrefix());
    EXPECT_FALSE(quiet.IsEnabled());
    KvBase::CTracePrefix detached(nullptr, L"abc", false);
    EXPECT_FALSE(detached.IsEnabled());
    detached.Trace(KvBase::Info, L"nothing");

    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    CKvTrace trace(kTestTrace);
    KvBase::CTracePrefix writer(&trace, L"abc", false);
    EXPECT_STREQ(L"abc", writer.GetPrefix());
}

// Each scope is its own function, as in the program.
void InnerFunction()
{
    // Each CFuncTraceContext writes its name and "{" when created and "}" when it ends, indented
    // by the depth reached at that point.
    CFuncTraceContext trace(L"Inner");
    trace.Trace(KvBase::Info, L"deep %d", 2);
}

void OuterFunction()
{
    CFuncTraceContext trace(L"Outer");
    trace.Trace(KvBase::Info, L"before");
    InnerFunction();
    trace.Trace(KvBase::Warning, L"after");
}

// Process traces are reloaded after configuring, because scope output goes to KvTrayNotify.log,
// not the test trace's file. Outer's body is indented two spaces and Inner's three, and W> is
// written before the indentation.
TEST_F(TraceTest, NestedScopesIndentTheirLines)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    ReloadProcessTraces();
    int32_t depth = KvBase::TraceDepth.load();
    // The expected indentation assumes no scope is open when the test starts.
    ASSERT_EQ(0, depth);
    OuterFunction();
    EXPECT_EQ(depth, KvBase::TraceDepth.load());
    EXPECT_EQ(std::vector<std::string>(
                  {"Outer", "{", "  before", "  Inner", "  {", "   deep 2", "  }", "W>   after", "}"}),
              Lines(Log(L"KvTrayNotify.log")));
}

// The installer-library form: one line per call, never indented.
void StreamingFunction(int count)
{
    // The stream text is collected and written as one line when the scope ends, closed with "}".
    // The early return for count 2 still produces its line.
    TraceStreamScope scope;
    scope.Stream() << L"GetInteractiveUsersCount { " << L"count " << count << L" ";
    if (count > 1)
        return;
    scope.Stream() << L"single ";
}

// The installer-library line reads exactly as a wide string stream would write it.
TEST(TraceLineTextTest, WritesWhatAWideStreamWrites)
{
    TraceLineText line;
    std::wostringstream stream;
    // The generic lambda passes each value with its own type, so each overload is exercised.
    auto both = [&](auto value) {
        line << value;
        stream << value;
    };
    both(L"RestartOs");
    both(L" { ");
    both(0);
    both(static_cast<DWORD>(1314));
    both(L" ");
    both(-7);
    both(INT_MIN);
    both(INT_MAX);
    both(UINT_MAX);
    both(static_cast<unsigned long>(ULONG_MAX));
    both(LLONG_MIN);
    both(ULLONG_MAX);
    both(static_cast<int>(4)); // a session state as the installer library writes it
    both(L"(Id:");
    both(L"");
    EXPECT_EQ(stream.str(), line.Text());
}

// Stream lines go to KvInstallLib.log and carry no indentation, even inside an open
// CFuncTraceContext.
TEST_F(TraceTest, StreamScopeWritesOneUnindentedLine)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    ReloadProcessTraces();
    {
        CFuncTraceContext outer(L"Caller");
        StreamingFunction(2);
        StreamingFunction(1);
    }
    EXPECT_EQ(std::vector<std::string>(
                  {"GetInteractiveUsersCount { count 2 }", "GetInteractiveUsersCount { count 1 single }"}),
              Lines(Log(L"KvInstallLib.log")));
}

// TraceDepth is shared across threads, so a scope opened on a worker while Main is open is
// indented one level.
TEST_F(TraceTest, ScopesOfSeveralThreadsShareOneDepth)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile);
    ReloadProcessTraces();
    {
        CFuncTraceContext outer(L"Main");
        std::thread([] { CFuncTraceContext worker(L"Worker"); }).join();
    }
    EXPECT_EQ(std::vector<std::string>({"Main", "{", "  Worker", "  {", "  }", "}"}),
              Lines(Log(L"KvTrayNotify.log")));
}

using TraceOperation = void (*)(CKvTrace&);

// Each operation runs with a known last error that must be unchanged afterwards, including for a
// disabled level, a scope, a stream scope, and constructing a trace that creates its file.
TEST_F(TraceTest, LastErrorCodeSurvivesEveryOperation)
{
    // The first load creates the directories; every line then reopens an
    // existing file, which sets ERROR_ALREADY_EXISTS underneath.
    SetString(m_traceKey, L"TracePath", m_dir.File(L"new\\dir"));
    SetDword(m_traceKey, L"EnableMask", 0xFFFFFFFF);
    // Session and debugger output are on too, so those paths must also keep the last error.
    SetDword(m_traceKey, L"ParamsMask", 0x3C01 | KvBase::ParamSession | KvBase::ParamToDebugger);
    const std::pair<const char*, TraceOperation> operations[] = {
        {"wide", [](CKvTrace& t) { t.TraceW(KvBase::Info, L"%s", L"w"); }},
        {"narrow", [](CKvTrace& t) { t.Trace(KvBase::Info, "%s", "n"); }},
        {"long", [](CKvTrace& t) { t.TraceW(KvBase::Info, L"%s", std::wstring(3000, L'x').c_str()); }},
        {"dump", [](CKvTrace& t) { t.TraceDump(KvBase::Info, L"d", "abcd", 4, 0); }},
        {"reload", [](CKvTrace& t) { t.Reload(); }},
        {"disabled level", [](CKvTrace& t) { t.TraceW(0, L"%s", L"w"); }},
        {"scope", [](CKvTrace&) { CFuncTraceContext scope(L"S"); }},
        {"stream", [](CKvTrace&) { TraceStreamScope scope; }},
    };
    ReloadProcessTraces();
    for (const auto& [what, operation] : operations)
    {
        CKvTrace trace(kTestTrace);
        SetLastError(0x1234ABCD);
        operation(trace);
        EXPECT_EQ(0x1234ABCDu, GetLastError()) << what;
    }
    // The scope's lines land in KvTrayNotify.log under the configured path. Finding "] S" and "]
    // }" shows the scope really wrote its lines after the bracketed header.
    std::string scopeLog = ReadWholeFile(m_dir.File(L"new\\dir\\KvTrayNotify.log"));
    EXPECT_NE(std::string::npos, scopeLog.find("] S\r\n")) << scopeLog;
    EXPECT_NE(std::string::npos, scopeLog.find("] }\r\n")) << scopeLog;
    SetLastError(77);
    // Construction alone creates KvFreshTrace.log in the new directory, and that creation must not
    // change the last error either.
    CKvTrace constructed(L"KvFreshTrace");
    EXPECT_EQ(77u, GetLastError());
    EXPECT_TRUE(FileExists(m_dir.File(L"new\\dir\\KvFreshTrace.log")));
}

// CFileWriteRecorder records the opens and writes of the log file. Each line, including the
// 300-character one, must come from its own open and a single write holding header, text and CRLF.
TEST_F(TraceTest, EachLineIsOneWriteThroughItsOwnAppendOnlyOpen)
{
    Configure(0xFFFFFFFF, KvBase::ParamToFile | KvBase::ParamProcessThread);
    CKvTrace trace(kTestTrace);
    std::vector<std::string> writes;
    std::vector<CFileWriteRecorder::Open> opens;
    {
        // Results are copied out inside the block, before the recorder goes away.
        CFileWriteRecorder recorder(GetModuleHandleW(nullptr), L"\\KvTestTrace.log");
        ASSERT_TRUE(recorder.Active());
        trace.TraceW(KvBase::Info, L"%s", std::wstring(300, L'a').c_str());
        trace.TraceW(KvBase::Info, L"short");
        writes = recorder.Writes();
        opens = recorder.Opens();
    }
    ASSERT_EQ(2u, opens.size());
    for (const CFileWriteRecorder::Open& open : opens)
        EXPECT_EQ(DWORD(FILE_APPEND_DATA), open.access & (FILE_APPEND_DATA | FILE_WRITE_DATA));
    std::regex whole("\\[[0-9A-F]+:[0-9A-F]+\\] (a{300}|short)\r\n");
    ASSERT_EQ(2u, writes.size());
    for (const std::string& write : writes)
        EXPECT_TRUE(std::regex_match(write, whole)) << write.substr(0, 40);
    // The two recorded writes joined must equal the whole log, so nothing else reached the file.
    EXPECT_EQ(writes[0] + writes[1], Log());
}

// Two CKvTrace objects on one file write 100 lines each from separate threads. Each of the 200
// lines must hold 300 copies of a single letter after its header, so no line was split or
// interleaved.
TEST_F(TraceTest, LinesOfConcurrentWritersStayWhole)
{
    if (KvTest::RunningUnderWine())
        GTEST_SKIP() << "Wine appends by finding the end of the file and then writing there, so racing "
                        "lines overwrite each other; the line-per-write rule is checked above";
    Configure(0xFFFFFFFF, KvBase::ParamToFile | KvBase::ParamProcessThread);
    CKvTrace first(kTestTrace);
    CKvTrace second(kTestTrace); // a second writer of the same file, as another process would be
    auto writer = [](CKvTrace* trace, wchar_t letter) {
        std::wstring text(300, letter);
        for (int i = 0; i < 100; ++i)
            trace->TraceW(KvBase::Info, L"%s", text.c_str());
    };
    std::thread a(writer, &first, L'a');
    std::thread b(writer, &second, L'b');
    a.join();
    b.join();
    std::vector<std::string> lines = Lines(Log());
    ASSERT_EQ(200u, lines.size());
    std::regex whole("\\[[0-9A-F]+:[0-9A-F]+\\] (a{300}|b{300})");
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, whole)) << line.substr(0, 40);
}

} // namespace
