// Runs _TrayHelper::SetTrayItemVisible in a process of its own, so each test can give it
// another Windows version (read from the registry when a process starts), and writes
// what the substitute tray server saw to the file named on the command line.
#include "TrayHelper.h"
#include "doubles/TrayNotifyDouble.h"
#include <cstdio>
#include <string>

namespace
{
std::string Utf8(const wchar_t* text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    CoInitialize(nullptr);
    bool result = false;
    std::wstring ownName;
    {
        _TrayHelper helper;
        ownName = helper.OwnFileName();
        result = helper.SetTrayItemVisible();
    }
    FILE* out = fopen(argv[1], "wb");
    if (!out)
        return 3;
    fprintf(out, "result=%d\nown=%s\n", result ? 1 : 0, Utf8(ownName.c_str()).c_str());
    HMODULE server = GetModuleHandleW(L"tray_notify_double.dll");
    auto report = server ? reinterpret_cast<KvTrayDoubleReportFn>(
                               reinterpret_cast<void*>(GetProcAddress(server, "KvTrayDoubleReport")))
                         : nullptr;
    if (report)
    {
        const TrayDoubleReport* seen = report();
        fprintf(out, "variant=%d\ncalls=%s\npreferenceCalls=%d\npath=%s\nrecord=", seen->variant,
                Utf8(seen->calls).c_str(), seen->preferenceCalls, Utf8(seen->handedBackPath).c_str());
        for (BYTE b : seen->handedBack)
            fprintf(out, "%02x", b);
        fprintf(out, "\n");
    }
    fclose(out);
    CoUninitialize();
    return 0;
}
