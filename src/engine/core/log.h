#pragma once
#include "engine/core/logpriority.h"

namespace GAME
{

// Writes one record in the "Release" category through gEngine, when an engine exists.
// The message is formatted here, so outside text in it never acts as a format string later.
void LogRelease(LogPriority priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace GAME
