// Who the running instance is: the decisions of a start from what it finds of the
// session's instance claim, and the claim as this process holds and reads it.
#include "InstanceClaim.h"
#include "NotifierValues.h"

#include "ClassWindow.h"

#include <gtest/gtest.h>

namespace
{

// Short names for the four stages, so each row of the case tables below fits on one line.
constexpr InstanceStage kUnwritten = InstanceStage::Unwritten;
constexpr InstanceStage kStarting = InstanceStage::Starting;
constexpr InstanceStage kReady = InstanceStage::Ready;
constexpr InstanceStage kEnding = InstanceStage::Ending;

// Builds the facts a start would find from five flags; the process id follows holderRuns, so a
// case cannot name a running holder without an id.
ClaimFacts Facts(bool held, bool readable, InstanceStage stage, bool holderRuns, bool windowIsHolders)
{
    ClaimFacts facts;
    facts.held = held;
    facts.readable = readable;
    facts.stage = stage;
    // 1234 is the id the quit test asks about, so every running holder built here is the instance
    // asked; only `other` there overrides it.
    facts.processId = holderRuns ? 1234 : 0;
    facts.holderRuns = holderRuns;
    facts.windowIsHolders = windowIsHolders;
    return facts;
}

// The steps are compared by name so that a failing row prints words instead of a bare enum value.
const char* Name(StartStep step)
{
    switch (step)
    {
    case StartStep::HandOver:
        return "hand over";
    case StartStep::LookAgain:
        return "look again";
    case StartStep::NoInstance:
        return "no instance";
    case StartStep::NothingToReach:
        return "nothing to reach";
    }
    // Reached only by a value outside the four steps; "?" matches no expected name, so such a row
    // fails.
    return "?";
}

} // namespace

// The rows pin each boundary: a quitting start with no claim looks again at lookFor - 1 and finds
// nothing to reach at lookFor, while a held claim not yet ready looks again at settle - 1 and is
// no instance at settle. A ready claim whose window is the holder's hands over whatever the times
// and quit say. An unreadable object, or a window not the holder's, is no instance at once.
TEST(InstanceClaim, NextStepOfAStart)
{
    // settle bounds heldForMs, how long a held claim may stay unwritten, starting, ending or with
    // its holder gone; lookFor bounds sinceStartMs, and only while quitting with no claim.
    constexpr uint64_t settle = kHolderSettleMs;
    constexpr uint64_t lookFor = kQuitLookForMs;
    const struct
    {
        const char* what;
        ClaimFacts facts;
        bool quit;
        uint64_t sinceStartMs;
        uint64_t heldForMs;
        StartStep step;
    } cases[] = {
        {"ready instance", Facts(true, true, kReady, true, true), false, 0, 0, StartStep::HandOver},
        {"ready instance, quit", Facts(true, true, kReady, true, true), true, 0, 0, StartStep::HandOver},
        {"ready instance found late", Facts(true, true, kReady, true, true), false, 9000, 9000,
         StartStep::HandOver},
        {"free claim: take it", Facts(false, false, kUnwritten, false, false), false, 9000, 0,
         StartStep::LookAgain},
        {"quit, nobody yet", Facts(false, false, kUnwritten, false, false), true, lookFor - 1, 0,
         StartStep::LookAgain},
        {"quit, nobody in time", Facts(false, false, kUnwritten, false, false), true, lookFor, 0,
         StartStep::NothingToReach},
        {"another kind of object", Facts(true, false, kUnwritten, false, false), false, 0, 0,
         StartStep::NoInstance},
        {"another kind of object, quit", Facts(true, false, kUnwritten, false, false), true, 0, 0,
         StartStep::NoInstance},
        {"ready, window not the holder's", Facts(true, true, kReady, true, false), false, 0, 0,
         StartStep::NoInstance},
        {"ready, window not the holder's, quit", Facts(true, true, kReady, true, false), true, 0, 0,
         StartStep::NoInstance},
        {"unwritten", Facts(true, true, kUnwritten, false, false), false, 0, settle - 1,
         StartStep::LookAgain},
        {"unwritten too long", Facts(true, true, kUnwritten, false, false), false, 0, settle,
         StartStep::NoInstance},
        {"starting", Facts(true, true, kStarting, true, false), false, 0, settle - 1, StartStep::LookAgain},
        {"starting, quit", Facts(true, true, kStarting, true, false), true, 0, settle - 1,
         StartStep::LookAgain},
        {"starting too long", Facts(true, true, kStarting, true, false), false, 0, settle,
         StartStep::NoInstance},
        {"ending", Facts(true, true, kEnding, true, false), false, 0, settle - 1, StartStep::LookAgain},
        {"ending too long", Facts(true, true, kEnding, true, false), false, 0, settle, StartStep::NoInstance},
        {"holder gone, block lingers", Facts(true, true, kReady, false, false), false, 0, settle - 1,
         StartStep::LookAgain},
        {"holder gone, block stays", Facts(true, true, kReady, false, false), false, 0, settle,
         StartStep::NoInstance},
    };
    // Every row is checked on its own; `what` names a failing row in the output.
    for (const auto& c : cases)
        EXPECT_STREQ(Name(NextStartStep(c.facts, c.quit, c.sinceStartMs, c.heldForMs)), Name(c.step))
            << c.what;
}

// With the process watched, only its end gives Ended, even while the block lingers; a released
// claim alone keeps waiting. Unwatched, the claim decides: released, holder gone or another
// process id gives Ended. Reaching kQuitEndWaitMs gives TimedOut either way.
TEST(InstanceClaim, QuitWaitsForTheInstanceItAsked)
{
    constexpr DWORD asked = 1234;
    // A starting claim of process 999: an instance started after the one asked, not the one being
    // waited for.
    ClaimFacts other = Facts(true, true, kStarting, true, false);
    other.processId = 999;
    const struct
    {
        const char* what;
        ClaimFacts now;
        std::optional<bool> processEnded; // none: the start may not wait on the process
        uint64_t sinceAskedMs;
        QuitWait wait;
    } cases[] = {
        {"still ready", Facts(true, true, kReady, true, true), false, 0, QuitWait::KeepWaiting},
        {"still ready, not watched", Facts(true, true, kReady, true, true), std::nullopt, 0,
         QuitWait::KeepWaiting},
        {"window gone, process not yet", Facts(true, true, kEnding, true, false), std::nullopt,
         kQuitEndWaitMs - 1, QuitWait::KeepWaiting},
        {"never ends", Facts(true, true, kReady, true, true), false, kQuitEndWaitMs, QuitWait::TimedOut},
        {"never ends, not watched", Facts(true, true, kReady, true, true), std::nullopt, kQuitEndWaitMs,
         QuitWait::TimedOut},
        {"claim released, process still ending", Facts(false, false, kUnwritten, false, false), false, 0,
         QuitWait::KeepWaiting},
        {"process ended", Facts(false, false, kUnwritten, false, false), true, 0, QuitWait::Ended},
        {"process ended, block lingers", Facts(true, true, kEnding, true, false), true, 0, QuitWait::Ended},
        {"claim released, not watched", Facts(false, false, kUnwritten, false, false), std::nullopt, 0,
         QuitWait::Ended},
        {"holder gone, block lingers, not watched", Facts(true, true, kEnding, false, false), std::nullopt, 0,
         QuitWait::Ended},
        {"another instance since, not watched", other, std::nullopt, 0, QuitWait::Ended},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextQuitWait(c.now, asked, c.processEnded, c.sinceAskedMs), c.wait) << c.what;
}

