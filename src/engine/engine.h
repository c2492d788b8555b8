#pragma once
#include "engine/cinematictext.h"
#include "engine/color.h"
#include "engine/containers.h"
#include "engine/criticalsection.h"
#include "engine/logpriority.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace GAME
{

class DebugLog;
class StatisticsDisplay;

// The root object of the library. The game program creates one and stores it in gEngine.
class Engine
{
public:
    Engine();
    // Closes the log files if they are still open.
    virtual ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The categorised log: only the "Release" category reaches the log files. Any thread.
    virtual void Log(LogPriority priority, unsigned int category, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));
    // The uncategorised log writes nothing.
    virtual void Log(LogPriority priority, const char* format, ...) const
        __attribute__((format(printf, 3, 4)));
    virtual void LogSeparator(LogPriority priority, char separator) const;

    static const char* GetVersion();

    // The base name of the two log files, without extension; set before start-up.
    void SetLogPath(const std::string& path);
    const std::string& GetLogPath() const;

    // Log categories are numbered from 1 in the order created; 0 is no category.
    // Returns the index of an equal name (case-sensitive) or appends the name.
    unsigned int CreateLogCategory(const std::string& name);
    // Empty for 0 and for an index past the last category.
    std::string GetLogCategoryName(unsigned int category) const;
    // Clears the caller's index; the name stays registered so other indexes keep their meaning.
    void RemoveLogCategory(unsigned int& category);

    // While disabled no record is written; the files stay open.
    void EnableLog();
    void DisableLog();
    // Closes whichever log file is open; the XML file keeps its closing element.
    void CloseLogFiles();

    // Debug log sinks are not kept: AddLog ignores its argument.
    void AddLog(DebugLog* log);
    void RemoveLog(DebugLog* log);

    // Lines and graph values for the on-screen statistics display; dropped while it does not exist.
    void AddStatisticText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AddStatisticGraph(const char* name, float value, const Color& color);

    // Cinematic text events queue up for the game program, which reads and clears them.
    void ShowCinematicText(const std::wstring& title, const std::wstring& text, CinematicTextType type,
                           const Color& color);
    void ClearCinematicText();
    const mem::vector<CinematicText>& GetCinematicTextEvents() const;

    // The tag of the area the player is in; the engine stores it without reading it.
    void SetAreaNameTag(const std::string& tag);
    const std::string& GetAreaNameTag() const;

    // The frame count prefixes every log record; each frame's update advances it.
    uint32_t GetFrameCount() const { return mFrameCount.load(std::memory_order_relaxed); }
    void SetFrameCount(uint32_t frameCount) { mFrameCount.store(frameCount, std::memory_order_relaxed); }

protected:
    // Start-up's opening of the log files: log path + ".html" and + ".xml", each replacing an
    // older file, headers written. A file that cannot be opened stays closed and is skipped.
    void OpenLogFiles();

private:
    void InternalLog(LogPriority priority, unsigned int category, const char* message) const;
    const std::string* FindLogCategoryName(unsigned int category) const;

    std::string mLogPath;
    std::string mAreaNameTag;

    mem::vector<DebugLog*> mDebugLogs;
    mem::vector<std::string> mLogCategoryNames;
    mem::vector<CinematicText> mCinematicTextEvents;

    // The log lock orders whole records, so the two files list them in the same order.
    mutable CriticalSection mLogLock;
    FILE* mHtmlLog = nullptr;
    FILE* mXmlLog = nullptr;
    std::atomic<bool> mLogEnabled{true};
    std::atomic<uint32_t> mFrameCount{0};

    // Created with the display widgets at start-up; null without a window.
    StatisticsDisplay* mStatisticsDisplay = nullptr;
};

extern Engine* gEngine;
extern unsigned int gLogNoCategory;
extern unsigned int gLogEngine;
extern unsigned int gLogGraphics;
extern unsigned int gLogRelease;

} // namespace GAME
