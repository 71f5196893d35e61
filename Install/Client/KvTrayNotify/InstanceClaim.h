// Which process of the session is the running notifier. The instance is whoever holds
// the session's instance claim: a small named memory block, made once per session by
// the start that becomes the instance (its creation is the race's decision), in which
// that process records its id and, once made, its main window. Every copy of the
// program, started from any folder, under any spelling of its path and in either
// architecture, finds the instance through it; a window of the notifier's class in a
// process that does not hold the claim is never handed a command.
#pragma once
#include <windows.h>

#include "KvHandle.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// What the holder says of itself.
enum class InstanceStage : uint32_t
{
    Unwritten = 0, // the block was just made; its creator has not written it yet
    Starting = 1,  // the claim is taken; the main window is being made
    Ready = 2,     // the main window takes commands
    Ending = 3,    // the main window is gone; the claim goes with the process
};

// The claim's contents. Fixed-width fields only, so the x64 and x86 builds read one
// layout. A window handle is a 32-bit value in both architectures (the x64 build
// widens it with its sign).
struct InstanceRecord
{
    uint32_t signature;
    uint32_t size;
    uint32_t processId;
    uint32_t stage; // written last: the fields before it are complete once it is set
    uint32_t window;
};
static_assert(sizeof(InstanceRecord) == 20 && alignof(InstanceRecord) == 4);
static_assert(offsetof(InstanceRecord, processId) == 8 && offsetof(InstanceRecord, stage) == 12 &&
              offsetof(InstanceRecord, window) == 16);
constexpr uint32_t kInstanceRecordSignature = 0x4E54764B; // "KvTN"

// The claim's name in the session's namespace.
const wchar_t* InstanceClaimName();

// What a start found of the claim. Everything read from the block is untrusted: any
// program of the session can make an object of that name.
struct ClaimFacts
{
    bool held = false;     // some object bears the claim's name
    bool readable = false; // and it is a block of our layout
    InstanceStage stage = InstanceStage::Unwritten;
    DWORD processId = 0;
    HWND window = nullptr;
    bool holderRuns = false;      // the recorded process runs
    bool windowIsHolders = false; // the recorded window is a live window of our class in that process
};

enum class StartStep
{
    HandOver,       // the instance's window takes the command
    LookAgain,      // after a short pause: the holder is between stages, or the claim is free
    NoInstance,     // the claim is held, but nothing there takes a command
    NothingToReach, // a quitting start found no instance, nor one starting
};

// How long a start waits for a holder between stages (setting up, ending, or gone and
// its block about to go with the last handle), and how long a quitting start looks for
// an instance that may still be starting.
constexpr uint64_t kHolderSettleMs = 2000;
constexpr uint64_t kQuitLookForMs = 6000;
// How long a quitting start waits for the instance it asked to end.
constexpr uint64_t kQuitEndWaitMs = 5000;

// The next step of a start, from what it found of the claim: `sinceStartMs` since it
// first looked, `heldForMs` since it first found the claim held.
StartStep NextStartStep(const ClaimFacts& facts, bool quit, uint64_t sinceStartMs, uint64_t heldForMs);

enum class QuitWait
{
    Ended,
    KeepWaiting,
    TimedOut,
};

// A quitting start after its WM_CLOSE reached the instance `askedProcessId`: ended once
// that process has, when the start could watch it (`processEnded` set); otherwise once
// the claim no longer names that process running.
QuitWait NextQuitWait(const ClaimFacts& now, DWORD askedProcessId, std::optional<bool> processEnded,
                      uint64_t sinceAskedMs);

// The session's claim as this process holds or sees it.
class CInstanceClaim
{
  public:
    // Takes the claim when it is free (this process is then the instance, its record
    // says Starting); otherwise sees whoever holds it.
    static CInstanceClaim Take();
    // Only sees the claim, never takes it.
    static CInstanceClaim Look();

    bool Owned() const { return m_owned; }
    // What the claim says now, checked against the platform.
    ClaimFacts Facts() const;
    // The owner's record: its main window once made, or null once it is gone.
    void Publish(HWND mainWindow);

  private:
    KvBase::CKernelHandle m_block;
    KvBase::CMappedView m_view;
    bool m_owned = false;
    bool m_held = false;
};
