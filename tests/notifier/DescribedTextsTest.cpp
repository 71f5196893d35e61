// The texts no composition rule reads: what they must share with the English table, and the
// peculiarities the Russian and Spanish tables carry on purpose.
#include "ResourceText.h"
#include "ThreadLanguage.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using KvTest::kEnglish;
using KvTest::kRussian;
using KvTest::kSpanish;

namespace
{
// The tests below walk every id from kFirstUnused through kLastUnused inclusive with ++id. They
// therefore treat the ids between these two constants as one contiguous block, and each id inside
// the block gets checked in every loop.
constexpr UINT kFirstUnused = IDS_LEGACY_INSTALL_RUNNING;
constexpr UINT kLastUnused = IDS_LEGACY_UPDATE_RUNNING;

// Loads one id as the given table has it. The scope lives until the return value has been built,
// so the load runs under the requested language and not the thread's previous one.
std::wstring Text(LANGID language, UINT id)
{
    const KvTest::CThreadLanguageScope scope(language);
    return LoadResourceText(id);
}

// Counts non-overlapping occurrences, because each search resumes just past the end of the
// previous match. For example, in L"%s%s %s" the part L"%s" is found at 0, 2 and 5, giving 3. In
// L"aaa" the part L"aa" counts once.
size_t Count(const std::wstring& text, const std::wstring& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size()))
    {
        ++count;
    }
    return count;
}

bool Contains(const std::wstring& text, const std::wstring& part)
{
    return text.find(part) != std::wstring::npos;
}

// Ids whose Russian text carries exactly one more \r\n than the English text. Id 105 is handled
// separately in the line-break test, with two breaks fewer.
const std::set<UINT> kRussianOneBreakMore = {104, 106, 110, 122, 123, 124, 129, 130};
// Indexed by table position, in the same order as the languages array in the stray-character test.
// Each set lists the ids whose text in that table contains a break followed directly by a
// lowercase n.
const std::set<UINT> kStrayLetter[] = {{132}, {108, 127, 132}, {132}}; // en, ru, es

// Picks the spelling of the product name that the Spanish text of an id must contain. The tests
// run in order: 108 or 109 first, then 126, then the listed ranges and ids, and every other id
// falls to the last spelling. For example, id 120 matches the range 116 to 125 and gets the
// two-word spelling, while id 113 matches nothing and gets the short one.
const wchar_t* SpanishProductName(UINT id)
{
    if (id == 108 || id == 109)
    {
        return L"Orvenna";
    }
    if (id == 126)
    {
        return L"Orvena Cambrel";
    }
    if ((id >= 111 && id <= 112) || (id >= 116 && id <= 125) || id == 127 || id == 128)
    {
        return L"Orvenna Cambrel";
    }
    return L"Orvena";
}
} // namespace

TEST(DescribedTexts, EveryIdHasTextInEveryTable)
{
    for (const LANGID language : {kEnglish, kRussian, kSpanish})
    {
        for (UINT id = kFirstUnused; id <= kLastUnused; ++id)
        {
            // A length above 20 rules out an entry that is missing or loads as an empty or short
            // string in any of the three tables.
            EXPECT_GT(Text(language, id).size(), 20u) << language << " " << id;
        }
    }
}

TEST(DescribedTexts, RussianKeepsTheSlotsAndWritesMinutesAsSd)
{
    for (UINT id = kFirstUnused; id <= kLastUnused; ++id)
    {
        const std::wstring english = Text(kEnglish, id);
        const std::wstring russian = Text(kRussian, id);
        const bool minutes = Contains(english, L"%d minutes");
        // Russian writes the minutes with a %s slot followed by a d, so each English "%d minutes"
        // adds one %s. For example, English with one %s and the minutes gives Russian two %s, the
        // minute form, and no %d.
        EXPECT_EQ(Count(russian, L"%s"), Count(english, L"%s") + (minutes ? 1 : 0)) << id;
        EXPECT_EQ(Contains(russian, L"%sd мин."), minutes) << id;
        EXPECT_FALSE(Contains(russian, L"%d")) << id;
    }
}

TEST(DescribedTexts, RussianLineBreaksDifferWhereIntended)
{
    for (UINT id = kFirstUnused; id <= kLastUnused; ++id)
    {
        const size_t english = Count(Text(kEnglish, id), L"\r\n");
        // For example, an English text with 3 breaks expects 4 for an id in kRussianOneBreakMore,
        // 1 for id 105, and 3 otherwise.
        const size_t expected = kRussianOneBreakMore.count(id) ? english + 1
                                : id == 105                    ? english - 2
                                                               : english;
        EXPECT_EQ(Count(Text(kRussian, id), L"\r\n"), expected) << id;
    }
}

TEST(DescribedTexts, SpanishWritesTheProductNameOutAndKeepsD)
{
    for (UINT id = kFirstUnused; id <= kLastUnused; ++id)
    {
        const std::wstring spanish = Text(kSpanish, id);
        EXPECT_FALSE(Contains(spanish, L"%s")) << id;
        EXPECT_EQ(Contains(spanish, L"%d"), Contains(Text(kEnglish, id), L"%d")) << id;
        const std::wstring name = SpanishProductName(id);
        // The name must be followed by a space or a period, so a longer word that merely begins
        // with the name does not satisfy the check. The short spellings must not be followed by
        // the second word, which keeps the one-word and two-word forms apart.
        EXPECT_TRUE(Contains(spanish, name + L" ") || Contains(spanish, name + L".")) << id;
        if (name == L"Orvena" || name == L"Orvenna")
        {
            EXPECT_FALSE(Contains(spanish, name + L" Cambrel")) << id;
        }
    }
    // This Spanish entry equals the English text with its single %s replaced by the two-word name.
    // Only the first %s is replaced, and the English text must contain one for find to succeed.
    std::wstring english = Text(kEnglish, IDS_LEGACY_PATCH_INSTALL_RUNNING_TIP);
    english.replace(english.find(L"%s"), 2, L"Orvenna Cambrel");
    EXPECT_EQ(Text(kSpanish, IDS_LEGACY_PATCH_INSTALL_RUNNING_TIP), english);
}

TEST(DescribedTexts, StrayCharactersArePartOfTheTexts)
{
    const LANGID languages[] = {kEnglish, kRussian, kSpanish};
    for (size_t table = 0; table < 3; ++table)
    {
        for (UINT id = kFirstUnused; id <= kLastUnused; ++id)
        {
            EXPECT_EQ(Contains(Text(languages[table], id), L"\r\nn"), kStrayLetter[table].count(id) != 0)
                << languages[table] << " " << id;
        }
    }
    size_t backslashes = 0;
    size_t strayR = 0;
    for (UINT id = kFirstUnused; id <= kLastUnused; ++id)
    {
        const std::wstring spanish = Text(kSpanish, id);
        // Counts texts, not occurrences: a text with a backslash on both sides of a break adds 1.
        // The same holds for the stray r after a period or a space.
        backslashes += Contains(spanish, L"\\\r\n") || Contains(spanish, L"\r\n\\");
        strayR += Contains(spanish, L".r") || Contains(spanish, L" r");
    }
    EXPECT_GE(backslashes, 2u);
    EXPECT_GE(strayR, 2u);
}

// The composition takes the first character of these words and fills these frames in every table.
TEST(DescribedTexts, EverythingTheRulesReadExistsInEveryTable)
{
    const UINT required[] = {IDS_FRAME_TASK_NEEDS_RESTART,
                             IDS_FRAME_RUNNING,
                             IDS_SUFFIX_AUTOMATIC_MODE,
                             IDS_FRAME_FINISHED,
                             IDS_TIP_RUNNING,
                             IDS_TIP_FINISHED,
                             IDS_RESTART_SENTENCE,
                             IDS_RESTART_SENTENCE_SESSION,
                             IDS_TIP_RESTART_NEEDED,
                             IDS_WORD_INSTALL,
                             IDS_WORD_UNINSTALL,
                             IDS_WORD_MANAGE};
    for (const LANGID language : {kEnglish, kRussian, kSpanish})
    {
        for (const UINT id : required)
        {
            EXPECT_FALSE(Text(language, id).empty()) << language << " " << id;
        }
        // The program name loads identically from every table, unlike the translated frames and
        // words above.
        EXPECT_EQ(Text(language, IDS_PROGRAM_NAME), L"KvTrayNotify");
    }
}
