#pragma once
// The crowd's assertion sites report every time through the engine's assertion report (a crowd
// fault repeats each frame, and a registered callback counts each one), then go on.
#include "engine/core/asserthandler.h"

#define CROWD_ASSERT_MSG(condition, message)                                                                 \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition) && ::GAME::ReportAssertion(#condition, message, __FILE__, __LINE__, nullptr))       \
        {                                                                                                    \
            ::GAME::AssertDebugBreak();                                                                      \
        }                                                                                                    \
    } while (false)

#define CROWD_ASSERT(condition) CROWD_ASSERT_MSG(condition, nullptr)
