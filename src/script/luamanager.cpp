/*
 * Runs the engine's Lua state: it opens and closes it, loads scripts into it, and calls script
 * functions at intervals. Initialize needs a Lua library already bound by LuaGlue; it opens the
 * standard libraries, replaces the printing and loading globals with functions that go through the
 * engine's log and file system, and then lets the registered providers add their bindings. Scripts
 * reach back through the Script table, whose functions find the manager through one shared pointer
 * set in Initialize and cleared in Shutdown. Load keeps a record per script so that a name runs
 * once per state, while Update counts down the registrations and calls those that are due.
 */
#include "script/luamanager.h"

#include "script/luabinding.h"

#include "engine/core/log.h"
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "io/filesource.h"
#include "io/filesystem.h"

#include <cstring>

namespace GAME
{

using LUAGLUE::LuaApi;
using LUAGLUE::LuaGlue;

namespace
{

// Registry keys under which a state keeps its two text hooks, out of reach of the globals that
// scripts can overwrite.
constexpr const char* kPrintHook = "__ls_printHook";
constexpr const char* kPanicHook = "__ls_panicHook";

const LuaApi& Lua()
{
    return LuaGlue::Api();
}

// The text goes in as an argument and not as the format, so a percent sign printed by a script
// stays plain text.
void PrintHook(const char* text)
{
    LogUncategorised(kLogScript, "%s", text);
}

void PanicHook(const char* text)
{
    LogUncategorised(kLogScriptError, "%s", text);
}

using TextHook = void (*)(const char*);

// Fetches the hook from the registry and calls it. A key that was not set yields nil, fails the
// type test, and the text is dropped.
void CallHook(lua_State* state, const char* key, const char* text)
{
    Lua().getfield(state, LuaGlue::RegistryIndex(), key);
    if (Lua().type(state, -1) == LUAGLUE::kTypeLightUserData)
    {
        reinterpret_cast<TextHook>(Lua().touserdata(state, -1))(text);
    }
    // Setting the top to -2 pops one value, here the looked-up hook; the stack ends as it began
    // whether or not a hook was called.
    Lua().settop(state, -2);
}

// Stores the function's address as light userdata, the one type CallHook accepts; setfield pops it
// again.
void SetHook(lua_State* state, const char* key, TextHook hook)
{
    Lua().pushlightuserdata(state, reinterpret_cast<void*>(hook));
    Lua().setfield(state, LuaGlue::RegistryIndex(), key);
}

// The arguments' texts joined by single spaces, one line in the log; false, with the error on
// top, when a conversion raised one.
bool PrintLine(lua_State* state)
{
    // Taken before the loop because each conversion pushes its result; arguments 1 to count keep
    // their places below it.
    const int count = Lua().gettop(state);
    std::string line;
    for (int index = 1; index <= count; ++index)
    {
        // On failure the error value stays on top for Print to raise. Returning first destroys the
        // line, which a long jump from here would skip.
        if (LuaGlue::ProtectedToString(state, index) != 0)
        {
            return false;
        }
        // A conversion that gives something other than a string adds neither text nor a space. For
        // print("a", 2) the line grows from "a" to "a 2".
        if (Lua().type(state, -1) == LUAGLUE::kTypeString)
        {
            if (index > 1)
            {
                line += ' ';
            }
            line += Lua().tolstring(state, -1, nullptr);
        }
        Lua().settop(state, -2);
    }
    CallHook(state, kPrintHook, line.c_str());
    return true;
}

// The state's print. A tostring that fails raises its error to the script once the line is
// gone, as an unprotected call would have.
int Print(lua_State* state)
{
    return PrintLine(state) ? 0 : LuaGlue::RaiseError(state);
}

// Lua calls this for an error outside any protected call and ends the process once it returns, so
// the log line is the last trace. The isstring test also accepts numbers; other error values are
// logged as an empty text.
int Panic(lua_State* state)
{
    const char* message = Lua().isstring(state, -1) != 0 ? Lua().tolstring(state, -1, nullptr) : "";
    CallHook(state, kPanicHook, message);
    return 0;
}

// A script's bytes through the engine's file system, under the normalised name.
bool ReadScript(const std::string& name, std::string& content)
{
    // With no engine or no file system the script counts as not found, the same answer as for a
    // file that fails to open.
    FileSystem* files = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
    File* file = files != nullptr ? files->OpenFile(name.c_str(), kFileModeRead) : nullptr;
    if (file == nullptr)
    {
        return false;
    }
    const unsigned length = file->GetLength();
    // An empty file is not locked; it gives empty content and still counts as read.
    const void* bytes = length > 0 ? file->Lock() : nullptr;
    content.assign(static_cast<const char*>(bytes), bytes != nullptr ? length : 0);
    if (bytes != nullptr)
    {
        file->Unlock();
    }
    // Closed only after the bytes were copied into the content, which from then on does not depend
    // on the file.
    files->CloseFile(file);
    return true;
}

// Leaves nil and the message of a failed load, as Lua's own loaders do.
int LoadFailure(lua_State* state)
{
    // Expects the message on top and turns it into two results: message; message, nil; message,
    // nil, message; and after the removal nil, message.
    Lua().pushnil(state);
    Lua().pushvalue(state, -2);
    Lua().remove(state, -3);
    return 2;
}

// Loads a file through the engine's file system; Lua status, the chunk or the message on top.
int LoadScriptFile(lua_State* state, std::string name)
{
    // The name is a copy, so normalising it leaves the caller's string alone. The "@" put before
    // it below tells Lua that the chunk comes from a file, and messages then show the file name.
    NormalizeFileName(name);
    std::string content;
    if (!ReadScript(name, content))
    {
        Lua().pushstring(state, ("cannot open " + name).c_str());
        return LUAGLUE::LuaGlue::kStatusRefused;
    }
    return LuaGlue::LoadChunk(state, content.data(), content.size(), ("@" + name).c_str());
}

// Scripts read files through the engine's file system only, never by host paths.
int LoadFile(lua_State* state)
{
    // The exact type is tested, so a number is refused although Lua could convert it to a string.
    if (Lua().type(state, 1) != LUAGLUE::kTypeString)
    {
        Lua().pushstring(state, "loadfile: a file name is required");
        return LoadFailure(state);
    }
    const std::string name = Lua().tolstring(state, 1, nullptr);
    return LoadScriptFile(state, name) == 0 ? 1 : LoadFailure(state);
}

int DoFile(lua_State* state)
{
    // The results are whatever lies above this mark after the call. For dofile("a") the base is 1;
    // the chunk goes to slot 2, the call replaces it with, say, two results, the top is 3 and 2 is
    // returned.
    const int base = Lua().gettop(state);
    int status = LUAGLUE::LuaGlue::kStatusRefused;
    if (Lua().type(state, 1) == LUAGLUE::kTypeString)
    {
        status = LoadScriptFile(state, Lua().tolstring(state, 1, nullptr));
    }
    else
    {
        // The status keeps its refused value here, so this message is raised by the same path as a
        // failed load.
        Lua().pushstring(state, "dofile: a file name is required");
    }
    // Raised with nothing of ours left to destroy, as Lua unwinds by a long jump.
    if (status != 0)
    {
        return LuaGlue::RaiseError(state);
    }
    // An unprotected call with -1 for all results: an error inside the chunk passes straight on to
    // whoever called dofile.
    Lua().call(state, 0, -1);
    return Lua().gettop(state) - base;
}

// Drains a reader function into the chunk; false, with the reader's error on top, when it raised.
bool DrainReader(lua_State* state, std::string& chunk)
{
    for (;;)
    {
        // A copy of the reader is called each time, because the call consumes it and the original
        // must stay in slot 1 for the next round.
        Lua().pushvalue(state, 1);
        if (Lua().pcall(state, 0, 1, 0) != 0)
        {
            return false;
        }
        // Anything but a string ends the chunk, nil being the usual end mark; an empty string
        // below ends it too.
        if (Lua().type(state, -1) != LUAGLUE::kTypeString)
        {
            Lua().settop(state, -2);
            return true;
        }
        size_t size = 0;
        const char* piece = Lua().tolstring(state, -1, &size);
        if (size == 0)
        {
            Lua().settop(state, -2);
            return true;
        }
        // Appended by size, so zero bytes inside a piece survive. The piece must stay on the stack
        // until it is copied, since the pointer belongs to Lua's string.
        chunk.append(piece, size);
        Lua().settop(state, -2);
    }
}

// load's work: the number of results, or -1 with a reader's error on top.
int LoadFromArguments(lua_State* state)
{
    std::string chunk;
    const char* defaultName = "=(load)";
    if (Lua().type(state, 1) == LUAGLUE::kTypeFunction)
    {
        if (!DrainReader(state, chunk))
        {
            // Kept apart from LoadFailure: an error inside the reader is raised to the script,
            // while a chunk that does not load gives nil and a message.
            return -1;
        }
    }
    else if (Lua().type(state, 1) == LUAGLUE::kTypeString || Lua().type(state, 1) == LUAGLUE::kTypeNumber)
    {
        size_t size = 0;
        const char* text = Lua().tolstring(state, 1, &size);
        chunk.assign(text, size);
        defaultName = nullptr;
    }
    else
    {
        Lua().pushstring(state, "load: a string or a reader function is required");
        return LoadFailure(state);
    }
    // A string as second argument names the chunk. Otherwise a drained reader gets "=(load)",
    // which Lua shows as "(load)", and a text is named by itself: load("x=1") is called "x=1" in
    // messages.
    const std::string name = Lua().type(state, 2) == LUAGLUE::kTypeString ? Lua().tolstring(state, 2, nullptr)
                             : defaultName != nullptr                     ? defaultName
                                                                          : chunk;
    return LuaGlue::LoadChunk(state, chunk.data(), chunk.size(), name.c_str()) == 0 ? 1 : LoadFailure(state);
}

// load and loadstring with precompiled chunks refused; a reader function is drained first. A
// reader's error reaches the script once the chunk read so far is gone.
int SafeLoad(lua_State* state)
{
    // The work sits in its own function so that its strings are destroyed on return, before
    // RaiseError jumps past this frame.
    const int results = LoadFromArguments(state);
    return results >= 0 ? results : LuaGlue::RaiseError(state);
}

// The Script table's functions reach the manager whose state is open: the engine's, or in tools
// and tests the one they made.
LuaManager* gScriptManager = nullptr;

// The result of Load is not passed on: a script learns of a failure through the log, not through a
// return value.
void ScriptLoad(const std::string& file)
{
    if (gScriptManager != nullptr)
    {
        gScriptManager->Load(file);
    }
}

void ScriptRegisterForUpdate(uint32_t object, const std::string& function, int32_t interval)
{
    if (gScriptManager != nullptr)
    {
        gScriptManager->RegisterForUpdates(object, function.c_str(), interval);
    }
}

void ScriptUnregisterForUpdate(uint32_t object, const std::string& function)
{
    if (gScriptManager != nullptr)
    {
        gScriptManager->UnregisterForUpdates(object, function.c_str());
    }
}

void SetGlobalFunction(lua_State* state, const char* name, LUAGLUE::lua_CFunction function)
{
    Lua().pushcclosure(state, function, 0);
    Lua().setglobal(state, name);
}

} // namespace

LuaManager::LuaManager() = default;

LuaManager::~LuaManager()
{
    Shutdown();
}

// A provider registered twice is kept once. The list holds plain pointers that Initialize calls
// for each new state and Shutdown does not clear, so a provider must outlive later
// initialisations; one added while a state is open takes effect at the next.
void LuaManager::RegisterProvider(LuaProvider* provider)
{
    for (LuaProvider* known : mProviders)
    {
        if (known == provider)
        {
            return;
        }
    }
    mProviders.push_back(provider);
}

// Moves the message on top of the stack into the error text. For an error value that is no string
// the text is emptied, so that an older message is not reported in its place.
void LuaManager::TakeError()
{
    lua_State* state = mState.state;
    if (Lua().type(state, -1) == LUAGLUE::kTypeString)
    {
        mState.errorText = Lua().tolstring(state, -1, nullptr);
        Lua().settop(state, -2);
    }
    else
    {
        mState.errorText.clear();
    }
}

bool LuaManager::Initialize(bool client, bool server)
{
    // Checked before Shutdown, so a call without a bound library leaves the manager as it was.
    if (LuaGlue::GetApiFlavour() == LuaGlue::kFlavourNone)
    {
        LogRelease(kLogError, "Lua is off: %s", LuaGlue::GetBindFailure().c_str());
        return false;
    }
    // A second state would leave the first open with references nobody can release.
    Shutdown();
    lua_State* state = Lua().newstateaux();
    if (state == nullptr)
    {
        // Shutdown has just reset this flag, so the answer is false.
        return mInitialized;
    }
    mState.state = state;
    // Goes up by one for each state opened and is not reset by Shutdown, so two states of one
    // manager never share a number.
    ++mGeneration;
    // Set before the providers run, so that scripts they load can already use the Script
    // functions.
    gScriptManager = this;
    mState.garbageCollection = true;
    mState.jitCompilation = true;

    // Lua 5.2's openers return their table without setting the global: set it by name.
    const std::pair<LUAGLUE::lua_CFunction, const char*> openers[] = {
        {Lua().openbase, nullptr},  {Lua().openmath, "math"}, {Lua().openstring, "string"},
        {Lua().opentable, "table"}, {Lua().openjit, nullptr},
    };
    for (const auto& [opener, name] : openers)
    {
        // An opener the bound library lacks, such as the one for jit outside LuaJIT, is passed
        // over.
        if (opener == nullptr)
        {
            continue;
        }
        Lua().pushcclosure(state, opener, 0);
        // Protected, so an opener that raises an error costs only its own library and the loop
        // goes on to the next.
        if (Lua().pcall(state, 0, 1, 0) != 0)
        {
            TakeError();
            continue;
        }
        if (name != nullptr && Lua().type(state, -1) == LUAGLUE::kTypeTable)
        {
            Lua().setglobal(state, name);
        }
        Lua().settop(state, 0);
    }
    // Openers may leave their library tables behind.
    Lua().settop(state, 0);

    // The hook goes in before the function that looks it up. The globals set below must follow the
    // openers, because the base library defines its own print, dofile, loadfile and load, which
    // these replace.
    SetHook(state, kPanicHook, &PanicHook);
    Lua().atpanic(state, &Panic);
    SetHook(state, kPrintHook, &PrintHook);
    SetGlobalFunction(state, "print", &Print);
    SetGlobalFunction(state, "dofile", &DoFile);
    SetGlobalFunction(state, "loadfile", &LoadFile);
    SetGlobalFunction(state, "load", &SafeLoad);
    SetGlobalFunction(state, "loadstring", &SafeLoad);

    // Attach sets up the class system and registry slots of the binding, so it precedes the
    // functions bound by BindScriptTable and the providers.
    LuaGlue::Attach(state);
    BindScriptTable();
    for (LuaProvider* provider : mProviders)
    {
        provider->RegisterBindings(*this);
    }
    // Only the true side is set; the other global stays nil, which a script's condition reads as
    // false. Both come after the providers, whose RegisterBindings therefore runs without them.
    if (client)
    {
        Lua().pushboolean(state, 1);
        Lua().setglobal(state, "Client");
    }
    if (server)
    {
        Lua().pushboolean(state, 1);
        Lua().setglobal(state, "Server");
    }
    mInitialized = true;
    return true;
}

void LuaManager::BindScriptTable()
{
    lua_State* state = mState.state;
    Lua().createtable(state, 0, 3);
    // An absolute index, which still names the table when binding pushes further values.
    // BindFunction stores under the part after the dot, so "Script.Load" becomes the field Load.
    const int table = Lua().gettop(state);
    LuaGlue::BindFunction(state, "Script.Load", table, &ScriptLoad);
    LuaGlue::BindFunction(state, "Script.RegisterForUpdate", table, &ScriptRegisterForUpdate);
    LuaGlue::BindFunction(state, "Script.UnregisterForUpdate", table, &ScriptUnregisterForUpdate);
    Lua().setglobal(state, "Script");
}

bool LuaManager::Load(const std::string& fileName)
{
    std::string name = fileName;
    NormalizeFileName(name);
    for (const Script& script : mScripts)
    {
        if (script.name == name)
        {
            // A script that failed is not tried again in this state, and stays a failure.
            return script.loaded;
        }
    }
    if (mState.state == nullptr)
    {
        return false;
    }
    std::string content;
    if (!ReadScript(name, content))
    {
        LogUncategorised(kLogScriptError, "Failed to load Lua script '%s', file doesn't exist!",
                         name.c_str());
        // No record is made for a missing file, so a later Load of the same name looks for it
        // again.
        return false;
    }
    Script script;
    script.name = name;
    script.length = uint32_t(content.size());
    script.digest = MD5::Compute(content.data(), script.length);
    // Recorded before it runs, with loaded still false. If a loads b and b loads a, the inner call
    // finds the record and returns false instead of recursing without end.
    mScripts.push_back(script);

    lua_State* state = mState.state;
    int status = LuaGlue::LoadChunk(state, content.data(), content.size(), ("@" + name).c_str());
    if (status == 0)
    {
        status = Lua().pcall(state, 0, 0, 0);
    }
    if (status != 0)
    {
        TakeError();
        LogUncategorised(kLogScriptError, "Failed to load Lua script '%s'", name.c_str());
        LogUncategorised(kLogScriptError, "%s", mState.errorText.c_str());
        return false;
    }
    LogUncategorised(kLogScript, "Loaded Lua script '%s', %u bytes [%s]", name.c_str(), script.length,
                     script.digest.ToString().c_str());
    // Found again by name: a script may have loaded others meanwhile.
    for (Script& known : mScripts)
    {
        if (known.name == name)
        {
            known.loaded = true;
        }
    }
    return true;
}

// Code run this way leaves no script record, so the same text runs again at each call. Errors
// carry the stack report of ErrorHandler, unlike those in Load, which calls without a handler.
bool LuaManager::RunCode(const char* text)
{
    if (mState.state == nullptr || text == nullptr)
    {
        return false;
    }
    if (!LuaGlue::Execute(mState.state, text, &LuaGlue::ErrorHandler))
    {
        LogUncategorised(kLogScriptError, "%s", LuaGlue::GetLastError().c_str());
        return false;
    }
    return true;
}

void LuaManager::RegisterForUpdates(uint32_t object, const char* function, int32_t interval)
{
    LUAGLUE::LuaFunction call;
    if (mState.state != nullptr && function != nullptr)
    {
        // The name is resolved once, here. Assigning another function to the global later does not
        // change what Update calls.
        call = LuaGlue::GetFunction(mState.state, function);
    }
    if (!call.IsValid())
    {
        LogUncategorised(kLogScriptError,
                         "Error registering object %u for updates, function '%s' does not exist!", object,
                         function != nullptr ? function : "");
        return;
    }
    Registration registration;
    registration.object = object;
    registration.function = function;
    registration.interval = interval;
    registration.call = std::move(call);
    // Duplicates are not looked for: the same object and function registered twice are called
    // twice and need two calls to unregister.
    mRegistrations.push_back(std::move(registration));
}

// Removes the first entry whose object and function name both match. The last entry fills the gap,
// so order is not kept: removing A from A, B, C leaves C, B.
void LuaManager::UnregisterForUpdates(uint32_t object, const char* function)
{
    for (size_t i = 0; i < mRegistrations.size(); ++i)
    {
        if (mRegistrations[i].object == object && function != nullptr &&
            mRegistrations[i].function == function)
        {
            // Skipped for the last entry, which would otherwise be moved onto itself.
            if (i + 1 != mRegistrations.size())
            {
                mRegistrations[i] = std::move(mRegistrations.back());
            }
            mRegistrations.pop_back();
            return;
        }
    }
}

void LuaManager::Update(int ms)
{
    // Countdowns stand still while game time is paused, so no calls pile up for the moment it
    // resumes.
    if (IsGameTimePaused())
    {
        return;
    }
    // The size is read anew each round because a called function may add or remove registrations.
    for (size_t i = 0; i < mRegistrations.size(); ++i)
    {
        Registration& registration = mRegistrations[i];
        if (registration.countdown > 0)
        {
            registration.countdown -= ms;
        }
        // With an interval of 100 and steps of 40, a fresh countdown goes 60, 20, -20 and the call
        // comes at the third step. An interval of zero or less calls at each update.
        if (registration.countdown <= 0)
        {
            // The call may register and unregister, even itself: the list may move or shrink
            // under it, so the call goes through a handle of its own.
            const int reference = registration.call.GetReference();
            LUAGLUE::LuaFunction call(mState.state, registration.function.c_str(), reference);
            const bool succeeded = call.CallWithInteger(int(registration.object), &LuaGlue::ErrorHandler);
            // The handle only borrowed the reference. Without this its destructor would release
            // what the registration still owns.
            call.Forget();
            // The entry is fetched again by index, since the earlier reference may dangle after
            // the call. The error text is stored only if the slot still holds the same function.
            if (i < mRegistrations.size())
            {
                Registration& now = mRegistrations[i];
                if (!succeeded && now.call.GetReference() == reference)
                {
                    now.call.SetErrorText(call.GetErrorText());
                }
                // Restarts from the full interval; the overrun is not carried over, and one long
                // step gives one call, not several.
                now.countdown = now.interval;
            }
        }
    }
}

void LuaManager::CollectGarbage()
{
    if (mState.state != nullptr)
    {
        Lua().gc(mState.state, 2, 0); // collect
    }
}

void LuaManager::EnableGarbageCollection(bool enable)
{
    // A request for the setting already in force does nothing and logs nothing.
    if (mState.state == nullptr || mState.garbageCollection == enable)
    {
        return;
    }
    Lua().gc(mState.state, enable ? 1 : 0, 0); // restart or stop
    mState.garbageCollection = enable;
    LogUncategorised(kLogNormal,
                     enable ? "Lua: Garbage collection enabled!" : "Lua: Garbage collection disabled!");
}

void LuaManager::DumpStack()
{
    if (mState.state == nullptr)
    {
        return;
    }
    std::vector<std::string> lines;
    LuaGlue::DumpStack(mState.state, lines);
    for (const std::string& line : lines)
    {
        LogUncategorised(kLogNormal, "%s", line.c_str());
    }
}

void LuaManager::LogInfo()
{
    if (mState.state == nullptr)
    {
        return;
    }
    Engine* engine = gEngine;
    if (engine == nullptr)
    {
        return;
    }
    engine->LogSeparator(kLogNormal, '=');
    const unsigned kilobytes = unsigned(Lua().gc(mState.state, 3, 0)); // count
    const unsigned bytes = unsigned(Lua().gc(mState.state, 4, 0));     // count in bytes
    // The first count is in whole kilobytes and the second is the remainder: 300 and 512 give 300
    // * 1024 + 512 = 307712 bytes.
    engine->Log(kLogNormal, "Lua VM using %u bytes", kilobytes * 1024 + bytes);
    engine->LogSeparator(kLogNormal, '-');
    engine->Log(kLogNormal, "%u scripts loaded", unsigned(mScripts.size()));
    for (const Script& script : mScripts)
    {
        // A plus marks a script that ran to its end, a minus one that failed or is still running.
        engine->Log(kLogNormal, "%c %s, %u bytes [%s]", script.loaded ? '+' : '-', script.name.c_str(),
                    script.length, script.digest.ToString().c_str());
    }
    engine->LogSeparator(kLogNormal, '-');
    engine->Log(kLogNormal,
                mState.garbageCollection ? "Garbage Collection: Enabled" : "Garbage Collection: Disabled");
    engine->Log(kLogNormal, mState.jitCompilation ? "Jit Compilation: Enabled" : "Jit Compilation: Disabled");
    engine->LogSeparator(kLogNormal, '=');
}

// May be called at any time, also twice or without a state; Initialize and the destructor both
// rely on that.
void LuaManager::Shutdown()
{
    // References die with the state: forget them instead of releasing into a closed one.
    for (Registration& registration : mRegistrations)
    {
        registration.call.Forget();
    }
    mRegistrations.clear();
    mScripts.clear();
    if (mState.state != nullptr)
    {
        mState.errorText.clear();
        Lua().close(mState.state);
        mState.state = nullptr;
        // Another manager may have opened its state since; its pointer is then left in place.
        if (gScriptManager == this)
        {
            gScriptManager = nullptr;
        }
    }
    mInitialized = false;
}

} // namespace GAME
