// Base of the program's application object: the one object the framework's windows can
// ask for the program's instance and name.
#pragma once
#include <windows.h>
#include <string>

namespace KvFramework
{

class CApplication
{
  public:
    // Becomes the process's current application; the program's module becomes the
    // resource module.
    explicit CApplication(const wchar_t* name = nullptr);
    virtual ~CApplication();
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    // Common controls for the alert dialogs; true when the program may go on.
    virtual bool InitInstance();

    static CApplication* Current();
    HINSTANCE Instance() const { return m_instance; }
    // The given name, or the executable's file name without extension.
    const std::wstring& Name() const { return m_name; }

  private:
    HINSTANCE m_instance;
    std::wstring m_name;
};

} // namespace KvFramework
