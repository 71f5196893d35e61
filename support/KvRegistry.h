// Registry key object walking down from a predefined root.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

namespace KvBase
{

struct RegistryValue
{
    std::wstring name;
    std::vector<BYTE> data;
    DWORD type = 0;
};

// Root indexes of CRegistryKey.
enum RegistryRoot : int
{
    RootNone = 0,
    RootClassesRoot = 1,
    RootCurrentUser = 2,
    RootLocalMachine = 3,
    RootUsers = 4,
    RootCurrentConfig = 5,
    RootDynData = 6
};

// Operation codes passed to CRegistryKey::OnError.
enum RegistryOperation : int
{
    RegCreateOperation = 3,
    RegOpenOperation = 4,
    RegCloseOperation = 5,
    RegQueryOperation = 6
};

// OnError results.
constexpr int RegistryRetry = 1;
constexpr int RegistryFail = 2;

class CRegistryKey
{
  public:
    explicit CRegistryKey(int rootIndex);
    virtual ~CRegistryKey();
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    uint32_t Open(const wchar_t* subKey, bool create, REGSAM access);
    uint32_t QueryValue(const wchar_t* valueName, RegistryValue& out);
    uint32_t ReadString(const wchar_t* valueName, std::wstring& out, std::wstring defaultValue);
    void Close();
    const std::wstring& Name() const;
    HKEY Handle() const;

  protected:
    // Called after every failed registry call; RegistryRetry repeats the call.
    virtual int OnError(uint32_t error, int operation, std::wstring keyName);

  private:
    HKEY m_key = nullptr;
    std::wstring m_name;
};

} // namespace KvBase
