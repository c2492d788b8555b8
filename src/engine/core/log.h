#pragma once
#include "engine/core/logpriority.h"

namespace GAME
{

// Writes one record in the "Release" category through gEngine. Without an engine, or before
// start-up has made the log categories, the line goes to standard error instead, prefixed
// "Engine: " (the first hundred such lines of the process). The message is formatted here, so
// outside text in it never acts as a format string later.
void LogRelease(LogPriority priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace GAME
