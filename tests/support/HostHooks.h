// The optional exports the library looks up in its host executable; the test
// executables provide them to observe and drive those paths.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace KvTest
{

// Lines the library handed to the host's debugger-output export since the last call.
std::vector<std::string> TakeDebugOutput();

// What the host's product-locale export answers; it counts its calls.
struct HostLocaleAnswer
{
    uint32_t result = 2; // ERROR_FILE_NOT_FOUND: no standalone locale
    std::wstring locale;
};
void SetHostLocaleAnswer(const HostLocaleAnswer& answer);
int HostLocaleCalls();

} // namespace KvTest
