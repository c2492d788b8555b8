#pragma once
// Named script functions called at fixed points of an owner's life: each hook names a function
// in its record, the names are bound to functions on the first execution and a bound hook is
// called with one integer argument.
#include "engine/core/containers.h"

#include <cstdint>
#include <string>

namespace GAME
{

class LoadTable;

class HookPack
{
public:
    // Finds and calls script functions by name. The engine's own resolver looks names up in the
    // Lua manager's state; tests and tools may put another in its place.
    class FunctionResolver
    {
    public:
        virtual ~FunctionResolver() = default;
        // A reference to the named function, 0 when there is none.
        virtual int Find(const char* name) = 0;
        // Calls the function with the one argument as a protected call; false when it failed,
        // with the reason in `error`.
        virtual bool Call(int function, int argument, std::string& error) = 0;
        // Calls the function without arguments.
        virtual bool CallWithoutArgument(int, std::string& error)
        {
            error = "not callable without an argument";
            return false;
        }
        // Calls the function for its answer: true only when it returns the boolean true.
        virtual bool CallQuery(int, bool& answer, std::string& error)
        {
            answer = false;
            error = "not callable for an answer";
            return false;
        }
        // Gives a reference back; only ever with the generation it was found in.
        virtual void Release(int) {}
        // Changes whenever the functions found so far stop being callable (a new script state).
        virtual uint32_t Generation() { return 0; }
        // Whether there is anything to look names up in; without it a pack binds to nothing,
        // quietly.
        virtual bool HasFunctions() { return true; }
    };

    // Installs the resolver that later bindings and calls use; null restores the engine's own.
    // Returns the one it replaces (null for the engine's own).
    static FunctionResolver* SetFunctionResolver(FunctionResolver* resolver);

    explicit HookPack(unsigned count);
    virtual ~HookPack();
    HookPack(const HookPack&) = delete;
    HookPack& operator=(const HookPack&) = delete;

    // The table's value for the key ("" when absent) becomes the function name of hook `index`.
    // An index outside the pack is ignored.
    void LoadEventHook(const LoadTable& table, unsigned index, const char* key);
    // Reads the hooks from another record, through the object manager's table depot; a record
    // the depot cannot load reads as an empty table.
    bool LoadFromFile(unsigned owner, const std::string& file);
    bool LoadFromTable(unsigned owner, const LoadTable& table);
    // Stores the owner; true unless the engine is in editor mode. Specialisations read their keys.
    virtual bool LoadHooks(unsigned owner, const LoadTable& table);

    // Binds every named hook on the first call, then calls hook `index` with the argument when
    // it is bound; unbound hooks do nothing and indexes outside the pack are refused.
    void ExecuteEventHook(unsigned index, int argument);
    void ExecuteEventHook(unsigned index);
    // The hook's answer; false when it is unbound, fails or answers anything but a boolean.
    bool ExecuteQueryHook(unsigned index);
    // Whether hook `index` has a function, binding the hooks first.
    bool IsHooked(unsigned index);

    unsigned GetNumHooks() const { return unsigned(mHooks.size()); }
    unsigned GetOwner() const { return mOwner; }
    // "" for an index outside the pack.
    const std::string& GetFunctionName(unsigned index) const;
    bool IsBound(unsigned index) const;

    // Finds and calls functions in a Lua manager's state: the engine's own resolver, when made
    // without a manager, uses the engine's.
    class LuaResolver;

private:
    struct Hook
    {
        std::string key;
        std::string function;
        int reference = 0;
    };

    // Looks every named hook up once per script state; a missing function leaves its hook
    // unbound.
    void Initialize();
    // Binds when needed; false (with a log line) for an index outside the pack.
    bool Prepare(unsigned index);
    void ReleaseAll();

    mem::vector<Hook> mHooks;
    unsigned mOwner = 0;
    bool mInitialized = false;
    uint32_t mGeneration = 0;
};

class LuaManager;

class HookPack::LuaResolver : public HookPack::FunctionResolver
{
public:
    explicit LuaResolver(LuaManager* manager = nullptr) : mManager(manager) {}
    int Find(const char* name) override;
    bool Call(int function, int argument, std::string& error) override;
    bool CallWithoutArgument(int function, std::string& error) override;
    bool CallQuery(int function, bool& answer, std::string& error) override;
    void Release(int function) override;
    uint32_t Generation() override;
    bool HasFunctions() override;

private:
    LuaManager* Manager() const;
    bool CallWith(int reference, const int* argument, bool* answer, std::string& error);

    LuaManager* mManager;
};

} // namespace GAME
