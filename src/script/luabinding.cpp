#include "script/luabinding.h"

#include <cstring>

namespace LUAGLUE
{

namespace
{

constexpr size_t kSignatureLineBytes = 264;

const LuaApi& Lua()
{
    return LuaGlue::Api();
}

// A full userdata: the name bound and the overloads, newest first.
struct FunctionRecord
{
    char* name;
    Overload* first;
};

// A full userdata holding one owned object; empty once its overload moved into a record.
struct OwnedBox
{
    OwnedObject* object;
};

const char* KeyOf(const char* name)
{
    if (const char* dot = std::strrchr(name, '.'))
    {
        return dot + 1;
    }
    if (const char* colon = std::strrchr(name, ':'))
    {
        return colon + 1;
    }
    return name;
}

// The overload's signature text with its one "%s" replaced by the name. Class names come from
// tables scripts can change, so the text is never used as a format.
std::string SignatureLine(lua_State* state, const Overload& overload)
{
    std::string line = overload.Signature(state);
    size_t at = line.find(" %s(");
    at = at != std::string::npos ? at + 1 : line.find("%s");
    if (at != std::string::npos)
    {
        line.replace(at, 2, overload.GetName());
    }
    if (line.size() >= kSignatureLineBytes)
    {
        line.resize(kSignatureLineBytes - 1);
    }
    return line;
}

// Leaves only the error on top of the stack as it was at `top`; false.
bool KeepError(lua_State* state, int top)
{
    Lua().replace(state, top + 1);
    Lua().settop(state, top + 1);
    return false;
}

// The script name of the argument at `index`; false, with the error on top, when a metamethod met
// on the way raised one.
bool ArgumentTypeName(lua_State* state, int index, std::string& name)
{
    switch (Lua().type(state, index))
    {
    case kTypeNil:
        name = "nil";
        return true;
    case kTypeBoolean:
        name = "bool";
        return true;
    case kTypeLightUserData:
        name = "lightuserdata";
        return true;
    case kTypeNumber:
        name = "number";
        return true;
    case kTypeString:
        name = "string";
        return true;
    case kTypeTable:
        name = "table";
        return true;
    case kTypeFunction:
        name = "function";
        return true;
    case kTypeThread:
        name = "thread";
        return true;
    case kTypeUserData:
        break;
    default:
        name = "unknown";
        return true;
    }
    name = "userdata";
    const int top = Lua().gettop(state);
    if (Lua().getmetatable(state, index) == 0)
    {
        return true;
    }
    if (LuaGlue::ProtectedGetField(state, -1, "__class") != 0)
    {
        return KeepError(state, top);
    }
    if (Lua().type(state, -1) == kTypeTable)
    {
        if (LuaGlue::ProtectedGetField(state, -1, "__cname") != 0)
        {
            return KeepError(state, top);
        }
        if (Lua().type(state, -1) == kTypeString)
        {
            name = Lua().tolstring(state, -1, nullptr);
            // Native objects the glue made carry a flag byte after their pointer, bit 0 marking a
            // constant; a userdata made elsewhere may be shorter.
            const auto* bytes = static_cast<const unsigned char*>(Lua().touserdata(state, index));
            if (bytes != nullptr && Lua().objlen(state, index) > sizeof(void*) &&
                (bytes[sizeof(void*)] & 1) != 0)
            {
                name = "const " + name;
            }
        }
    }
    Lua().settop(state, top);
    return true;
}

// Builds the no-match report and logs it; false, with the error on top, when naming an argument
// raised one.
bool LogNoMatch(lua_State* state, Overload* first)
{
    if ((LuaGlue::logFlags & 2) != 0 && first != nullptr)
    {
        LuaGlue::Log(state, "LuaGlue::FunctionCall - '%s': failed", first->GetName().c_str());
    }
    const int count = Lua().gettop(state);
    std::string message = "No matching function found";
    if (count > 0)
    {
        message += " for arguments '";
        for (int index = 1; index <= count; ++index)
        {
            std::string name;
            if (!ArgumentTypeName(state, index, name))
            {
                return false;
            }
            message += (index > 1 ? ", " : "") + name;
        }
        message += "'";
    }
    message += ", available overloads are...";
    for (Overload* overload = first; overload != nullptr; overload = overload->next)
    {
        message += "\n" + SignatureLine(state, *overload);
    }
    Lua().pushstring(state, message.c_str());
    LuaGlue::ErrorHandler(state);
    const std::string report = Lua().isstring(state, -1) != 0 ? Lua().tolstring(state, -1, nullptr) : message;
    Lua().settop(state, -2);
    LuaGlue::Log(state, "%s", report.c_str());
    return true;
}

} // namespace

std::string ClassOrTypeName(lua_State* state, int32_t classId, const char* staticName)
{
    if (state == nullptr || classId == 0)
    {
        return staticName;
    }
    Lua().rawgeti(state, LuaGlue::RegistryIndex(), LuaGlue::kRegistryClassMap);
    Lua().pushinteger(state, classId);
    Lua().rawget(state, -2);
    std::string name = staticName;
    // A class table whose metamethods raise keeps the type's static name.
    if (Lua().type(state, -1) != kTypeNil)
    {
        if (LuaGlue::ProtectedGetField(state, -1, "__cname") == 0 && Lua().type(state, -1) == kTypeString)
        {
            name = Lua().tolstring(state, -1, nullptr);
        }
        Lua().settop(state, -2);
    }
    Lua().settop(state, -3);
    return name;
}

void LuaGlue::BindOverload(lua_State* state, const char* name, int table, Overload* overload)
{
    if (apiFlavour == kFlavourLua52 && table == kGlobals51)
    {
        PushGlobals(state);
        BindOverload(state, name, api.gettop(state), overload);
        api.settop(state, -2);
        return;
    }
    if (table < 0 && table > registryIndex)
    {
        table = api.gettop(state) + table + 1;
    }
    const char* key = KeyOf(name);
    api.pushstring(state, key);
    api.rawget(state, table);

    FunctionRecord* record = nullptr;
    if (api.iscfunction(state, -1) != 0 && api.tocfunction(state, -1) == &LuaGlue::Dispatch)
    {
        api.getupvalue(state, -1, 1);
        record = static_cast<FunctionRecord*>(api.touserdata(state, -1));
        api.settop(state, -2);
    }
    else if (api.iscfunction(state, -1) != 0 && api.tocfunction(state, -1) == &LuaGlue::CallSingle)
    {
        api.getupvalue(state, -1, 1);
        auto* box = static_cast<OwnedBox*>(api.touserdata(state, -1));
        api.settop(state, -2);
        record = static_cast<FunctionRecord*>(api.newuserdata(state, sizeof(FunctionRecord)));
        record->name = strdup(name);
        record->first = static_cast<Overload*>(box->object);
        box->object = nullptr;
        api.rawgeti(state, registryIndex, kRegistryFunctionRecord);
        api.setmetatable(state, -2);
        api.pushcclosure(state, &LuaGlue::Dispatch, 1);
        api.setfield(state, table, key);
    }

    if (record != nullptr)
    {
        overload->next = record->first;
        record->first = overload;
    }
    else
    {
        api.pushstring(state, key);
        auto* box = static_cast<OwnedBox*>(api.newuserdata(state, sizeof(OwnedBox)));
        box->object = overload;
        api.rawgeti(state, registryIndex, kRegistryOwnedBox);
        api.setmetatable(state, -2);
        api.pushcclosure(state, &LuaGlue::CallSingle, 1);
        api.rawset(state, table);
    }
    api.settop(state, -2);
    if ((logFlags & 1) != 0)
    {
        Log(state, "LuaGlue::BindFunction - '%s'", SignatureLine(state, *overload).c_str());
    }
}

int LuaGlue::Dispatch(lua_State* state)
{
    auto* record = static_cast<FunctionRecord*>(api.touserdata(state, UpvalueIndex(1)));
    Overload* best = nullptr;
    int bestScore = 0;
    for (Overload* overload = record != nullptr ? record->first : nullptr; overload != nullptr;
         overload = overload->next)
    {
        const int score = overload->Match(state);
        if (score > bestScore)
        {
            best = overload;
            bestScore = score;
            if (score == 4)
            {
                break;
            }
        }
    }
    if (best == nullptr)
    {
        ReportNoMatch(state, record != nullptr ? record->first : nullptr);
        return 0;
    }
    if ((logFlags & 2) != 0)
    {
        Log(state, "LuaGlue::FunctionCall - '%s': success", record->name);
    }
    return best->Invoke(state);
}

int LuaGlue::CallSingle(lua_State* state)
{
    auto* box = static_cast<OwnedBox*>(api.touserdata(state, UpvalueIndex(1)));
    // A closure kept by a script after its overload moved into a record has an empty box.
    auto* overload = box != nullptr ? static_cast<Overload*>(box->object) : nullptr;
    if (overload == nullptr)
    {
        Log(state,
            "LuaGlue::FunctionCall - a function that was bound again was called through an old reference");
        return 0;
    }
    if (overload->Match(state) != 4)
    {
        ReportNoMatch(state, overload);
        return 0;
    }
    if ((logFlags & 2) != 0)
    {
        Log(state, "LuaGlue::FunctionCall - '%s': success", overload->GetName().c_str());
    }
    return overload->Invoke(state);
}

void LuaGlue::ReportNoMatch(lua_State* state, Overload* first)
{
    // A metamethod's error met while naming the arguments reaches the script as before, raised
    // here where nothing of the report is left to destroy.
    if (!LogNoMatch(state, first))
    {
        RaiseError(state);
    }
}

int CollectFunctionRecord(lua_State* state)
{
    auto* record = static_cast<FunctionRecord*>(Lua().touserdata(state, 1));
    if (record != nullptr)
    {
        for (Overload* overload = record->first; overload != nullptr;)
        {
            Overload* next = overload->next;
            delete overload;
            overload = next;
        }
        std::free(record->name);
        record->first = nullptr;
        record->name = nullptr;
    }
    return 0;
}

int CollectOwnedBox(lua_State* state)
{
    auto* box = static_cast<OwnedBox*>(Lua().touserdata(state, 1));
    if (box != nullptr)
    {
        delete box->object;
        box->object = nullptr;
    }
    return 0;
}

} // namespace LUAGLUE
