// The fuzzer's generator and its run of one input surface: every input has a
// generator of its own, seeded from the run's seed and the input's number, so any
// finding replays alone (--seed S --first N --inputs 1).
#pragma once
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace KvFuzz
{

// splitmix64: small, fast, and the same sequence on every compiler and architecture.
class CRandom
{
  public:
    explicit CRandom(uint64_t seed) : m_state(seed) {}

    uint64_t Next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1; 0 when n is 0.
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    template <typename T, size_t N> const T& Pick(const T (&items)[N]) { return items[Below(N)]; }

    // A size that is mostly small, now and then near a limit, rarely large.
    uint32_t Size(uint32_t small, uint32_t limit, uint32_t large)
    {
        switch (Below(10))
        {
        case 0:
            return limit >= 2 ? limit - 2 + Below(5) : Below(5);
        case 1:
            return Below(large + 1);
        default:
            return Below(small + 1);
        }
    }

    // Any UTF-16 unit, surrogate halves and NUL included.
    wchar_t Unit() { return static_cast<wchar_t>(Next() & 0xFFFF); }

  private:
    uint64_t m_state;
};

// How long a surface runs: whichever limit comes first.
struct Budget
{
    uint64_t inputs;
    std::chrono::milliseconds time;
};

struct SurfaceFigures
{
    std::string surface;
    uint64_t inputs = 0;
    double seconds = 0;
    uint64_t findings = 0;
    // The first few findings, each "input N: what".
    std::vector<std::string> examples;
};

// One input: draws from the generator, feeds the surface, reports each broken promise
// through `finding` and returns how many inputs it fed (a sequence of messages counts
// each message).
using FindingSink = std::function<void(const std::string&)>;
using InputRun = std::function<uint32_t(CRandom&, const FindingSink&)>;

// Runs inputs first, first+1, ... until the budget ends.
SurfaceFigures RunSurface(const char* surface, uint64_t seed, uint64_t first, const Budget& budget,
                          const InputRun& input);

// The generator of input `index` of a run seeded `seed`.
uint64_t InputSeed(uint64_t seed, uint64_t index);

} // namespace KvFuzz
