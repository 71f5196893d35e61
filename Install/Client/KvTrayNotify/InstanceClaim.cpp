#include "InstanceClaim.h"

#include "NotifierValues.h"

#include <atomic>
#include <string>

namespace
{

HWND WindowFromRecord(uint32_t value)
{
    return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(value)));
}

uint32_t WindowForRecord(HWND window)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

// A process this start may not open (an elevated instance) still runs.
bool ProcessRuns(DWORD processId)
{
    if (processId == 0)
        return false;
    const KvBase::CKernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    return WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
}

bool IsMainWindowOf(HWND window, DWORD processId)
{
    if (!window || processId == 0 || !IsWindow(window))
        return false;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[64] = {};
    const int length = GetClassNameW(window, className, ARRAYSIZE(className));
    return owner == processId && length > 0 &&
           CompareStringOrdinal(className, length, kMainWindowClass, -1, TRUE) == CSTR_EQUAL;
}

} // namespace

const wchar_t* InstanceClaimName()
{
    static const std::wstring name = std::wstring(L"Local\\") + kMainWindowClass;
    return name.c_str();
}

StartStep NextStartStep(const ClaimFacts& facts, bool quit, uint64_t sinceStartMs, uint64_t heldForMs)
{
    if (!facts.held)
        return !quit || sinceStartMs < kQuitLookForMs ? StartStep::LookAgain : StartStep::NothingToReach;
    if (!facts.readable)
        return StartStep::NoInstance;
    if (facts.stage == InstanceStage::Ready && facts.windowIsHolders)
        return StartStep::HandOver;
    // A holder between stages, or one that has ended and whose block goes with the last
    // handle another start still has open, is worth a short wait; a ready holder whose
    // window is not its main window never takes a command.
    const bool passing = facts.stage != InstanceStage::Ready || !facts.holderRuns;
    return passing && heldForMs < kHolderSettleMs ? StartStep::LookAgain : StartStep::NoInstance;
}

QuitWait NextQuitWait(const ClaimFacts& now, DWORD askedProcessId, std::optional<bool> processEnded,
                      uint64_t sinceAskedMs)
{
    // The claim goes a moment before the process does.
    const bool ended =
        processEnded ? *processEnded : !now.held || now.processId != askedProcessId || !now.holderRuns;
    if (ended)
        return QuitWait::Ended;
    return sinceAskedMs < kQuitEndWaitMs ? QuitWait::KeepWaiting : QuitWait::TimedOut;
}

CInstanceClaim CInstanceClaim::Take()
{
    CInstanceClaim claim;
    claim.m_block.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                           sizeof(InstanceRecord), InstanceClaimName()));
    // Made here: the one start that makes it is the instance. Anything else (ours made
    // elsewhere, an object of another kind under the name, one we may not open) is seen.
    if (!claim.m_block || GetLastError() == ERROR_ALREADY_EXISTS)
        return Look();
    claim.m_view.Reset(MapViewOfFile(claim.m_block.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
    if (!claim.m_view)
        return Look(); // held by this start but unwritable: never taken for an instance
    claim.m_owned = true;
    claim.m_held = true;
    volatile InstanceRecord* record = static_cast<InstanceRecord*>(claim.m_view.Get());
    record->signature = kInstanceRecordSignature;
    record->size = sizeof(InstanceRecord);
    record->processId = GetCurrentProcessId();
    record->window = 0;
    std::atomic_thread_fence(std::memory_order_release);
    record->stage = static_cast<uint32_t>(InstanceStage::Starting);
    return claim;
}

CInstanceClaim CInstanceClaim::Look()
{
    CInstanceClaim claim;
    claim.m_block.Reset(OpenFileMappingW(FILE_MAP_READ, FALSE, InstanceClaimName()));
    if (!claim.m_block)
    {
        claim.m_held = GetLastError() != ERROR_FILE_NOT_FOUND;
        return claim;
    }
    claim.m_held = true;
    // Fails when the block is smaller than a record: then it is not ours.
    claim.m_view.Reset(MapViewOfFile(claim.m_block.Get(), FILE_MAP_READ, 0, 0, sizeof(InstanceRecord)));
    return claim;
}

ClaimFacts CInstanceClaim::Facts() const
{
    ClaimFacts facts;
    facts.held = m_held;
    if (!m_view)
        return facts;
    const volatile InstanceRecord* shared = static_cast<const InstanceRecord*>(m_view.Get());
    const uint32_t stage = shared->stage;
    std::atomic_thread_fence(std::memory_order_acquire);
    if (stage == static_cast<uint32_t>(InstanceStage::Unwritten))
    {
        facts.readable = true;
        return facts;
    }
    if (shared->signature != kInstanceRecordSignature || shared->size != sizeof(InstanceRecord) ||
        stage > static_cast<uint32_t>(InstanceStage::Ending))
        return facts;
    facts.readable = true;
    facts.stage = static_cast<InstanceStage>(stage);
    facts.processId = shared->processId;
    facts.window = WindowFromRecord(shared->window);
    facts.holderRuns = ProcessRuns(facts.processId);
    facts.windowIsHolders =
        facts.stage == InstanceStage::Ready && IsMainWindowOf(facts.window, facts.processId);
    return facts;
}

void CInstanceClaim::Publish(HWND mainWindow)
{
    if (!m_owned)
        return;
    volatile InstanceRecord* record = static_cast<InstanceRecord*>(m_view.Get());
    record->window = WindowForRecord(mainWindow);
    std::atomic_thread_fence(std::memory_order_release);
    record->stage = static_cast<uint32_t>(mainWindow ? InstanceStage::Ready : InstanceStage::Ending);
}
