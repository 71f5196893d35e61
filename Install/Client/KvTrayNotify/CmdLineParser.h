// Switches of the notifier's command line: "/name", "-name", "/name:value", "/name:"quoted value"".
#pragma once

#include <map>
#include <string>

class CCmdLineParser
{
  public:
    // keepKeyCase false folds switch names (A-Z only) to lower case when stored and looked up.
    explicit CCmdLineParser(const wchar_t* commandLine = nullptr, bool keepKeyCase = false);
    virtual ~CCmdLineParser() = default;

    // Replaces what an earlier call stored. True when at least one switch was found (repeats count).
    // Null text returns false and keeps the previous result.
    bool Parse(const wchar_t* commandLine);
    bool Has(const wchar_t* name) const;
    // The switch's value (empty for a switch without one) or nullptr when the switch is absent.
    // Valid until the next Parse or the parser's end.
    const wchar_t* Get(const wchar_t* name) const;

  private:
    std::wstring Key(std::wstring name) const;
    // The first occurrence of a name wins.
    void Store(std::wstring name, std::wstring value);

    std::wstring m_commandLine;
    std::map<std::wstring, std::wstring> m_switches;
    bool m_keepKeyCase;
};
