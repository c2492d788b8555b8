#pragma once
// Native functions bound into Lua by signature: several overloads may share one name, the one
// whose parameters fit the arguments runs, and a call that fits none writes a report instead of
// raising a Lua error.
#include "script/luaglue.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace LUAGLUE
{

// What an owned-object box deletes when Lua collects it.
class OwnedObject
{
public:
    virtual ~OwnedObject() = default;
};

// One native signature bound under a name.
class Overload : public OwnedObject
{
public:
    explicit Overload(const char* name) : mName(name) {}
    // A format text with one "%s" for the function name, e.g. "void %s(const string&)".
    virtual std::string Signature(lua_State* state) const = 0;
    virtual bool Flag() const { return false; }
    // Trailing parameters left out of the signature text.
    virtual int OmittedParameters() const { return 0; }
    // Converts the arguments, calls, pushes the result; the number of results.
    virtual int Invoke(lua_State* state) = 0;
    // 0 (no match) to 4 (exact).
    virtual int Match(lua_State* state) = 0;

    const std::string& GetName() const { return mName; }
    Overload* next = nullptr;

private:
    std::string mName;
};

// A Lua number truncated toward zero into 64 bits; NaN gives 0 and numbers past the range the
// nearest end, as a float-to-integer cast of one out of range is undefined.
inline int64_t TruncateNumber(lua_Number value)
{
    if (!(value == value))
    {
        return 0;
    }
    if (value >= 9223372036854775807.0)
    {
        return INT64_MAX;
    }
    if (value <= -9223372036854775808.0)
    {
        return INT64_MIN;
    }
    return int64_t(value);
}

// The script-facing vocabulary of native types, their argument tests and conversions.
template <class T> struct LuaValue;

template <> struct LuaValue<void>
{
    static constexpr const char* kName = "void";
};
template <> struct LuaValue<int32_t>
{
    static constexpr const char* kName = "int32";
    static bool Test(lua_State* s, int i) { return LuaGlue::Api().isnumber(s, i) != 0; }
    // Truncated toward zero, keeping the low 32 bits.
    static int32_t Get(lua_State* s, int i)
    {
        return int32_t(uint32_t(uint64_t(TruncateNumber(LuaGlue::Api().tonumber(s, i)))));
    }
    static void Push(lua_State* s, int32_t v) { LuaGlue::Api().pushnumber(s, lua_Number(v)); }
};
template <> struct LuaValue<uint32_t>
{
    static constexpr const char* kName = "uint32";
    static bool Test(lua_State* s, int i) { return LuaGlue::Api().isnumber(s, i) != 0; }
    // Through 64 bits, keeping the low 32: negative numbers wrap as the library's callers expect.
    static uint32_t Get(lua_State* s, int i)
    {
        return uint32_t(uint64_t(TruncateNumber(LuaGlue::Api().tonumber(s, i))));
    }
    static void Push(lua_State* s, uint32_t v) { LuaGlue::Api().pushnumber(s, lua_Number(v)); }
};
template <> struct LuaValue<bool>
{
    static constexpr const char* kName = "bool";
    static bool Test(lua_State* s, int i) { return LuaGlue::Api().type(s, i) == kTypeBoolean; }
    static bool Get(lua_State* s, int i) { return LuaGlue::Api().toboolean(s, i) != 0; }
    static void Push(lua_State* s, bool v) { LuaGlue::Api().pushboolean(s, v ? 1 : 0); }
};
template <> struct LuaValue<double>
{
    static constexpr const char* kName = "float64";
    static bool Test(lua_State* s, int i) { return LuaGlue::Api().isnumber(s, i) != 0; }
    static double Get(lua_State* s, int i) { return LuaGlue::Api().tonumber(s, i); }
    static void Push(lua_State* s, double v) { LuaGlue::Api().pushnumber(s, v); }
};
template <> struct LuaValue<float>
{
    static constexpr const char* kName = "float32";
    static bool Test(lua_State* s, int i) { return LuaGlue::Api().isnumber(s, i) != 0; }
    static float Get(lua_State* s, int i)
    {
        const lua_Number value = LuaGlue::Api().tonumber(s, i);
        constexpr lua_Number kMax = 3.4028234663852886e38;
        return value > kMax ? float(INFINITY) : value < -kMax ? -float(INFINITY) : float(value);
    }
    static void Push(lua_State* s, float v) { LuaGlue::Api().pushnumber(s, lua_Number(v)); }
};
template <> struct LuaValue<std::string>
{
    static constexpr const char* kName = "string";
    static bool Test(lua_State* s, int i) { return LuaGlue::Api().isstring(s, i) != 0; }
    static std::string Get(lua_State* s, int i)
    {
        size_t size = 0;
        const char* text = LuaGlue::Api().tolstring(s, i, &size);
        return text != nullptr ? std::string(text, size) : std::string();
    }
    static void Push(lua_State* s, const std::string& v) { LuaGlue::Api().pushstring(s, v.c_str()); }
};

// Class identifiers of native types registered as Lua classes; 0 while a type is not one.
template <class T> struct LuaClassId
{
    static int32_t id;
};
template <class T> int32_t LuaClassId<T>::id = 0;

// The class name of a type registered as a Lua class, else its static script name.
std::string ClassOrTypeName(lua_State* state, int32_t classId, const char* staticName);

template <class T> std::string LuaGlue::TypeName(lua_State* state)
{
    using Base = std::remove_cv_t<std::remove_reference_t<T>>;
    std::string name = ClassOrTypeName(state, LuaClassId<Base>::id, LuaValue<Base>::kName);
    if constexpr (std::is_reference_v<T> && std::is_const_v<std::remove_reference_t<T>>)
    {
        name = "const " + name + "&";
    }
    return name;
}

template <class R, class... A> class NativeOverload : public Overload
{
public:
    using Function = R (*)(A...);
    NativeOverload(const char* name, Function function) : Overload(name), mFunction(function) {}

    std::string Signature(lua_State* state) const override
    {
        std::string text = LuaGlue::TypeName<R>(state) + " %s(";
        bool first = true;
        ((text += (first ? "" : ", ") + LuaGlue::TypeName<A>(state), first = false), ...);
        return text + ")";
    }
    int Match(lua_State* state) override { return Fits(state, std::index_sequence_for<A...>()) ? 4 : 0; }
    int Invoke(lua_State* state) override { return Call(state, std::index_sequence_for<A...>()); }

private:
    template <class T> using Value = LuaValue<std::remove_cv_t<std::remove_reference_t<T>>>;

    template <size_t... I> bool Fits(lua_State* state, std::index_sequence<I...>) const
    {
        return LuaGlue::Api().gettop(state) == int(sizeof...(A)) &&
               (Value<A>::Test(state, int(I) + 1) && ...);
    }
    template <size_t... I> int Call(lua_State* state, std::index_sequence<I...>)
    {
        if constexpr (std::is_void_v<R>)
        {
            mFunction(Value<A>::Get(state, int(I) + 1)...);
            return 0;
        }
        else
        {
            Value<R>::Push(state, mFunction(Value<A>::Get(state, int(I) + 1)...));
            return 1;
        }
    }

    Function mFunction;
};

// The engine's bindings pass no options.
template <class R, class... A>
void LuaGlue::BindFunction(lua_State* state, const char* name, int table, R (*function)(A...), const char*)
{
    BindOverload(state, name, table, new NativeOverload<R, A...>(name, function));
}

// Finalisers of the registry's function-record and owned-box metatables.
int CollectFunctionRecord(lua_State* state);
int CollectOwnedBox(lua_State* state);

} // namespace LUAGLUE
