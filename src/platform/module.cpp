#include "platform/module.h"

#include "engine/core/log.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace GAME
{

namespace
{

// Windows module names the engine uses, and the module files that stand in for them here.
struct ModuleAlias
{
    const char* windowsName;
    const char* fileName;
};

constexpr ModuleAlias kModuleAliases[] = {
    {"direct3d", "libgame_render_headless.so"},
    {"direct3d.dll", "libgame_render_headless.so"},
    {"direct3d11", "libgame_render_headless.so"},
    {"direct3d11.dll", "libgame_render_headless.so"},
    {"headless", "libgame_render_headless.so"},
    {"headless.dll", "libgame_render_headless.so"},
    {"directinput.dll", "libgame_input_window.so"},
    // The Lua libraries, in the order the script binding looks for them.
    {"lua51.dll", "liblua5.1.so.0"},
    {"lua52.dll", "liblua5.2.so.0"},
    {"lua5.1.dll", "libluajit-5.1.so.2"},
    {"soundmixer", "libgame_sound_mixer.so"},
    {"soundmixer.dll", "libgame_sound_mixer.so"},
};

bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

ModuleHandle QueryLoadedModule(const std::string& fileName)
{
    return dlopen(fileName.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

void* ResolveModuleEntry(ModuleHandle module, const char* entry)
{
    return dlsym(module, entry);
}

ModuleHandle OpenSystemModule(const std::string& fileName, std::string& reason)
{
    void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* error = dlerror();
        reason = error != nullptr ? error : "not found";
    }
    return handle;
}

LoadedModuleQuery gLoadedModuleQuery = &QueryLoadedModule;
ModuleEntryResolver gModuleEntryResolver = &ResolveModuleEntry;
SystemModuleLoader gSystemModuleLoader = &OpenSystemModule;

} // namespace

LoadedModuleQuery SetLoadedModuleQuery(LoadedModuleQuery query)
{
    const LoadedModuleQuery previous =
        gLoadedModuleQuery == &QueryLoadedModule ? nullptr : gLoadedModuleQuery;
    gLoadedModuleQuery = query != nullptr ? query : &QueryLoadedModule;
    return previous;
}

ModuleEntryResolver SetModuleEntryResolver(ModuleEntryResolver resolver)
{
    const ModuleEntryResolver previous =
        gModuleEntryResolver == &ResolveModuleEntry ? nullptr : gModuleEntryResolver;
    gModuleEntryResolver = resolver != nullptr ? resolver : &ResolveModuleEntry;
    return previous;
}

SystemModuleLoader SetSystemModuleLoader(SystemModuleLoader loader)
{
    const SystemModuleLoader previous =
        gSystemModuleLoader == &OpenSystemModule ? nullptr : gSystemModuleLoader;
    gSystemModuleLoader = loader != nullptr ? loader : &OpenSystemModule;
    return previous;
}

ModuleHandle LoadSystemModule(const std::string& name, std::string& reason)
{
    const std::string fileName = MapModuleName(name);
    // A name with a folder in it would be opened from that folder: only the loader's search.
    if (name.empty() || name.find('\0') != std::string::npos || fileName.find('/') != std::string::npos)
    {
        reason = "not a library name";
        return nullptr;
    }
    return gSystemModuleLoader(fileName, reason);
}

ModuleHandle FindLoadedModule(const std::string& name)
{
    if (name.empty() || name.find('\0') != std::string::npos)
    {
        return nullptr;
    }
    // dlopen with RTLD_NOLOAD takes a reference all the same; a module found this way stays
    // loaded for the life of the process, as the loader of its user keeps it.
    return gLoadedModuleQuery(MapModuleName(name));
}

std::string MapModuleName(const std::string& name)
{
    for (const ModuleAlias& alias : kModuleAliases)
    {
        if (name == alias.windowsName)
        {
            return alias.fileName;
        }
    }
    std::string base = name;
    if (EndsWith(base, ".dll"))
    {
        base.resize(base.size() - 4);
        // A shared library's path given where a DLL name is formatted ("%s.dll").
        if (EndsWith(base, ".so"))
        {
            return base;
        }
    }
    else if (EndsWith(name, ".so") || name.find(".so.") != std::string::npos)
    {
        return name;
    }
    return base + ".so";
}

std::string GetModuleFolder()
{
    const char* folder = std::getenv("ENGINE_MODULE_PATH");
    if (folder != nullptr && folder[0] != '\0')
    {
        return folder;
    }
    // "Engine/modules" beside the library that holds this code, wherever it was built or
    // installed; relative to the current folder should the loader not say where that is.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GetModuleFolder), &info) != 0 && info.dli_fname != nullptr)
    {
        const std::string library = info.dli_fname;
        const size_t slash = library.rfind('/');
        if (slash != std::string::npos)
        {
            return library.substr(0, slash) + "/Engine/modules";
        }
    }
    return "Engine/modules";
}

ModuleHandle LoadModule(const std::string& name)
{
    if (name.empty() || name.find('\0') != std::string::npos)
    {
        LogRelease(kLogError, "Module name is empty");
        return nullptr;
    }
    const std::string fileName = MapModuleName(name);
    void* handle = nullptr;
    if (fileName.find('/') == std::string::npos)
    {
        const std::string path = GetModuleFolder() + "/" + fileName;
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (handle == nullptr)
    {
        handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (handle == nullptr)
    {
        const char* reason = dlerror();
        LogRelease(kLogError, "Couldn't load module '%s': %s", name.c_str(), reason != nullptr ? reason : "");
    }
    return handle;
}

bool IsPlainModuleName(const char* name)
{
    if (name == nullptr || name[0] == '\0')
    {
        return false;
    }
    size_t length = 0;
    for (; name[length] != '\0'; ++length)
    {
        const char c = name[length];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain || length == kMaxPlainModuleName)
        {
            return false;
        }
    }
    return true;
}

ModuleHandle LoadModuleFromFolder(const std::string& name)
{
    const std::string fileName = MapModuleName(name);
    if (name.empty() || name.find('\0') != std::string::npos || fileName.find('/') != std::string::npos)
    {
        LogRelease(kLogError, "Refused module name '%.64s'", name.c_str());
        return nullptr;
    }
    // A relative folder is taken from the current one, never from the loader's search.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(GetModuleFolder(), error);
    if (error)
    {
        LogRelease(kLogError, "Couldn't load module '%s': %s", name.c_str(), error.message().c_str());
        return nullptr;
    }
    const std::string path = (folder / fileName).string();
    ModuleHandle handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* reason = dlerror();
        LogRelease(kLogError, "Couldn't load module '%s': %s", name.c_str(), reason != nullptr ? reason : "");
    }
    return handle;
}

ModuleHandle LoadFolderModule(const char* name)
{
    if (!IsPlainModuleName(name))
    {
        // The name is outside input: log only a bounded, quoted prefix of it.
        LogRelease(kLogError, "Refused module name '%.64s'", name != nullptr ? name : "");
        return nullptr;
    }
    return LoadModuleFromFolder(name);
}

void* GetModuleEntry(ModuleHandle module, const char* entry)
{
    if (module == nullptr || entry == nullptr)
    {
        return nullptr;
    }
    return gModuleEntryResolver(module, entry);
}

void FreeModule(ModuleHandle module)
{
    if (module != nullptr)
    {
        dlclose(module);
    }
}

} // namespace GAME
