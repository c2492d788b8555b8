#pragma once
// The engine's uncategorised log, reached from code that may run without an engine (tests,
// tools, shutdown): nothing happens when there is none.
#include "engine/engine.h"

namespace GAME
{

template <class... Args> void LogUncategorised(LogPriority priority, const char* format, Args... args)
{
    if (Engine* engine = gEngine)
    {
        // A lone message is text, never a format: its '%' signs print as they stand.
        if constexpr (sizeof...(Args) == 0)
        {
            engine->Log(priority, "%s", format);
        }
        else
        {
            engine->Log(priority, format, args...);
        }
    }
}

} // namespace GAME
