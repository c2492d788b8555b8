#include "script/hookpack.h"

#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "io/loadtable.h"
#include "objects/objectmanager.h"
#include "script/luamanager.h"

namespace GAME
{

namespace
{

// The engine's resolver: names are looked up in the Lua manager's state.
class LuaFunctionResolver : public HookPack::FunctionResolver
{
public:
    int Find(const char*) override
    {
        LuaManager* lua = gEngine != nullptr ? gEngine->GetLuaManager() : nullptr;
        if (lua == nullptr || lua->GetLuaState() == nullptr)
        {
            return 0;
        }
        // The look-up by name in the state's globals comes with the glue core's entry points.
        return 0;
    }
    bool Call(int, int, std::string& error) override
    {
        // The protected call comes with the glue core's entry points.
        error = "no script state";
        return false;
    }
};

LuaFunctionResolver gLuaResolver;
HookPack::FunctionResolver* gResolver = &gLuaResolver;

const std::string kNoFunction;

} // namespace

HookPack::FunctionResolver* HookPack::SetFunctionResolver(FunctionResolver* resolver)
{
    FunctionResolver* previous = gResolver == &gLuaResolver ? nullptr : gResolver;
    gResolver = resolver != nullptr ? resolver : &gLuaResolver;
    return previous;
}

HookPack::HookPack(unsigned count) : mHooks(count) {}

HookPack::~HookPack() = default;

void HookPack::LoadEventHook(const LoadTable& table, unsigned index, const char* key)
{
    if (index >= mHooks.size())
    {
        return;
    }
    Hook& hook = mHooks[index];
    hook.key = key;
    hook.function = table.GetValue(key, "");
    hook.reference = 0;
    // A name read after the first execution is bound on the next one.
    mInitialized = false;
}

bool HookPack::LoadFromFile(unsigned owner, const std::string& file)
{
    ObjectManager* objects = ObjectManager::Get();
    const LoadTable* table = objects->LoadTableFile(file);
    // A record the depot cannot load reads as its empty table: no hooks.
    return LoadFromTable(owner, table != nullptr ? *table : objects->GetLoadTable(file));
}

bool HookPack::LoadFromTable(unsigned owner, const LoadTable& table)
{
    return LoadHooks(owner, table);
}

bool HookPack::LoadHooks(unsigned owner, const LoadTable&)
{
    mOwner = owner;
    return gEngine == nullptr || !gEngine->IsEditorMode();
}

void HookPack::Initialize()
{
    mInitialized = true;
    for (Hook& hook : mHooks)
    {
        if (hook.function.empty() || hook.reference != 0)
        {
            continue;
        }
        hook.reference = gResolver->Find(hook.function.c_str());
        if (hook.reference == 0)
        {
            LogUncategorised(kLogError, "HookPack: function '%s' for '%s' not found", hook.function.c_str(),
                             hook.key.c_str());
        }
    }
}

void HookPack::ExecuteEventHook(unsigned index, int argument)
{
    if (!mInitialized)
    {
        Initialize();
    }
    if (index >= mHooks.size() || mHooks[index].reference == 0)
    {
        return;
    }
    std::string error;
    if (!gResolver->Call(mHooks[index].reference, argument, error))
    {
        LogUncategorised(kLogScriptError, "HookPack: '%s' failed: %s", mHooks[index].function.c_str(),
                         error.c_str());
    }
}

const std::string& HookPack::GetFunctionName(unsigned index) const
{
    return index < mHooks.size() ? mHooks[index].function : kNoFunction;
}

bool HookPack::IsBound(unsigned index) const
{
    return index < mHooks.size() && mHooks[index].reference != 0;
}

} // namespace GAME
