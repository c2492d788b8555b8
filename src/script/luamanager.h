#pragma once
#include "engine/core/containers.h"

#include <cstdint>
#include <string>

struct lua_State;

namespace GAME
{

// Owns the engine's one Lua state; created by the engine in its initial state, without a state
// until the game program initialises it.
class LuaManager
{
public:
    LuaManager();
    ~LuaManager();
    LuaManager(const LuaManager&) = delete;
    LuaManager& operator=(const LuaManager&) = delete;

    // Creates the state and attaches the glue; false without a bound Lua library.
    bool Initialize();
    // Runs the timed update registrations; skipped while game time is paused.
    void Update(int ms);
    // Closes the state.
    void Shutdown();
    bool IsInitialized() const { return mInitialized; }
    lua_State* GetLuaState() const { return mState; }
    bool IsGarbageCollectionEnabled() const { return mGarbageCollection; }
    // Only reported: the JIT is the Lua library's.
    bool IsJitCompilationEnabled() const { return mJitCompilation; }
    const std::string& GetErrorText() const { return mErrorText; }

private:
    lua_State* mState = nullptr;
    bool mGarbageCollection = true;
    bool mJitCompilation = true;
    std::string mErrorText;
    bool mInitialized = false;
};

} // namespace GAME
