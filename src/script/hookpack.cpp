/*
 * Binds the function names of a pack's hooks to script references and calls them through a
 * replaceable resolver. Loading only stores names; the first execution or IsHooked goes through
 * Prepare, which runs Initialize to look them all up, and later calls reuse the references. A
 * reference is valid only in the script state it came from, so the pack remembers the resolver's
 * generation and binds again when that changes. Reference 0 means unbound throughout.
 */
#include "script/hookpack.h"

#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "io/loadtable.h"
#include "objects/object.h"
#include "objects/objectmanager.h"
#include "script/luaglue.h"
#include "script/luamanager.h"

namespace GAME
{

namespace
{

HookPack::LuaResolver gLuaResolver;
HookPack::FunctionResolver* gResolver = &gLuaResolver;

// GetFunctionName returns a reference, so an index outside the pack needs a string that outlives
// the call.
const std::string kNoFunction;

} // namespace

LuaManager* HookPack::LuaResolver::Manager() const
{
    if (mManager != nullptr)
    {
        return mManager;
    }
    // Asked for on each call, so the static resolver, built before the engine exists, finds the
    // manager later.
    return gEngine != nullptr ? gEngine->GetLuaManager() : nullptr;
}

int HookPack::LuaResolver::Find(const char* name)
{
    lua_State* state = Manager() != nullptr ? Manager()->GetLuaState() : nullptr;
    if (state == nullptr)
    {
        return 0;
    }
    LUAGLUE::LuaFunction function = LUAGLUE::LuaGlue::GetFunction(state, name);
    if (!function.IsValid())
    {
        return 0;
    }
    // The pack owns the reference from here; luaL_ref hands out positive ones.
    const int reference = function.GetReference();
    // Detaches the reference from the local wrapper so that it outlasts this call; the pack gives
    // it back through Release.
    function.Forget();
    return reference;
}

bool HookPack::LuaResolver::Call(int function, int argument, std::string& error)
{
    return CallWith(function, &argument, nullptr, error);
}

bool HookPack::LuaResolver::CallWithoutArgument(int function, std::string& error)
{
    return CallWith(function, nullptr, nullptr, error);
}

bool HookPack::LuaResolver::CallQuery(int function, bool& answer, std::string& error)
{
    answer = false;
    return CallWith(function, nullptr, &answer, error);
}

void HookPack::LuaResolver::Release(int function)
{
    if (lua_State* state = Manager() != nullptr ? Manager()->GetLuaState() : nullptr)
    {
        LUAGLUE::LuaGlue::Api().unref(state, LUAGLUE::LuaGlue::RegistryIndex(), function);
    }
}

uint32_t HookPack::LuaResolver::Generation()
{
    return Manager() != nullptr ? Manager()->GetStateGeneration() : 0;
}

bool HookPack::LuaResolver::HasFunctions()
{
    return Manager() != nullptr && Manager()->GetLuaState() != nullptr;
}

// The two pointers also act as switches: a null argument passes none, which keeps it distinct from
// passing 0, and a null answer asks the function for no result.
bool HookPack::LuaResolver::CallWith(int reference, const int* argument, bool* answer, std::string& error)
{
    lua_State* state = Manager() != nullptr ? Manager()->GetLuaState() : nullptr;
    if (state == nullptr)
    {
        error = "no script state";
        return false;
    }
    const LUAGLUE::LuaApi& lua = LUAGLUE::LuaGlue::Api();
    LUAGLUE::LuaFunction function(state, "", reference);
    // The handler goes on the stack first, beneath the function and its argument, because a
    // protected Lua call needs it below what the call consumes.
    lua.pushcclosure(state, &LUAGLUE::LuaGlue::ErrorHandler, 0);
    function.Push();
    if (argument != nullptr)
    {
        lua.pushnumber(state, LUAGLUE::lua_Number(*argument));
    }
    const bool succeeded = function.PerformCall(argument != nullptr ? 1 : 0, answer != nullptr ? 1 : 0,
                                                &LUAGLUE::LuaGlue::ErrorHandler);
    // Only a successful call leaves a result to read. The type is checked because Lua counts the
    // number 0 and any string as true, whereas here they answer false.
    if (answer != nullptr && succeeded)
    {
        *answer = lua.type(state, -1) == LUAGLUE::kTypeBoolean && lua.toboolean(state, -1) != 0;
        // Index -2 drops just the top value, the answer.
        lua.settop(state, -2);
    }
    error = function.GetErrorText();
    // The reference stays the pack's.
    function.Forget();
    return succeeded;
}

HookPack::FunctionResolver* HookPack::SetFunctionResolver(FunctionResolver* resolver)
{
    // The engine's own resolver is reported as null, so passing the returned pointer back in
    // restores what was installed before. The pack never deletes a resolver, so it must stay alive
    // while installed.
    FunctionResolver* previous = gResolver == &gLuaResolver ? nullptr : gResolver;
    gResolver = resolver != nullptr ? resolver : &gLuaResolver;
    return previous;
}

HookPack::HookPack(unsigned count) : mHooks(count) {}

HookPack::~HookPack()
{
    ReleaseAll();
}

void HookPack::LoadEventHook(const LoadTable& table, unsigned index, const char* key)
{
    if (index >= mHooks.size())
    {
        return;
    }
    Hook& hook = mHooks[index];
    hook.key = key;
    // An empty name leaves the hook unused. A reference bound earlier stays until the next
    // binding, where ReleaseAll returns it.
    hook.function = table.GetValue(key, "");
    // A name read after the first execution is bound on the next one, all names again.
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
    // Both loaders end in the virtual LoadHooks, so a specialisation overrides only that one.
    return LoadHooks(owner, table);
}

bool HookPack::LoadHooks(unsigned owner, const LoadTable&)
{
    mOwner = owner;
    return gEngine == nullptr || !gEngine->IsEditorMode();
}

void HookPack::ReleaseAll()
{
    // The same number may stand for a different function in a newer state, and releasing it there
    // would free that one.
    const bool sameState = gResolver->Generation() == mGeneration;
    for (Hook& hook : mHooks)
    {
        // References into a state that was closed went with it.
        if (hook.reference != 0 && sameState)
        {
            gResolver->Release(hook.reference);
        }
        hook.reference = 0;
    }
}

void HookPack::Initialize()
{
    // Must come before mGeneration is overwritten, since ReleaseAll compares the old value to
    // decide which references can still be given back.
    ReleaseAll();
    // Set even if nothing gets bound, so a missing function is logged once per binding and not on
    // each execution.
    mInitialized = true;
    mGeneration = gResolver->Generation();
    // Without a script state the pack is bound to nothing, and no name is reported missing.
    if (!gResolver->HasFunctions())
    {
        return;
    }
    for (Hook& hook : mHooks)
    {
        if (hook.function.empty())
        {
            continue;
        }
        hook.reference = gResolver->Find(hook.function.c_str());
        if (hook.reference == 0)
        {
            Object* owner =
                ObjectManager::Get() != nullptr ? ObjectManager::Get()->GetObject(mOwner) : nullptr;
            // An owner named "Gate" with the key "onOpen" is logged as "Gate_onOpen"; without an
            // owner the key stands alone.
            const std::string label =
                owner != nullptr ? std::string(owner->GetObjectName()) + "_" + hook.key : hook.key;
            LogUncategorised(kLogScriptError,
                             "HookPack: Failed to set event hook '%s', function '%s' not found!",
                             label.c_str(), hook.function.c_str());
        }
    }
}

bool HookPack::Prepare(unsigned index)
{
    if (index >= mHooks.size())
    {
        LogUncategorised(kLogError, "HookPack: hook %u is outside the pack of %u", index,
                         unsigned(mHooks.size()));
        return false;
    }
    // A pack bound to a state the manager has since closed binds again against the new one.
    if (!mInitialized || gResolver->Generation() != mGeneration)
    {
        // Both tests are needed: a new pack's generation of 0 can equal the resolver's, and
        // loading another name does not change the generation.
        Initialize();
    }
    return true;
}

bool HookPack::IsHooked(unsigned index)
{
    // Checked here as well, so that asking about an index outside the pack stays quiet where
    // Prepare would log it.
    if (index >= mHooks.size())
    {
        return false;
    }
    Prepare(index);
    return mHooks[index].reference != 0;
}

void HookPack::ExecuteEventHook(unsigned index, int argument)
{
    // Prepare must come first: it rejects a bad index before mHooks is read, and it may bind the
    // reference tested next.
    if (!Prepare(index) || mHooks[index].reference == 0)
    {
        return;
    }
    std::string error;
    if (!gResolver->Call(mHooks[index].reference, argument, error))
    {
        // The text goes through "%s" because a script message may itself contain percent signs.
        // The hook stays bound and is called again next time.
        LogUncategorised(kLogScriptError, "%s", error.c_str());
    }
}

void HookPack::ExecuteEventHook(unsigned index)
{
    if (!Prepare(index) || mHooks[index].reference == 0)
    {
        return;
    }
    std::string error;
    if (!gResolver->CallWithoutArgument(mHooks[index].reference, error))
    {
        LogUncategorised(kLogScriptError, "%s", error.c_str());
    }
}

bool HookPack::ExecuteQueryHook(unsigned index)
{
    if (!Prepare(index) || mHooks[index].reference == 0)
    {
        return false;
    }
    std::string error;
    bool answer = false;
    if (!gResolver->CallQuery(mHooks[index].reference, answer, error))
    {
        LogUncategorised(kLogScriptError, "%s", error.c_str());
        // A failed call reads the same as an unbound hook or a plain false; IsHooked tells whether
        // a function is bound.
        return false;
    }
    return answer;
}

const std::string& HookPack::GetFunctionName(unsigned index) const
{
    return index < mHooks.size() ? mHooks[index].function : kNoFunction;
}

bool HookPack::IsBound(unsigned index) const
{
    // Never binds anything, unlike IsHooked, so it is false for every hook until the first
    // binding.
    return index < mHooks.size() && mHooks[index].reference != 0;
}

} // namespace GAME
