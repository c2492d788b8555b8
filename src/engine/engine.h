#pragma once
#include "engine/logpriority.h"

namespace GAME
{

// The root object of the library. The game program creates one and stores it in gEngine.
class Engine
{
public:
    Engine();
    virtual ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The categorised log: only the "Release" category reaches the log files.
    virtual void Log(LogPriority priority, unsigned int category, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));
    // The uncategorised log writes nothing.
    virtual void Log(LogPriority priority, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    virtual void LogSeparator(LogPriority priority, char separator) const;
};

extern Engine* gEngine;
extern unsigned int gLogNoCategory;
extern unsigned int gLogEngine;
extern unsigned int gLogGraphics;
extern unsigned int gLogRelease;

} // namespace GAME
