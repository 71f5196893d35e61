// The short pass of every surface the test command runs: a fixed seed, a few thousand
// inputs or half a second each, and not one finding.
#include "FuzzSurfaces.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

constexpr uint64_t kSeed = 20261;
const KvFuzz::Budget kShortPass{3000, std::chrono::milliseconds(600)};
// Fewer inputs than this in the time means the surface hardly ran.
constexpr uint64_t kFewestInputs = 100;

class FuzzShortPass : public ::testing::TestWithParam<KvFuzz::Surface>
{
};

TEST_P(FuzzShortPass, NoFindings)
{
    const KvFuzz::SurfaceFigures figures = KvFuzz::RunNamedSurface(GetParam(), kSeed, 0, kShortPass);
    std::printf("%s: %llu inputs in %.2f s\n", figures.surface.c_str(),
                static_cast<unsigned long long>(figures.inputs), figures.seconds);
    EXPECT_GE(figures.inputs, kFewestInputs);
    EXPECT_EQ(figures.findings, 0u);
    for (const std::string& example : figures.examples)
        ADD_FAILURE() << example;
}

INSTANTIATE_TEST_SUITE_P(Surfaces, FuzzShortPass, ::testing::ValuesIn(KvFuzz::Surfaces()),
                         [](const ::testing::TestParamInfo<KvFuzz::Surface>& param) {
                             std::string name = param.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace
