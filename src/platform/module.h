#pragma once
#include <cstddef>
#include <string>

namespace GAME
{

// A run-time module (shared library) loaded by name. Names the engine gives in their Windows
// form ("direct3d", "directinput.dll") are mapped to our module files in one table.
using ModuleHandle = void*;

// The file name a module name maps to ("direct3d" -> "libgame_render_headless.so"). A name that
// the table does not know gets ".so" appended unless it already names a shared library.
std::string MapModuleName(const std::string& name);

// Loads the module: first from the engine's module folder (ENGINE_MODULE_PATH overrides it),
// then through the loader's own search. Null when it cannot be loaded; the reason is logged.
ModuleHandle LoadModule(const std::string& name);

// Whether a name is one a setting may give for a module loaded only from the module folder:
// 1 to kMaxPlainModuleName lower-case letters, digits and '_', so that it can never name a path.
constexpr size_t kMaxPlainModuleName = 255;
bool IsPlainModuleName(const char* name);

// Loads a module the engine names (mapped through the table) from the module folder only, never
// through the loader's search or the current folder; null when it is not there, logged.
ModuleHandle LoadModuleFromFolder(const std::string& name);

// Loads a module named by a setting: a plain name mapped through the same table as LoadModule,
// opened by its absolute path in the module folder and nowhere else. Anything not plain is
// refused; null when it cannot be loaded, the reason logged.
ModuleHandle LoadFolderModule(const char* name);

// The address of an exported entry point, or null.
void* GetModuleEntry(ModuleHandle module, const char* entry);

// A module the process has already loaded, found by name without loading it; null when it is
// not loaded. Names map through the same table as LoadModule.
ModuleHandle FindLoadedModule(const std::string& name);

// A library of the system loaded by name (mapped through the same table) through the loader's
// own search alone, never from the module folder, and kept for the life of the process: for the
// libraries the engine binds at run time. Null when it does not load, with the loader's reason in
// `reason`; nothing is logged.
ModuleHandle LoadSystemModule(const std::string& name, std::string& reason);

// Tools and tests may put their own look-ups in place of the loader's, to act out a module that
// is missing or lacks entry points; null restores the loader's. Each returns the one it replaces.
using LoadedModuleQuery = ModuleHandle (*)(const std::string& name);
using ModuleEntryResolver = void* (*)(ModuleHandle module, const char* entry);
using SystemModuleLoader = ModuleHandle (*)(const std::string& fileName, std::string& reason);
LoadedModuleQuery SetLoadedModuleQuery(LoadedModuleQuery query);
ModuleEntryResolver SetModuleEntryResolver(ModuleEntryResolver resolver);
SystemModuleLoader SetSystemModuleLoader(SystemModuleLoader loader);

// Unloads a module loaded by LoadModule.
void FreeModule(ModuleHandle module);

// The folder searched first for modules: ENGINE_MODULE_PATH when set, else "Engine/modules"
// beside the engine library.
std::string GetModuleFolder();

} // namespace GAME
