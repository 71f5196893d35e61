#include "FuzzSurfaces.h"

#include "RegistryPaths.h"
#include "RegistryScope.h"

#include <memory>

namespace KvFuzz
{

const std::vector<Surface>& Surfaces()
{
    static const std::vector<Surface> surfaces = {
        {"command-line", CommandLineInput, nullptr, nullptr},
        {"messages", MessageInput, nullptr, nullptr},
        {"main-window", MainWindowInput, nullptr, nullptr},
        {"trace-settings", TraceSettingsInput, KvBase::kTraceServiceKeyPath, nullptr},
        {"product-locale", ProductLocaleInput, KvBase::kProductKeyPath, nullptr},
        {"error-description", ErrorDescriptionInput, nullptr, nullptr},
    };
    return surfaces;
}

SurfaceFigures RunNamedSurface(const Surface& surface, uint64_t seed, uint64_t first, const Budget& budget)
{
    // What the surface changes comes back as it was, also after a run that was killed
    // (the next scope of any test puts it back).
    std::unique_ptr<KvTest::CRegistryScope> scope;
    if (surface.key)
        scope = std::make_unique<KvTest::CRegistryScope>(surface.key);
    return RunSurface(surface.name, seed, first, budget, surface.input);
}

} // namespace KvFuzz