// The owner's record as another start reads it, through every stage; only a window of
// the notifier's class in the holder's process is its main window.
TEST(InstanceClaim, StartsReadWhatTheHolderRecords)
{
    // The test uses the session's real claim name, so it needs no other holder in the session;
    // this is asserted before anything is taken.
    ASSERT_FALSE(CInstanceClaim::Look().Facts().held) << "a claim is held in this session already";
    {
        // The scope bounds owner's life: the checks after it rely on owner's destruction releasing
        // the claim.
        CInstanceClaim owner = CInstanceClaim::Take();
        ASSERT_TRUE(owner.Owned());
        // A second Take while owner lives must not own it; the returned claim is dropped at once.
        EXPECT_FALSE(CInstanceClaim::Take().Owned()) << "the claim was taken twice";

        // Before any Publish the record reads as Starting, with this process's id and no window
        // that counts as the holder's.
        ClaimFacts seen = CInstanceClaim::Look().Facts();
        EXPECT_TRUE(seen.held);
        EXPECT_TRUE(seen.readable);
        EXPECT_EQ(seen.stage, kStarting);
        EXPECT_EQ(seen.processId, GetCurrentProcessId());
        EXPECT_TRUE(seen.holderRuns);
        EXPECT_FALSE(seen.windowIsHolders);

        // Both windows belong to this process, so only the window class tells the main window from
        // the other.
        const KvTest::CClassWindow mainWindow(kMainWindowClass);
        const KvTest::CClassWindow otherWindow(L"KvTest.NotTheNotifier");
        ASSERT_TRUE(mainWindow.Window() && otherWindow.Window());
        owner.Publish(otherWindow.Window());
        // Take by a non-owner still reports the facts, as Look does.
        seen = CInstanceClaim::Take().Facts();
        EXPECT_EQ(seen.stage, kReady);
        EXPECT_EQ(seen.window, otherWindow.Window());
        EXPECT_FALSE(seen.windowIsHolders);

        owner.Publish(mainWindow.Window());
        seen = CInstanceClaim::Look().Facts();
        EXPECT_EQ(seen.stage, kReady);
        EXPECT_EQ(seen.window, mainWindow.Window());
        EXPECT_TRUE(seen.windowIsHolders);

        // Publishing null marks the record Ending, and the window no longer counts as the
        // holder's.
        owner.Publish(nullptr);
        seen = CInstanceClaim::Look().Facts();
        EXPECT_EQ(seen.stage, kEnding);
        EXPECT_FALSE(seen.windowIsHolders);
    }
    // With owner destroyed the name is free again, and a fresh Take owns it.
    EXPECT_FALSE(CInstanceClaim::Look().Facts().held) << "the claim outlived its holder";
    EXPECT_TRUE(CInstanceClaim::Take().Owned());
}

// Any program of the session can put something under the claim's name: what it holds
// is never read as an instance.
TEST(InstanceClaim, ForeignObjectsUnderTheNameAreNoInstance)
{
    const KvTest::CClassWindow mainWindow(kMainWindowClass);
    ASSERT_TRUE(mainWindow.Window());
    // The handle is narrowed to uint32_t, the type of every field given in the records below.
    const uint32_t window = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mainWindow.Window()));
    const uint32_t self = GetCurrentProcessId();
    const uint32_t ready = static_cast<uint32_t>(kReady);
    // Each row breaks one field of an otherwise well-formed record: the signature, the size or the
    // stage.
    const struct
    {
        const char* what;
        InstanceRecord record;
    } cases[] = {
        {"wrong signature", {0x12345678, sizeof(InstanceRecord), self, ready, window}},
        {"wrong size", {kInstanceRecordSignature, 24, self, ready, window}},
        {"unknown stage", {kInstanceRecordSignature, sizeof(InstanceRecord), self, 7, window}},
    };
    for (const auto& c : cases)
    {
        // The mapping is made and closed inside each iteration, so every case finds the name free;
        // an existing object would mean the write below is not the test's alone.
        const KvBase::CKernelHandle block(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                             sizeof(InstanceRecord), InstanceClaimName()));
        ASSERT_TRUE(block && GetLastError() != ERROR_ALREADY_EXISTS) << c.what;
        const KvBase::CMappedView view(MapViewOfFile(block.Get(), FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_TRUE(view);
        *static_cast<InstanceRecord*>(view.Get()) = c.record;
        const ClaimFacts seen = CInstanceClaim::Look().Facts();
        EXPECT_TRUE(seen.held) << c.what;
        EXPECT_FALSE(seen.readable) << c.what;
        // An unreadable held object gives NoInstance at once, with no settle wait and no quit.
        EXPECT_EQ(NextStartStep(seen, false, 0, 0), StartStep::NoInstance) << c.what;
    }
    // An object of another kind: a mutex, as an older notifier held its claim.
    const KvBase::CKernelHandle mutex(CreateMutexW(nullptr, FALSE, InstanceClaimName()));
    ASSERT_TRUE(mutex);
    for (const ClaimFacts& seen : {CInstanceClaim::Look().Facts(), CInstanceClaim::Take().Facts()})
    {
        EXPECT_TRUE(seen.held);
        EXPECT_FALSE(seen.readable);
    }
    // Take cannot own the name while the mutex holds it.
    EXPECT_FALSE(CInstanceClaim::Take().Owned());
}
