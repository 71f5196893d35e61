/*
 * Runs one surface's inputs until a count or time budget is spent, each input with a generator
 * seeded from the run seed and its index. Shared atomics name the surface, input and seed under
 * way and count progress. The crash filter and the watcher thread read them to report where the
 * process died or stalled. The surface is set only while RunSurface runs, so the watcher counts no
 * idle time.
 */
#include "FuzzRandom.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace KvFuzz
{
namespace
{

// An input that takes this long is a hang: the process says where and ends.
constexpr DWORD kHangMs = 20000;
// The exit code of a run that hung (a crash ends with its exception code).
constexpr UINT kHangExitCode = 124;
// Only the first eight findings of a surface keep their text; every finding still adds to the
// count.
constexpr size_t kExamplesKept = 8;

std::atomic<const char*> g_surface{nullptr};
std::atomic<uint64_t> g_input{0};
std::atomic<uint64_t> g_seed{0};
std::atomic<uint64_t> g_progress{0};

void SayWhere(const char* what)
{
    const char* surface = g_surface.load();
    std::fprintf(stderr, "fuzz: %s in surface %s at input %llu (seed %llu)\n", what, surface ? surface : "-",
                 static_cast<unsigned long long>(g_input.load()),
                 static_cast<unsigned long long>(g_seed.load()));
    std::fflush(stderr);
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* exception)
{
    char what[64];
    std::snprintf(what, sizeof what, "crash 0x%08lX",
                  exception && exception->ExceptionRecord ? exception->ExceptionRecord->ExceptionCode : 0ul);
    SayWhere(what);
    // Continuing the search leaves the crash to the handling that follows, so the process still
    // ends with the exception code once the line is written.
    return EXCEPTION_CONTINUE_SEARCH;
}

// Started with the first surface, for the life of the process.
void WatchForHangs()
{
    static const bool started = [] {
        SetUnhandledExceptionFilter(OnCrash);
        std::thread([] {
            uint64_t seen = g_progress.load();
            DWORD still = 0;
            for (;;)
            {
                Sleep(250);
                const uint64_t now = g_progress.load();
                // The still time restarts whenever progress moves or no surface is running, so a
                // hang takes 80 quiet checks of 250 ms while an input is under way.
                still = (now == seen && g_surface.load()) ? still + 250 : 0;
                seen = now;
                if (still >= kHangMs)
                {
                    SayWhere("hang");
                    TerminateProcess(GetCurrentProcess(), kHangExitCode);
                }
            }
        }).detach();
        return true;
    }();
    (void)started;
}

} // namespace

uint64_t InputSeed(uint64_t seed, uint64_t index)
{
    // The input's seed depends only on the run seed and the index, so one input can be replayed
    // alone from its index.
    CRandom mix(seed ^ (index * 0xD1B54A32D192ED03ull));
    return mix.Next();
}

SurfaceFigures RunSurface(const char* surface, uint64_t seed, uint64_t first, const Budget& budget,
                          const InputRun& input)
{
    WatchForHangs();
    SurfaceFigures figures;
    figures.surface = surface;
    g_seed = seed;
    g_surface = surface;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + budget.time;
    // The bound counts what each input reports, not calls; if an input reports 0, only the time
    // check ends the loop.
    for (uint64_t n = 0; figures.inputs < budget.inputs; ++n)
    {
        // The clock is read every few inputs: some surfaces take microseconds.
        if ((n & 15) == 0 && std::chrono::steady_clock::now() >= end)
            break;
        const uint64_t index = first + n;
        g_input = index;
        CRandom random(InputSeed(seed, index));
        figures.inputs += input(random, [&](const std::string& what) {
            if (figures.examples.size() < kExamplesKept)
                figures.examples.push_back("input " + std::to_string(index) + ": " + what);
            ++figures.findings;
        });
        ++g_progress;
    }
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_surface = nullptr;
    return figures;
}

} // namespace KvFuzz
