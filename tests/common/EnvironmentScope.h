// An environment variable of this process (children inherit it), put back as it
// was found when the scope ends.
#pragma once
#include <windows.h>

#include <optional>
#include <string>

namespace KvTest
{

class CEnvironmentScope
{
  public:
    explicit CEnvironmentScope(std::wstring name) : m_name(std::move(name)), m_old(Read(m_name)) {}
    // Sets the variable to `value`, or removes it when `value` is null.
    CEnvironmentScope(std::wstring name, const wchar_t* value) : CEnvironmentScope(std::move(name))
    {
        SetEnvironmentVariableW(m_name.c_str(), value);
    }
    ~CEnvironmentScope() { SetEnvironmentVariableW(m_name.c_str(), m_old ? m_old->c_str() : nullptr); }
    CEnvironmentScope(const CEnvironmentScope&) = delete;
    CEnvironmentScope& operator=(const CEnvironmentScope&) = delete;

    void Set(const std::wstring& value) const { SetEnvironmentVariableW(m_name.c_str(), value.c_str()); }
    void Clear() const { SetEnvironmentVariableW(m_name.c_str(), nullptr); }
    std::wstring Get() const { return Read(m_name).value_or(L""); }

  private:
    static std::optional<std::wstring> Read(const std::wstring& name)
    {
        const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
        if (size == 0)
            return std::nullopt;
        std::wstring value(size, L'\0');
        value.resize(GetEnvironmentVariableW(name.c_str(), value.data(), size));
        return value;
    }

    std::wstring m_name;
    std::optional<std::wstring> m_old;
};

} // namespace KvTest
