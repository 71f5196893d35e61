// Two ways to run: as a test executable (GoogleTest, a short seeded pass of every
// surface), or as the fuzzer with --fuzz: every surface (or one, --surface NAME) until
// its budget ends, --seconds per surface (default 60) and --inputs per surface (default
// no limit), from --seed (default 1) and input --first (default 0). Prints a line per
// surface: inputs, seconds, findings; exits 1 when anything was found.
#include "FuzzSurfaces.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace
{

int RunFuzzer(int argc, char** argv)
{
    uint64_t seed = 1;
    uint64_t first = 0;
    double seconds = 60;
    uint64_t inputs = std::numeric_limits<uint64_t>::max();
    std::string only;
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--fuzz")
            continue;
        if (!value)
        {
            std::fprintf(stderr, "fuzz: %s needs a value\n", option.c_str());
            return 2;
        }
        ++i;
        if (option == "--seed")
            seed = std::strtoull(value, nullptr, 10);
        else if (option == "--first")
            first = std::strtoull(value, nullptr, 10);
        else if (option == "--seconds")
            seconds = std::strtod(value, nullptr);
        else if (option == "--inputs")
            inputs = std::strtoull(value, nullptr, 10);
        else if (option == "--surface")
            only = value;
        else
        {
            std::fprintf(stderr, "fuzz: unknown option %s\n", option.c_str());
            return 2;
        }
    }

    const KvFuzz::Budget budget{inputs, std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000))};
    std::printf("%-18s %12s %9s %9s   (seed %llu)\n", "surface", "inputs", "seconds", "findings",
                static_cast<unsigned long long>(seed));
    uint64_t findings = 0;
    bool ran = false;
    for (const KvFuzz::Surface& surface : KvFuzz::Surfaces())
    {
        if (!only.empty() && only != surface.name)
            continue;
        ran = true;
        const KvFuzz::SurfaceFigures figures = KvFuzz::RunNamedSurface(surface, seed, first, budget);
        std::printf("%-18s %12llu %9.1f %9llu\n", figures.surface.c_str(),
                    static_cast<unsigned long long>(figures.inputs), figures.seconds,
                    static_cast<unsigned long long>(figures.findings));
        for (const std::string& example : figures.examples)
            std::printf("  %s\n", example.c_str());
        std::fflush(stdout);
        findings += figures.findings;
    }
    if (!ran)
    {
        std::fprintf(stderr, "fuzz: no surface named %s\n", only.c_str());
        return 2;
    }
    return findings == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--fuzz") == 0)
            return RunFuzzer(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
