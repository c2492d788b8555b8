#pragma once
#include "platform/module.h"
#include "script/luaapi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace LUAGLUE
{

class Overload;

// The pseudo-index of the globals table in flavour 1 (Lua 5.1).
inline constexpr int kGlobals51 = -10002;

// A callable reference to a Lua function, kept in the state's registry.
class LuaFunction
{
public:
    LuaFunction() = default;
    LuaFunction(lua_State* state, const char* name, int reference);
    ~LuaFunction();
    LuaFunction(const LuaFunction&) = delete;
    LuaFunction& operator=(const LuaFunction&) = delete;
    LuaFunction(LuaFunction&& other) noexcept;
    // Releases the receiver's own reference, then takes over the other's; one owner per reference.
    LuaFunction& operator=(LuaFunction&& other) noexcept;

    bool IsValid() const { return mState != nullptr && mReference != -2 && mReference != -1; }
    lua_State* GetState() const { return mState; }
    int GetReference() const { return mReference; }
    const std::string& GetName() const { return mName; }
    const std::string& GetErrorText() const { return mErrorText; }
    void SetErrorText(const std::string& text) { mErrorText = text; }

    // Protected call of what the caller pushed: the handler (when there is one), the function,
    // then the arguments. On success the results are left for the caller.
    bool PerformCall(int arguments, int results, lua_CFunction handler);
    // Calls the function with one integer argument and no results.
    bool CallWithInteger(int value, lua_CFunction handler);
    // Pushes the function from the registry.
    void Push() const;
    // Drops the reference without touching the state: for a state that was closed.
    void Forget();

private:
    void Release();

    lua_State* mState = nullptr;
    std::string mName;
    int mReference = -2;
    std::string mErrorText;
};

// The binding to the Lua library: the entry points of a Lua library, bound by name at start-up,
// and the glue every binding shares. A game need link no Lua library: when none is in the process,
// the system's is loaded by name.
class LuaGlue
{
public:
    enum ApiFlavour : int32_t
    {
        kFlavourNone = 0,
        kFlavourLua51 = 1,
        kFlavourLua52 = 2,
        kFlavourLuaJIT = 3,
    };

    // Binds the entry points of the first Lua library the process has loaded, of Lua 5.1, 5.2 or
    // LuaJIT in that order; when it has none, of the first of the system's that loads by name
    // (liblua5.1.so.0, liblua5.2.so.0, libluajit-5.1.so.2). The first call does the work and
    // every later call gives the same answer without looking anything up. True when bound.
    static bool BindLuaApi();
    // Why no flavour is bound, naming what was looked for; empty once bound.
    static const std::string& GetBindFailure() { return bindFailure; }
    // Looks the library's entry points up into `table`, adapters included; the flavour found,
    // 0 when a required name is missing. Every slot that can be filled is.
    static ApiFlavour BindEntryPoints(GAME::ModuleHandle module, LuaApi& table);
    static ApiFlavour GetApiFlavour() { return apiFlavour; }
    static bool HasBound() { return boundOnce; }

    // The bound entry points; read-only once bound.
    static const LuaApi& Api() { return api; }
    static int RegistryIndex() { return registryIndex; }
    static int UpvalueIndex(int upvalue) { return upvalueBase - upvalue; }
    // Pushes the globals table.
    static void PushGlobals(lua_State* state);

    // Installs the binding in a newly created state: the __luaglue table, its class system and
    // the registry slots.
    static bool Attach(lua_State* state);
    // Formats a line (printf conventions) and hands it to the script's print.
    static void Log(lua_State* state, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The function under a global or dotted name; invalid when there is none.
    static LuaFunction GetFunction(lua_State* state, const char* name);
    // Runs a text as a Lua chunk; precompiled chunks are refused.
    static bool Execute(lua_State* state, const char* text, lua_CFunction handler);
    // Loads a buffer as a chunk under a name, refusing precompiled ones. Lua's status code.
    static int LoadChunk(lua_State* state, const char* buffer, size_t size, const char* chunkName);
    // Message handler of protected calls: replaces the message with a report of the call stack
    // and the visible variables. The report of a deep stack keeps its innermost and outermost
    // frames with a count of those between; each frame lists its first variables of each kind,
    // and each value's text is cut, so that a runaway recursion reports in a bounded size.
    static int ErrorHandler(lua_State* state);
    static constexpr int kReportInnermostFrames = 12;
    static constexpr int kReportOutermostFrames = 10;
    static constexpr int kReportVariablesPerFrame = 64;
    static constexpr size_t kReportValueBytes = 256;
    // Appends a readable listing of the Lua stack.
    static void DumpStack(lua_State* state, std::vector<std::string>& lines);

    // A Lua error unwinds by a long jump in 5.1 and 5.2, past any C++ object's destructor. Native
    // code that holds such objects calls out through these protected forms instead, and raises
    // an error again with RaiseError only from a frame that holds none.
    //
    // The global tostring of the value at `index`, under a protected call without a handler: 0
    // with the result on top, or Lua's error status with the error value on top.
    static int ProtectedToString(lua_State* state, int index);
    // The table's value under `key`, metamethods included; returns as ProtectedToString does.
    static int ProtectedGetField(lua_State* state, int index, const char* key);
    // Raises the value on top as a Lua error; does not return.
    static int RaiseError(lua_State* state);

    // Binds a native function under the last part of `name` (after the last '.', else ':') in
    // the table at stack index `table`; a name bound again gains an overload (luabinding.h).
    template <class R, class... A>
    static void BindFunction(lua_State* state, const char* name, int table, R (*function)(A...),
                             const char* options = "");
    static void BindOverload(lua_State* state, const char* name, int table, Overload* overload);
    // The entry closures Lua sees: several overloads, or one.
    static int Dispatch(lua_State* state);
    static int CallSingle(lua_State* state);
    // Logs the report of a call that fits none of the overloads from `first` on.
    static void ReportNoMatch(lua_State* state, Overload* first);
    // A native type's script name, or its class name once registered as a Lua class.
    template <class T> static std::string TypeName(lua_State* state);

    // The message of the last failed Execute or Attach chunk.
    static const std::string& GetLastError() { return lastError; }

    // Bit 1 attach and binding lines, bit 2 bound-function calls, bit 4 look-ups and calls.
    static uint32_t logFlags;

    // Registry slots of the binding.
    static constexpr int kRegistryGlue = -1;
    static constexpr int kRegistryClassMap = -2;
    static constexpr int kRegistryFunctionRecord = -3;
    static constexpr int kRegistryOwnedBox = -4;
    // Status of a chunk refused because it is precompiled (Lua's syntax-error status).
    static constexpr int kStatusRefused = 3;

private:
    static LuaApi api;
    static ApiFlavour apiFlavour;
    static bool boundOnce;
    static GAME::ModuleHandle module;
    static int registryIndex;
    static int upvalueBase;
    static std::string lastError;
    static std::string bindFailure;
};

} // namespace LUAGLUE

// The definitions of BindFunction and TypeName, with the native types they convert.
#include "script/luabinding.h"
