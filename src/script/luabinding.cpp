#include "script/luabinding.h"

#include <cstdio>
#include <cstring>

namespace LUAGLUE
{

namespace
{

constexpr size_t kSignatureLineBytes = 264;
constexpr int kGlobals51 = -10002;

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

std::string SignatureLine(lua_State* state, const Overload& overload)
{
    char line[kSignatureLineBytes];
    std::snprintf(line, sizeof line, overload.Signature(state).c_str(), overload.GetName().c_str());
    return line;
}

std::string ArgumentTypeName(lua_State* state, int index)
{
    switch (Lua().type(state, index))
    {
    case kTypeNil:
        return "nil";
    case kTypeBoolean:
        return "bool";
    case kTypeLightUserData:
        return "lightuserdata";
    case kTypeNumber:
        return "number";
    case kTypeString:
        return "string";
    case kTypeTable:
        return "table";
    case kTypeFunction:
        return "function";
    case kTypeThread:
        return "thread";
    case kTypeUserData:
        break;
    default:
        return "unknown";
    }
    std::string name = "userdata";
    if (Lua().getmetatable(state, index) != 0)
    {
        Lua().getfield(state, -1, "__class");
        if (Lua().type(state, -1) == kTypeTable)
        {
            Lua().getfield(state, -1, "__cname");
            if (Lua().type(state, -1) == kTypeString)
            {
                name = Lua().tolstring(state, -1, nullptr);
                // Native objects carry a flag byte after their pointer; bit 0 marks a constant.
                const auto* bytes = static_cast<const unsigned char*>(Lua().touserdata(state, index));
                if (bytes != nullptr && (bytes[sizeof(void*)] & 1) != 0)
                {
                    name = "const " + name;
                }
            }
            Lua().settop(state, -2);
        }
        Lua().settop(state, -3);
    }
    return name;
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
    if (Lua().type(state, -1) != kTypeNil)
    {
        Lua().getfield(state, -1, "__cname");
        if (Lua().type(state, -1) == kTypeString)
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
    if ((logFlags & 2) != 0 && first != nullptr)
    {
        Log(state, "LuaGlue::FunctionCall - '%s': failed", first->GetName().c_str());
    }
    const int count = api.gettop(state);
    std::string message = "No matching function found";
    if (count > 0)
    {
        message += " for arguments '";
        for (int index = 1; index <= count; ++index)
        {
            message += (index > 1 ? ", " : "") + ArgumentTypeName(state, index);
        }
        message += "'";
    }
    message += ", available overloads are...";
    for (Overload* overload = first; overload != nullptr; overload = overload->next)
    {
        message += "\n" + SignatureLine(state, *overload);
    }
    api.pushstring(state, message.c_str());
    ErrorHandler(state);
    const std::string report = api.isstring(state, -1) != 0 ? api.tolstring(state, -1, nullptr) : message;
    api.settop(state, -2);
    Log(state, "%s", report.c_str());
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
