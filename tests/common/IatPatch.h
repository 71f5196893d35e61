// Replaces one imported function of a loaded module by rewriting that module's
// import address table, so the module under test keeps calling the platform
// exactly as written while the test decides what the platform answers.
#pragma once
#include <windows.h>
#include <algorithm>
#include <cstring>
#include <vector>

namespace KvTest
{

// Every IAT slot of `function` imported by `module` from `dll` (case-insensitive
// DLL name). A linker may emit more than one import descriptor for one DLL, so
// there can be several.
inline std::vector<void**> FindImportSlots(HMODULE module, const char* dll, const char* function)
{
    std::vector<void**> found;
    auto base = reinterpret_cast<BYTE*>(module);
    auto dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0)
        return found;
    for (auto imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp)
    {
        if (lstrcmpiA(reinterpret_cast<char*>(base + imp->Name), dll) != 0)
            continue;
        auto names = reinterpret_cast<IMAGE_THUNK_DATA*>(
            base + (imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk));
        auto slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots)
        {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            auto slot = reinterpret_cast<void**>(&slots->u1.Function);
            if (std::strcmp(reinterpret_cast<char*>(byName->Name), function) == 0 &&
                std::find(found.begin(), found.end(), slot) == found.end())
                found.push_back(slot);
        }
    }
    return found;
}

inline void WriteSlot(void** slot, void* value)
{
    DWORD old = 0;
    VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old);
    *slot = value;
    VirtualProtect(slot, sizeof(void*), old, &old);
}

// Points every slot of the import at `replacement` for the life of the object and
// restores the originals afterwards. Original() is the real function, for
// replacements that want to pass some calls through.
class ScopedImportPatch
{
  public:
    ScopedImportPatch(HMODULE module, const char* dll, const char* function, void* replacement)
        : m_slots(FindImportSlots(module, dll, function))
    {
        for (void** slot : m_slots)
        {
            m_originals.push_back(*slot);
            WriteSlot(slot, replacement);
        }
    }
    ~ScopedImportPatch()
    {
        for (size_t i = 0; i < m_slots.size(); ++i)
            WriteSlot(m_slots[i], m_originals[i]);
    }
    ScopedImportPatch(const ScopedImportPatch&) = delete;
    ScopedImportPatch& operator=(const ScopedImportPatch&) = delete;

    bool Active() const { return !m_slots.empty(); }
    void* Original() const { return m_originals.empty() ? nullptr : m_originals.front(); }

  private:
    std::vector<void**> m_slots;
    std::vector<void*> m_originals;
};

} // namespace KvTest
