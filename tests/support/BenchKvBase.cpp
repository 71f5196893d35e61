// Benchmark (not a test): what a trace call costs when tracing is off, and what
// one traced line to a file costs against the bare open/write/close floor the
// per-line design allows.
#include "BenchClock.h"
#include "BenchFloor.h"
#include "KvTrace.h"
#include "TraceImpl.h"
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Kept from the compiler's view: the object comes from another translation unit,
// so every call is a real indirect call (a class the compiler can see whole, it
// calls directly or drops, and the floor would be an empty loop).
IEmptyCall* const g_empty = MakeEmptyCall();

// Best of a few rounds: the machine is shared, so the minimum is the figure
// least disturbed by other work.
template <typename Body> double NanosecondsPerCall(int count, Body body)
{
    double best = 0;
    for (int round = 0; round < 5; ++round)
    {
        double start = KvTest::CounterSeconds();
        for (int i = 0; i < count; ++i)
            body(i);
        double perCall = (KvTest::CounterSeconds() - start) * 1e9 / count;
        if (round == 0 || perCall < best)
            best = perCall;
    }
    return best;
}

void SetNumber(HKEY key, const wchar_t* name, DWORD value)
{
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

double Quantile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const size_t rank = static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

// Nanoseconds per call of one pass over `count` calls.
template <typename Body> double PassNanoseconds(int count, Body body)
{
    double start = KvTest::CounterSeconds();
    for (int i = 0; i < count; ++i)
        body(i);
    return (KvTest::CounterSeconds() - start) * 1e9 / count;
}

void BenchDisabled()
{
    KvBase::CKvTrace trace(L"KvBenchTrace");
    if (trace.IsEnabled() || KvBase::TrayNotifyTrace().IsEnabled())
    {
        std::printf("tracing is configured in this prefix; the disabled case is skipped\n");
        return;
    }
    KvBase::CTracePrefix writer(&trace, L"", false);
    const int count = 2000000;
    double empty = NanosecondsPerCall(count, [](int i) { g_empty->Call(KvBase::Info, L"%d", i); });
    double direct = NanosecondsPerCall(count, [&](int i) { trace.TraceW(KvBase::Info, L"%d", i); });
    double prefixed = NanosecondsPerCall(count, [&](int i) { writer.Trace(KvBase::Info, L"%d", i); });
    std::printf(
        "tracing off: empty virtual call %.2f ns, CKvTrace::TraceW %.2f ns, CTracePrefix::Trace %.2f ns\n",
        empty, direct, prefixed);

    // The function scope against its floor, in interleaved pairs of passes.
    const int pairs = 21;
    std::vector<double> floors, scopes, ratios;
    for (int pair = 0; pair < pairs; ++pair)
    {
        double floor = PassNanoseconds(count, [](int i) { g_empty->Call(KvBase::Info, L"%d", i); });
        double scope = PassNanoseconds(count, [](int) { CFuncTraceContext s(L"Bench"); });
        floors.push_back(floor);
        scopes.push_back(scope);
        ratios.push_back(scope / floor);
    }
    std::printf(
        "| disabled CFuncTraceContext scope | empty virtual call | %.2f ns (%.2f-%.2f) | %.2f ns (%.2f-%.2f) "
        "| %.2f | %.2f (%.2f-%.2f) | <= 2.00 | %d |\n",
        Quantile(scopes, 0.5), Quantile(scopes, 0.25), Quantile(scopes, 0.75), Quantile(floors, 0.5),
        Quantile(floors, 0.25), Quantile(floors, 0.75), Quantile(scopes, 0.5) / Quantile(floors, 0.5),
        Quantile(ratios, 0.5), Quantile(ratios, 0.25), Quantile(ratios, 0.75), pairs);
}

void BenchFileLine()
{
    const std::wstring serviceKey = L"SYSTEM\\CurrentControlSet\\Services\\KvTrace";
    HKEY existing = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, serviceKey.c_str(), 0, KEY_READ, &existing) == ERROR_SUCCESS)
    {
        RegCloseKey(existing);
        std::printf("tracing is configured in this prefix; the file case is skipped\n");
        return;
    }
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring dir = std::wstring(temp) + L"kvbase-bench-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);

    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, KvBase::kTraceKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    SetNumber(key, L"EnableMask", 0xFFFFFFFF);
    SetNumber(key, L"ParamsMask", 0x3C01 | KvBase::ParamSession | KvBase::ParamName);
    RegSetValueExW(key, L"TracePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                   static_cast<DWORD>((dir.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);

    const int count = 1000;
    {
        KvBase::CKvTrace trace(L"KvBenchTrace");
        const wchar_t* text = L"CMainWnd::OnTimer restart countdown 15 minutes left";
        double traced = NanosecondsPerCall(count, [&](int) { trace.TraceW(KvBase::Info, L"%s", text); });

        // The same bytes a traced line has: header of the same shape, text, CR LF.
        std::string line = "05.03.2024 14:07:09.123[KvBenchTrace] [00000001] [1A2C:3F0] "
                           "CMainWnd::OnTimer restart countdown 15 minutes left\r\n";
        std::wstring barePath = dir + L"\\bare.log";
        // Closed by hand, not through a holder: the three bare calls are the floor measured.
        double bare = NanosecondsPerCall(count, [&](int) {
            HANDLE file = CreateFileW(barePath.c_str(), SYNCHRONIZE | FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD written = 0;
            WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            CloseHandle(file);
        });
        double clock = NanosecondsPerCall(count * 10, [](int) {
            SYSTEMTIME now;
            GetLocalTime(&now);
        });
        std::printf("  of which GetLocalTime %.1f us per line\n", clock / 1000);
        std::printf("one line to a file: traced %.1f us, bare CreateFileW+WriteFile+CloseHandle %.1f us, "
                    "ratio %.2f (%zu-byte lines, %d each)\n",
                    traced / 1000, bare / 1000, traced / bare, line.size(), count);
    }

    // Leave the prefix as it was.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, serviceKey.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, serviceKey.c_str());
    DeleteFileW((dir + L"\\KvBenchTrace.log").c_str());
    DeleteFileW((dir + L"\\bare.log").c_str());
    RemoveDirectoryW(dir.c_str());
}

} // namespace

int main()
{
    BenchDisabled();
    BenchFileLine();
    return 0;
}
