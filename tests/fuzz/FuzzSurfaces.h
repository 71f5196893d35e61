// The input surfaces of the notifier and the sandbox check, each as one input the
// fuzzer draws and feeds in, checking what must hold whatever the input.
#pragma once
#include "FuzzRandom.h"

#include <string>
#include <vector>

namespace KvFuzz
{

// A command line for the parser, the notifier's values and the lifecycle's start.
uint32_t CommandLineInput(CRandom& random, const FindingSink& finding);
// A sequence of messages other programs send or post to the main window and its
// pop-up, through the message filter to the lifecycle, with time passing.
uint32_t MessageInput(CRandom& random, const FindingSink& finding);
// The same, sent and posted from another thread to the real main window and pop-up.
uint32_t MainWindowInput(CRandom& random, const FindingSink& finding);
// Values of every type and size under the trace key and a trace's own subkey.
uint32_t TraceSettingsInput(CRandom& random, const FindingSink& finding);
// The product locale value as anything, read by each of its readers.
uint32_t ProductLocaleInput(CRandom& random, const FindingSink& finding);
// SandErrorDescription with any code, language, buffer and length.
uint32_t ErrorDescriptionInput(CRandom& random, const FindingSink& finding);

struct Surface
{
    const char* name;
    uint32_t (*input)(CRandom&, const FindingSink&);
    // What the surface changes in the registry and puts back afterwards (relative to
    // HKLM, the 64-bit view): a key, or a key and one value; empty when nothing.
    const wchar_t* key;
    const wchar_t* value;
};

const std::vector<Surface>& Surfaces();

// Runs one surface with its registry put back afterwards.
SurfaceFigures RunNamedSurface(const Surface& surface, uint64_t seed, uint64_t first, const Budget& budget);

} // namespace KvFuzz
