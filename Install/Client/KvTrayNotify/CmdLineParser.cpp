/*
 * Splits a command line into named switches. Each "-" or "/" starts a name that ends at a space
 * (no value) or at a colon (a value follows, up to the closing double quote when quoted, else up
 * to the next space). Parse fills the map that Has and Get read. Key folds names the same way when
 * they are stored and when they are looked up.
 */
#include "CmdLineParser.h"

#include <string_view>

namespace
{
constexpr std::wstring_view::size_type npos = std::wstring_view::npos;

// Locale-independent on purpose: switch names are ASCII keywords.
void FoldAsciiLower(std::wstring& text)
{
    for (wchar_t& c : text)
    {
        if (c >= L'A' && c <= L'Z')
        {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
    }
}
} // namespace

CCmdLineParser::CCmdLineParser(const wchar_t* commandLine, bool keepKeyCase) : m_keepKeyCase(keepKeyCase)
{
    if (commandLine)
    {
        Parse(commandLine);
    }
}

std::wstring CCmdLineParser::Key(std::wstring name) const
{
    if (!m_keepKeyCase)
    {
        FoldAsciiLower(name);
    }
    return name;
}

void CCmdLineParser::Store(std::wstring name, std::wstring value)
{
    // emplace leaves an existing entry alone, so a repeated name keeps its first value.
    m_switches.emplace(Key(std::move(name)), std::move(value));
}

bool CCmdLineParser::Parse(const wchar_t* commandLine)
{
    if (!commandLine)
    {
        return false;
    }
    m_commandLine = commandLine;
    m_switches.clear();

    const std::wstring_view text(m_commandLine);
    size_t stored = 0;
    size_t pos = 0;
    while (pos < text.size())
    {
        // A marker as the very last character ends the scan with nothing stored for it.
        const size_t marker = text.find_first_of(L"-/", pos);
        if (marker == npos || marker + 1 == text.size())
        {
            break;
        }
        const size_t nameStart = marker + 1;
        // For "/locale:ru-RU /quit": the name "locale" ends at the colon, the value "ru-RU" runs
        // to the space, and then "quit" reaches the end of the text with no value.
        const size_t separator = text.find_first_of(L" :", nameStart);
        if (separator == npos)
        {
            Store(std::wstring(text.substr(nameStart)), {});
            ++stored;
            break;
        }

        std::wstring name(text.substr(nameStart, separator - nameStart));
        // An empty name, as in "/ " or "/:x", is never stored.
        if (text[separator] == L' ' || separator + 1 == text.size())
        {
            if (!name.empty())
            {
                Store(std::move(name), {});
                ++stored;
            }
            pos = separator + 1;
            continue;
        }

        size_t valueStart = separator + 1;
        size_t valueEnd = npos;
        if (text[valueStart] == L'"')
        {
            ++valueStart;
            valueEnd = text.find(L'"', valueStart);
        }
        else
        {
            valueEnd = text.find(L' ', valueStart);
        }
        const bool closed = valueEnd != npos;
        // A value with no closing quote, or the last unquoted value, runs to the end of the text.
        std::wstring value(closed ? text.substr(valueStart, valueEnd - valueStart) : text.substr(valueStart));
        if (!name.empty())
        {
            Store(std::move(name), std::move(value));
            ++stored;
        }
        if (!closed)
        {
            break;
        }
        pos = valueEnd + 1;
    }
    // Repeats count here although the map keeps only one entry per name.
    return stored > 0;
}

bool CCmdLineParser::Has(const wchar_t* name) const
{
    return name && m_switches.count(Key(name)) != 0;
}

const wchar_t* CCmdLineParser::Get(const wchar_t* name) const
{
    if (!name)
    {
        return nullptr;
    }
    const auto found = m_switches.find(Key(name));
    return found == m_switches.end() ? nullptr : found->second.c_str();
}
