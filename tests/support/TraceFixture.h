// Trace tests configure tracing through the real registry and read the real
// log files; everything they create is removed at the end of each test.
#pragma once
#include "EnvironmentScope.h"
#include "HostHooks.h"
#include "KvTrace.h"
#include "TestSupport.h"
#include "TraceImpl.h"
#include <gtest/gtest.h>
#include <optional>

namespace KvTest
{

constexpr const wchar_t* kServiceKey = KvBase::kTraceServiceKeyPath;
constexpr wchar_t kTestTrace[] = L"KvTestTrace";

class TraceTest : public ::testing::Test
{
  protected:
    void SetUp() override { TakeDebugOutput(); }

    void Configure(uint32_t enableMask, uint32_t paramsMask)
    {
        SetDword(m_traceKey, L"EnableMask", enableMask);
        SetDword(m_traceKey, L"ParamsMask", paramsMask);
        SetString(m_traceKey, L"TracePath", m_dir.Path());
    }
    void SetTraceValue(const wchar_t* name, uint32_t value) { SetDword(m_traceKey, name, value); }
    void SetModuleValue(const wchar_t* module, const wchar_t* name, uint32_t value)
    {
        SetDword(SubPath(m_traceKey, module), name, value);
    }
    // The lines the runs wrote, without the header each run starts its own log with.
    std::string Log(const wchar_t* file = L"KvTestTrace.log") const
    {
        return WithoutRunHeaders(RawLog(file));
    }
    std::string RawLog(const wchar_t* file = L"KvTestTrace.log") const
    {
        return ReadWholeFile(m_dir.File(file));
    }
    std::wstring LogPath(const wchar_t* file = L"KvTestTrace.log") const { return m_dir.File(file); }

    // The process-wide traces follow this test's configuration until its end.
    void ReloadProcessTraces()
    {
        m_reloadedProcessTraces = true;
        KvBase::TrayNotifyTrace().Reload();
        KvBase::InstallLibTrace().Reload();
    }

    void TearDown() override
    {
        // A missing Trace key leaves a trace as it was, so the process-wide
        // traces are switched off explicitly before the key goes.
        if (m_reloadedProcessTraces)
        {
            SetDword(m_traceKey, L"EnableMask", 0);
            SetDword(m_traceKey, L"ParamsMask", 0);
            KvBase::TrayNotifyTrace().Reload();
            KvBase::InstallLibTrace().Reload();
        }
    }

    CTempFolder m_dir;
    CRegistryScope m_service{kServiceKey, CRegistryScope::Start::Empty};
    std::wstring m_traceKey = KvBase::kTraceKeyPath;

  private:
    bool m_reloadedProcessTraces = false;
};

} // namespace KvTest
