#pragma once
#include <cstdint>

namespace GAME
{

// The level of a log record. kLogNever is never written.
enum LogPriority : int32_t
{
    kLogNormal = 0,
    kLogError = 1,
    kLogWarning = 2,
    kLogScript = 3,
    kLogScriptError = 4,
    kLogNotice = 5,
    kLogNever = 6,
};

} // namespace GAME
