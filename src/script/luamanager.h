#pragma once
#include "engine/core/containers.h"
#include "engine/core/md5.h"
#include "script/luaglue.h"

#include <cstdint>
#include <string>

struct lua_State;

namespace LUAGLUE
{

// The engine's Lua state and what goes with it.
struct LuaState
{
    lua_State* state = nullptr;
    bool garbageCollection = true;
    // Only reported: the JIT is the Lua library's.
    bool jitCompilation = true;
    // The message of the last script that failed to load or library that failed to open.
    std::string errorText;
};

} // namespace LUAGLUE

namespace GAME
{

class LuaManager;

// A part of the game program that adds its own bindings to each new state.
class LuaProvider
{
public:
    virtual void RegisterBindings(LuaManager& manager) = 0;
    virtual ~LuaProvider() = default;
};

// Owns the engine's one Lua state: loads scripts from the file system once each and calls the
// functions objects registered for timed updates.
class LuaManager
{
public:
    LuaManager();
    ~LuaManager();
    LuaManager(const LuaManager&) = delete;
    LuaManager& operator=(const LuaManager&) = delete;

    // Providers registered after Initialize are called by the next one.
    void RegisterProvider(LuaProvider* provider);
    // Creates the state, opens the libraries, routes print and panics into the log, attaches the
    // glue and binds the Script table; false without a bound Lua library. A second call closes
    // the first state.
    bool Initialize(bool client = true, bool server = true);
    LUAGLUE::LuaState& GetState() { return mState; }
    const LUAGLUE::LuaState& GetState() const { return mState; }

    // Runs a script once per state, whatever the letter case or slashes of its name.
    bool Load(const std::string& fileName);
    bool RunCode(const char* text);
    void RegisterForUpdates(uint32_t object, const char* function, int32_t interval);
    void UnregisterForUpdates(uint32_t object, const char* function);
    // Calls the registrations that are due; skipped while game time is paused.
    void Update(int ms);

    void CollectGarbage();
    void EnableGarbageCollection(bool enable);
    void DumpStack();
    void LogInfo();
    // Closes the state; scripts and registrations belong to it and go too.
    void Shutdown();

    bool IsInitialized() const { return mInitialized; }
    lua_State* GetLuaState() const { return mState.state; }
    // Counts the states this manager opened, so that references into a closed one are known.
    uint32_t GetStateGeneration() const { return mGeneration; }
    bool IsGarbageCollectionEnabled() const { return mState.garbageCollection; }
    bool IsJitCompilationEnabled() const { return mState.jitCompilation; }
    const std::string& GetErrorText() const { return mState.errorText; }

private:
    struct Script
    {
        std::string name;
        uint32_t length = 0;
        MD5Digest digest;
        bool loaded = false;
    };
    struct Registration
    {
        uint32_t object = 0;
        std::string function;
        int32_t interval = 0;
        LUAGLUE::LuaFunction call;
        int32_t countdown = 0;
    };

    void TakeError();
    void BindScriptTable();

    LUAGLUE::LuaState mState;
    mem::vector<Script> mScripts;
    mem::vector<LuaProvider*> mProviders;
    bool mInitialized = false;
    mem::vector<Registration> mRegistrations;
    uint32_t mGeneration = 0;
};

} // namespace GAME
