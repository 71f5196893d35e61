// sandcheck.exe: its command line, its report and exit codes, run as a child process.
#include "RegistryPaths.h"
#include "SandboxTestSupport.h"
#include "SandcheckCli.h"
#include "Veskerapi.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KvSandboxTest;

// Each case pairs an argument list with the language ParseArguments must yield, or none for a
// usage error: no argument gives 0, names and numbers are accepted after / or - in any case, and a
// repeated switch is refused.
TEST(SandcheckArguments, LanguageSwitchOrNothing)
{
    struct Case
    {
        std::vector<const wchar_t*> arguments;
        std::optional<uint16_t> language; // empty: usage error
    };
    const Case cases[] = {
        {{}, 0},
        {{L"/lang:en"}, 1033},
        {{L"/lang:ru"}, 1049},
        {{L"-LANG:ES"}, 3082},
        {{L"/lang:3082"}, 3082},
        {{L"/Lang:1049"}, 1049},
        {{L"/lang:de"}, std::nullopt},
        {{L"/lang:"}, std::nullopt},
        {{L"/lang"}, std::nullopt},
        {{L"lang:en"}, std::nullopt},
        {{L"/?"}, std::nullopt},
        {{L"/lang:en", L"/lang:ru"}, std::nullopt},
    };
    for (const Case& c : cases)
    {
        const std::optional<Sandcheck::Options> options = Sandcheck::ParseArguments(c.arguments);
        // Comparing has_value first with ASSERT stops the test before *c.language is read on an
        // empty optional.
        ASSERT_EQ(options.has_value(), c.language.has_value())
            << (c.arguments.empty() ? "" : "with arguments");
        if (options)
        {
            EXPECT_EQ(options->language, *c.language);
        }
    }
}

// The code is printed as eight upper-case hex digits after 0x and both lines end in CR LF; an
// empty description is replaced by text that starts with ( and mentions /lang.
TEST(SandcheckReport, CodeInHexThenDescription)
{
    EXPECT_EQ(Sandcheck::ComposeReport(0xA0000007, L"Sandbox does not support this operating system"),
              L"SandCheckSystem: 0xA0000007\r\nSandbox does not support this operating system\r\n");
    EXPECT_EQ(Sandcheck::ComposeReport(0x7A, L"x"), L"SandCheckSystem: 0x0000007A\r\nx\r\n");
    const std::wstring noText = Sandcheck::ComposeReport(0, L"");
    EXPECT_EQ(noText.rfind(L"SandCheckSystem: 0x00000000\r\n(", 0), 0u);
    EXPECT_NE(noText.find(L"/lang"), std::wstring::npos);
}

namespace
{

std::wstring SandcheckPath()
{
    return ExecutableDir() + L"\\sandcheck.exe";
}

std::wstring Description(DWORD code, WORD language)
{
    // The buffer is zeroed, so if nothing is written the result reads as an empty string.
    wchar_t text[128] = {};
    SandErrorDescription(code, text, 128, language);
    return text;
}

} // namespace

// This process sees a supported client Windows and no suite library sits beside
// sandcheck.exe, so the check passes.
TEST(SandcheckRun, PrintsTheResultInTheChosenLanguage)
{
    // Each switch is paired with the language number the report must use; the expected text comes
    // from SandErrorDescription called in this process.
    for (auto [argument, language] :
         {std::pair{L"/lang:en", 1033}, std::pair{L"/lang:ru", 1049}, std::pair{L"/lang:es", 3082}})
    {
        // Quoting the path keeps it one argument even when the folder name holds spaces.
        const ProcessResult result = RunProcess(L"\"" + SandcheckPath() + L"\" " + argument);
        EXPECT_EQ(result.exitCode, static_cast<DWORD>(Sandcheck::kSandboxMayRun));
        EXPECT_EQ(Utf8ToWide(result.output),
                  Sandcheck::ComposeReport(0, Description(0, static_cast<WORD>(language))));
    }
}

TEST(SandcheckRun, DefaultsToTheProductLanguage)
{
    // With the product locale set to es-ES and no switch, the report must come in language 3082.
    CRegistryScope locale(KvBase::kProductKeyPath, KvBase::kProductLocaleValue);
    locale.SetString(L"es-ES");
    const ProcessResult spanish = RunProcess(L"\"" + SandcheckPath() + L"\"");
    EXPECT_EQ(Utf8ToWide(spanish.output), Sandcheck::ComposeReport(0, Description(0, 3082)));

    // Without the locale value the description is empty, yet the check still passes.
    locale.Delete();
    const ProcessResult none = RunProcess(L"\"" + SandcheckPath() + L"\"");
    EXPECT_EQ(Utf8ToWide(none.output), Sandcheck::ComposeReport(0, L""));
    EXPECT_EQ(none.exitCode, static_cast<DWORD>(Sandcheck::kSandboxMayRun));
}

TEST(SandcheckRun, UsageErrorsExitWithTwoAndNoReport)
{
    // An unknown language, a help switch and an extra argument each end with the usage text on the
    // error stream and nothing on standard output.
    for (const wchar_t* arguments : {L"/lang:de", L"/?", L"/lang:en extra"})
    {
        const ProcessResult result = RunProcess(L"\"" + SandcheckPath() + L"\" " + arguments);
        EXPECT_EQ(result.exitCode, static_cast<DWORD>(Sandcheck::kUsageOrLoadError));
        EXPECT_TRUE(result.output.empty());
        EXPECT_EQ(Utf8ToWide(result.errors), Sandcheck::UsageText());
    }
}

TEST(SandcheckRun, MissingLibraryExitsWithTwo)
{
    // A lone copy of sandcheck.exe, with no Veskerapi.dll beside it, run from its own folder, must
    // fail to load the library.
    CTempFolder alone;
    const std::wstring sandcheck = alone.CopyIn(SandcheckPath());
    const ProcessResult result = RunProcess(L"\"" + sandcheck + L"\" /lang:en", alone.Path());
    EXPECT_EQ(result.exitCode, static_cast<DWORD>(Sandcheck::kUsageOrLoadError));
    EXPECT_TRUE(result.output.empty());
    EXPECT_NE(result.errors.find("cannot load Veskerapi.dll"), std::string::npos) << result.errors;
}

TEST(SandcheckRun, LibraryInTheCurrentDirectoryIsNotLoaded)
{
    CTempFolder alone;
    const std::wstring sandcheck = alone.CopyIn(SandcheckPath());
    // Veskerapi.dll sits only in the working directory; the run must still fail, so that directory
    // is not searched.
    CTempFolder current;
    current.CopyIn(ExecutableDir() + L"\\Veskerapi.dll");
    const ProcessResult result = RunProcess(L"\"" + sandcheck + L"\" /lang:en", current.Path());
    EXPECT_EQ(result.exitCode, static_cast<DWORD>(Sandcheck::kUsageOrLoadError));
    EXPECT_TRUE(result.output.empty());
}
