#include "CmdLineParser.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
struct ParseCase
{
    const wchar_t* commandLine;
    bool found;
    std::vector<std::pair<const wchar_t*, const wchar_t*>> stored;
    std::vector<const wchar_t*> absent;
};

const ParseCase kParseCases[] = {
    {L"/install /timeout:15 /locale:ru-RU",
     true,
     {{L"install", L""}, {L"timeout", L"15"}, {L"locale", L"ru-RU"}},
     {}},
    // The value ends at the space right after the colon; 30 is then skipped.
    {L"-Timeout: 30", true, {{L"timeout", L""}}, {L"30"}},
    {L"/locale:\"en US\" /quit", true, {{L"locale", L"en US"}, {L"quit", L""}}, {L"US\""}},
    {L"setup /install", true, {{L"install", L""}}, {L"setup"}},
    {L"/INSTALL /locale:RU-ru", true, {{L"install", L""}, {L"locale", L"RU-ru"}}, {}},
    {L"/install /install:x", true, {{L"install", L""}}, {}},
    {L"/x:1 -X:2", true, {{L"x", L"1"}}, {}},
    {L"no switches here", false, {}, {L"no", L"switches", L"here"}},
    {L"", false, {}, {}},
    {L"/", false, {}, {L""}},
    {L"/locale", true, {{L"locale", L""}}, {}},
    {L"/locale:", true, {{L"locale", L""}}, {}},
    {L"/locale: /quit", true, {{L"locale", L""}, {L"quit", L""}}, {}},
    // Inside quotes spaces, hyphens, slashes and colons belong to the value.
    {L"/path:\"C:\\a b\\-c /d\" /quit", true, {{L"path", L"C:\\a b\\-c /d"}, {L"quit", L""}}, {L"d", L"c"}},
    // Without a closing quote the value runs to the end of the text.
    {L"/locale:\"en US /quit", true, {{L"locale", L"en US /quit"}}, {L"quit"}},
    {L"/a:\"", true, {{L"a", L""}}, {}},
    {L"/a:\"\" /b", true, {{L"a", L""}, {L"b", L""}}, {}},
    // Only spaces separate: a tab belongs to the name, a hyphen inside a name too.
    {L"/install\t/quit", true, {{L"install\t/quit", L""}}, {L"install", L"quit"}},
    {L"-post-install", true, {{L"post-install", L""}}, {L"install"}},
    // A switch marker inside plain text starts a switch.
    {L"a-b c", true, {{L"b", L""}}, {L"a"}},
    // Empty names are not stored and not counted.
    {L"/ /:value", false, {}, {L"", L"value"}},
    {L"/:value /quit", true, {{L"quit", L""}}, {L""}},
    {L"  /timeout:15min  /interactive", true, {{L"timeout", L"15min"}, {L"interactive", L""}}, {}},
    // Only A-Z fold; other letters keep their case.
    {L"/ÄBC:Wert", true, {{L"Äbc", L"Wert"}, {L"ÄBC", L"Wert"}}, {L"äbc"}},
};

class ParseTable : public testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseTable, StoresEachSwitchOnce)
{
    const ParseCase& c = GetParam();
    CCmdLineParser parser;
    EXPECT_EQ(parser.Parse(c.commandLine), c.found);
    for (const auto& [name, value] : c.stored)
    {
        EXPECT_TRUE(parser.Has(name)) << name;
        ASSERT_NE(parser.Get(name), nullptr) << name;
        EXPECT_STREQ(parser.Get(name), value) << name;
    }
    for (const wchar_t* name : c.absent)
    {
        EXPECT_FALSE(parser.Has(name)) << name;
        EXPECT_EQ(parser.Get(name), nullptr) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ParseTable, testing::ValuesIn(kParseCases));
} // namespace

TEST(CmdLineParser, ConstructorParsesAndLookupIgnoresLetterCase)
{
    const CCmdLineParser parser(L"/PostInstall /Locale:Ru-RU");
    EXPECT_TRUE(parser.Has(L"POSTINSTALL"));
    EXPECT_STREQ(parser.Get(L"LOCALE"), L"Ru-RU");
}

TEST(CmdLineParser, KeepKeyCaseStoresAndLooksUpNamesAsWritten)
{
    const CCmdLineParser parser(L"/Install /install:x", true);
    EXPECT_STREQ(parser.Get(L"Install"), L"");
    EXPECT_STREQ(parser.Get(L"install"), L"x");
    EXPECT_FALSE(parser.Has(L"INSTALL"));
}

TEST(CmdLineParser, NullTextKeepsThePreviousResult)
{
    CCmdLineParser parser(nullptr);
    EXPECT_FALSE(parser.Has(L"install"));
    ASSERT_TRUE(parser.Parse(L"/install"));
    EXPECT_FALSE(parser.Parse(nullptr));
    EXPECT_TRUE(parser.Has(L"install"));
}

TEST(CmdLineParser, ParseReplacesEverythingStoredBefore)
{
    CCmdLineParser parser(L"/install /timeout:5");
    EXPECT_FALSE(parser.Parse(L"plain words"));
    EXPECT_FALSE(parser.Has(L"install"));
    EXPECT_EQ(parser.Get(L"timeout"), nullptr);
}

TEST(CmdLineParser, NullNameIsAbsent)
{
    const CCmdLineParser parser(L"/install");
    EXPECT_FALSE(parser.Has(nullptr));
    EXPECT_EQ(parser.Get(nullptr), nullptr);
}
