#pragma once
// The names the render debugger prints for the numeric render states a device reports.
#include <cstdint>

namespace GAME
{

// Each gives "UNKNOWN" for a value outside its list, so a snapshot from a newer or faulty device
// still prints.
const char* GetSamplerValueName(int32_t value);     // address modes and filters share one list
const char* GetBlendFactorName(int32_t value);      // "One", "Zero", "DstColor", ...
const char* GetCompareFunctionName(int32_t value);  // "Never" ... "Always"
const char* GetStencilOperationName(int32_t value); // "Keep" ... "Descrsat"

} // namespace GAME
