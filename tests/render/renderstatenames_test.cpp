/*
 * Checks the functions that turn an int32_t render state value into a text name, running one table
 * of function, value and expected name through a single loop.
 */
#include "render/renderstatenames.h"

#include <gtest/gtest.h>

#include <string>

using namespace GAME;

namespace
{

// Both ends of each list, a value in its middle, and the first values past either end: the
// debugger prints whatever a device reports.
TEST(RenderStateNames, EachValueHasItsNameAndOthersAreUnknown)
{
    using NameFunction = const char* (*)(int32_t);
    struct Case
    {
        // A plain function pointer, so a lookup fits in the table only while it takes one int32_t
        // and returns const char*.
        NameFunction function;
        int32_t value;
        const char* name;
    };
    // The sampler list ends at 6, so 7 must give "UNKNOWN"; adding a name for 7 means changing
    // that row too.
    const Case cases[] = {
        {GetSamplerValueName, 0, "Wrap"},
        {GetSamplerValueName, 2, "ClampToBorder"},
        {GetSamplerValueName, 6, "Anisotropic"},
        {GetSamplerValueName, 7, "UNKNOWN"},
        {GetSamplerValueName, -1, "UNKNOWN"},
        {GetBlendFactorName, 0, "One"},
        {GetBlendFactorName, 8, "InvSrcAlpha"},
        {GetBlendFactorName, 12, "InvConstant"},
        {GetBlendFactorName, 13, "UNKNOWN"},
        {GetBlendFactorName, INT32_MIN, "UNKNOWN"},
        {GetCompareFunctionName, 0, "Never"},
        {GetCompareFunctionName, 3, "LessEqual"},
        {GetCompareFunctionName, 7, "Always"},
        {GetCompareFunctionName, 8, "UNKNOWN"},
        {GetStencilOperationName, 0, "Keep"},
        {GetStencilOperationName, 6, "Incrsat"},
        {GetStencilOperationName, 7, "Descrsat"},
        {GetStencilOperationName, 8, "UNKNOWN"},
        {GetStencilOperationName, INT32_MAX, "UNKNOWN"},
    };
    for (const Case& c : cases)
    {
        // Compares the characters, not the pointers, and a mismatch doesn't stop the loop, so the
        // remaining rows still run.
        EXPECT_STREQ(c.function(c.value), c.name) << c.value;
    }
}

} // namespace
