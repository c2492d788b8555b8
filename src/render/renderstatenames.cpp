/*
 * Turns a numeric render state into text by using it as an index into a fixed table; the four
 * public lookups differ only in the table they hand to one bounds-checked helper.
 */
#include "render/renderstatenames.h"

#include <cstddef>

namespace GAME
{

namespace
{

constexpr const char* kUnknownState = "UNKNOWN";

// Position is the value, here and in the tables below: 4 prints "Point", so inserting an entry
// renumbers those after it.
constexpr const char* kSamplerValues[] = {"Wrap",  "Clamp",  "ClampToBorder", "None",
                                          "Point", "Linear", "Anisotropic"};

constexpr const char* kBlendFactors[] = {
    "One",         "Zero",        "DstColor",    "SrcColor",    "ConstantColor", "DstAlpha",   "SrcAlpha",
    "InvDstAlpha", "InvSrcAlpha", "InvDstColor", "InvSrcColor", "Constant",      "InvConstant"};

constexpr const char* kCompareFunctions[] = {"Never",   "Equal",        "Less",     "LessEqual",
                                             "Greater", "GreaterEqual", "NotEqual", "Always"};

constexpr const char* kStencilOperations[] = {"Keep", "Overwrite", "Increment", "Decrement",
                                              "Zero", "Invert",    "Incrsat",   "Descrsat"};

// N is deduced from the table, so the bound follows when entries are added.
template <size_t N> const char* NameOf(const char* const (&names)[N], int32_t value)
{
    // With eight compare functions, 7 gives "Always" and 8 gives kUnknownState.
    return value >= 0 && static_cast<size_t>(value) < N ? names[value] : kUnknownState;
}

} // namespace

const char* GetSamplerValueName(int32_t value)
{
    return NameOf(kSamplerValues, value);
}

const char* GetBlendFactorName(int32_t value)
{
    return NameOf(kBlendFactors, value);
}

const char* GetCompareFunctionName(int32_t value)
{
    return NameOf(kCompareFunctions, value);
}

const char* GetStencilOperationName(int32_t value)
{
    return NameOf(kStencilOperations, value);
}

} // namespace GAME
