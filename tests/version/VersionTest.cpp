// Deployment tools tell what is installed by the file version: every shipped binary
// carries the project's version, the company and product names, and a description and
// file name of its own. Read back from the built files with the calls those tools use.
#include "KvVersion.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace
{

struct Binary
{
    const wchar_t* file;
    const wchar_t* internalName;
    const wchar_t* description;
    // The file type expected in VS_FIXEDFILEINFO: VFT_APP for executables and VFT_DLL for
    // libraries.
    DWORD fileType;
};

const Binary kBinaries[] = {
    {L"KvTrayNotify.exe", L"KvTrayNotify", L"Korvessa tray notifier", VFT_APP},
    {L"Veskerapi.dll", L"Veskerapi", L"Korvessa sandbox compatibility check", VFT_DLL},
    {L"sandcheck.exe", L"sandcheck", L"Korvessa sandbox compatibility diagnostic", VFT_APP},
};

// The shipped binaries are built into the folder of this test.
std::wstring BesideThisTest(const wchar_t* file)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // With no separator, find_last_of gives npos and npos + 1 wraps to 0. The file name alone is
    // then returned, relative to the working directory.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1) + file;
}

std::vector<BYTE> VersionInfo(const std::wstring& path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<BYTE> data(size);
    // A size of 0 means no version resource or an unreadable file. Either way the vector comes
    // back empty, and the test reports that with the last error.
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
        data.clear();
    return data;
}

std::wstring StringValue(std::vector<BYTE>& info, const wchar_t* name)
{
    // The block 040904B0 is language 0x0409 with code page 0x04B0, which is 1200, the same pair
    // the test requires in the Translation value.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), query.c_str(), &value, &length) || !value)
        return L"<missing>";
    return static_cast<const wchar_t*>(value);
}

std::wstring Widened(const std::string& text)
{
    // Widens byte by byte, which is enough for the digits and dots of the version text.
    return std::wstring(text.begin(), text.end());
}

// The project's version, as the configured header holds its four numbers.
const std::string kVersionText = std::to_string(KV_VERSION_MAJOR) + "." + std::to_string(KV_VERSION_MINOR) +
                                 "." + std::to_string(KV_VERSION_PATCH) + "." +
                                 std::to_string(KV_VERSION_BUILD);

TEST(Version, EveryBinaryCarriesTheProjectVersionAndItsOwnNames)
{
    for (const Binary& binary : kBinaries)
    {
        // The file name is narrowed the same byte-wise way for the trace message.
        SCOPED_TRACE(std::string(binary.file, binary.file + wcslen(binary.file)));
        std::vector<BYTE> info = VersionInfo(BesideThisTest(binary.file));
        ASSERT_FALSE(info.empty()) << "no version resource, error " << GetLastError();

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        const DWORD high = MAKELONG(KV_VERSION_MINOR, KV_VERSION_MAJOR);
        const DWORD low = MAKELONG(KV_VERSION_BUILD, KV_VERSION_PATCH);
        EXPECT_EQ(fixed->dwFileVersionMS, high);
        EXPECT_EQ(fixed->dwFileVersionLS, low);
        EXPECT_EQ(fixed->dwProductVersionMS, high);
        EXPECT_EQ(fixed->dwProductVersionLS, low);
        EXPECT_EQ(fixed->dwFileType, binary.fileType);
        // Only flags the mask marks as valid count here, so a set debug or pre-release flag fails
        // the check.
        EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u)
            << "a release is no debug or pre-release build";

        WORD* translation = nullptr;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                                   reinterpret_cast<void**>(&translation), &length));
        // The length is in bytes, and 4 bytes hold one language and code-page pair.
        ASSERT_GE(length, 4u);
        EXPECT_EQ(translation[0], 0x0409);
        EXPECT_EQ(translation[1], 1200);

        EXPECT_EQ(StringValue(info, L"CompanyName"), L"Talvane");
        EXPECT_EQ(StringValue(info, L"ProductName"), L"Korvessa");
        EXPECT_EQ(StringValue(info, L"FileDescription"), binary.description);
        EXPECT_EQ(StringValue(info, L"InternalName"), binary.internalName);
        EXPECT_EQ(StringValue(info, L"OriginalFilename"), binary.file);
        EXPECT_EQ(StringValue(info, L"FileVersion"), Widened(kVersionText));
        EXPECT_EQ(StringValue(info, L"ProductVersion"), Widened(kVersionText));
    }
}

} // namespace
