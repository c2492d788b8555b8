// The engine's log files, log categories, statistics text and cinematic text.
//
// Two files share one base name: "<log path>.html" for reading in a browser and
// "<log path>.xml" for tools. The XML file always ends with its 7-byte closing element
// "</log>\n"; each record is written over that element and the element is written again, so a
// reader never sees an unclosed document between records.
#include "engine/core/log.h"
#include "engine/engine.h"
#include "platform/filepermission.h"
#include "platform/filewrite.h"
#include "platform/localtime.h"
#include "ui/statisticsdisplay.h"

#include <atomic>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace GAME
{

namespace
{

constexpr char kXmlClosing[] = "</log>\n";
constexpr long kXmlClosingLength = sizeof kXmlClosing - 1;

struct HtmlRecordForm
{
    const char* prefix;
    const char* suffix;
};

// Each record is prefix, "<frame>: <message>", suffix; unknown priorities get neither.
HtmlRecordForm GetHtmlRecordForm(LogPriority priority)
{
    switch (priority)
    {
    case kLogNormal:
    case kLogWarning:
        return {"<font color=\"#000000\">", "</font><br>"};
    case kLogError:
        return {"<b><font color=\"#FF0000\">", "</font></b><br>"};
    case kLogScript:
        return {"<font color=\"#0000FF\">", "</font><br>"};
    case kLogScriptError:
        return {"<font color=\"#4400CC\">", "</font><br>"};
    case kLogNotice:
        return {"<font color=\"#00FFFF\">", "</font><br>"};
    default:
        return {"", ""};
    }
}

const char* GetXmlPriorityName(LogPriority priority)
{
    switch (priority)
    {
    case kLogNormal:
        return "normal";
    case kLogError:
        return "error";
    case kLogWarning:
    case kLogNotice:
        return "warning";
    case kLogScript:
        return "script";
    case kLogScriptError:
        return "scripterr";
    default:
        return "unknown";
    }
}

// Record text comes from anywhere (file names, script errors, packets), so the markup
// characters are escaped before anything is inserted: a message can then never close the
// element it sits in or inject markup. The HTML form also turns tabs and line feeds into
// markup of its own, which is inserted after escaping and so stays markup.
void AppendEscapedLogText(std::string& out, std::string_view message, bool html)
{
    for (char c : message)
    {
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\n':
            out += html ? "<br>" : "\n";
            break;
        case '\t':
            out += html ? "&nbsp;&nbsp;&nbsp;&nbsp;" : "\t";
            break;
        default:
            out += c;
            break;
        }
    }
}

// How many lines without a log file reach standard error: the first say why a start-up failed,
// and a program that runs on without an engine (a tool, a test) must not flood its error stream.
constexpr int kMaxEarlyLogLines = 100;
std::atomic<int> gEarlyLogLines{0};

// No log file can take the line: there is no engine, or start-up has not made the categories yet
// (a render device module that does not load is reported then). Standard error takes it, so that
// what went wrong that early reaches whoever started the game.
void WriteEarlyLogLine(const char* message)
{
    const int line = gEarlyLogLines.fetch_add(1, std::memory_order_relaxed);
    if (line < kMaxEarlyLogLines)
    {
        const size_t length = std::strlen(message);
        const bool ended = length != 0 && message[length - 1] == '\n';
        std::fprintf(stderr, "Engine: %s%s", message, ended ? "" : "\n");
    }
    else if (line == kMaxEarlyLogLines)
    {
        std::fprintf(stderr, "Engine: further lines written without log files are not shown\n");
    }
}

void AppendNumber(std::string& out, int value)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

} // namespace

void Engine::OpenLogFiles()
{
    CriticalSectionLock lock(mLogLock);
    CloseLogFiles();
    // Without a log path the game keeps no log files: the names would otherwise be the bare
    // extensions, hidden files in whatever folder the game was started from.
    if (mLogPath.empty())
    {
        return;
    }

    const std::string htmlPath = mLogPath + ".html";
    const std::string xmlPath = mLogPath + ".xml";
    // A read-only leftover from an earlier run must not keep the new log from being written.
    MakeFileOwnerWritable(htmlPath);
    MakeFileOwnerWritable(xmlPath);

    const LocalDateTimeText now = GetLocalDateTimeText();
    const char* version = GetVersion();

    mHtmlLog = std::fopen(htmlPath.c_str(), "w");
    if (mHtmlLog != nullptr)
    {
        std::fputs("<html>\n", mHtmlLog);
        std::fputs("<font size=1 face=\"Arial, Helvetica\">\n", mHtmlLog);
        std::fputs("<b>\"Korvanth\" Log</b><br>\n", mHtmlLog);
        std::fprintf(mHtmlLog, "Date: %s<br>\n", now.date.c_str());
        std::fprintf(mHtmlLog, "Time: %s<br>\n", now.time.c_str());
        std::fprintf(mHtmlLog, "Version: %s<br>\n", version);
        std::fputs("<hr><p>\n", mHtmlLog);
        std::fflush(mHtmlLog);
    }

    mXmlLog = std::fopen(xmlPath.c_str(), "wb");
    if (mXmlLog != nullptr)
    {
        std::fputs("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", mXmlLog);
        std::fprintf(mXmlLog, "<log date=\"%s\" time=\"%s\" version=\"%s\">\n", now.date.c_str(),
                     now.time.c_str(), version);
        std::fputs(kXmlClosing, mXmlLog);
        std::fflush(mXmlLog);
        mXmlLogEnd = std::ftell(mXmlLog);
    }
}

void Engine::CloseLogFiles()
{
    // Under the log lock, so a record being written on another thread finishes first.
    CriticalSectionLock lock(mLogLock);
    if (mHtmlLog != nullptr)
    {
        std::fclose(mHtmlLog);
        mHtmlLog = nullptr;
    }
    if (mXmlLog != nullptr)
    {
        std::fclose(mXmlLog);
        mXmlLog = nullptr;
        mXmlLogEnd = -1;
    }
}

void Engine::EnableLog()
{
    mLogEnabled.store(true, std::memory_order_relaxed);
}

void Engine::DisableLog()
{
    mLogEnabled.store(false, std::memory_order_relaxed);
}

void Engine::Log(LogPriority priority, unsigned int category, const char* format, ...) const
{
    // Most calls name another category: they must cost no more than this comparison.
    if (category != gLogRelease)
    {
        return;
    }
    const std::string* name = FindLogCategoryName(category);
    if (name == nullptr || name->empty())
    {
        return;
    }
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    InternalLog(priority, category, message);
}

void Engine::Log(LogPriority, const char*, ...) const {}

void Engine::LogSeparator(LogPriority, char) const {}

void Engine::InternalLog(LogPriority priority, unsigned int category, const char* message) const
{
    if (priority == kLogNever || category != gLogRelease || !mLogEnabled.load(std::memory_order_relaxed))
    {
        return;
    }
    const std::string* name = FindLogCategoryName(category);
    if (name == nullptr)
    {
        return;
    }

    WriteLogRecord(priority, name->c_str(), message);
}

void Engine::WriteLogRecord(LogPriority priority, const char* element, const char* message) const
{
    CriticalSectionLock lock(mLogLock);
    const int frame = static_cast<int>(GetFrameCount());
    // Each record is built whole and handed to its file in one write: the HTML file appends it,
    // the XML file takes it with the closing element over the old closing element.
    std::string& text = mLogRecordText;
    if (mHtmlLog != nullptr)
    {
        const HtmlRecordForm form = GetHtmlRecordForm(priority);
        text.assign(form.prefix);
        AppendNumber(text, frame);
        text += ": ";
        AppendEscapedLogText(text, message, true);
        text += form.suffix;
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), mHtmlLog);
        std::fflush(mHtmlLog);
    }
    if (mXmlLog != nullptr)
    {
        text.clear();
        text += '<';
        text += element;
        text += " priority=\"";
        text += GetXmlPriorityName(priority);
        text += "\">";
        AppendNumber(text, frame);
        text += ": ";
        AppendEscapedLogText(text, message, false);
        text += "</";
        text += element;
        text += ">\n";
        text += kXmlClosing;
        if (mXmlLogEnd < kXmlClosingLength)
        {
            std::fseek(mXmlLog, 0, SEEK_END);
            mXmlLogEnd = std::ftell(mXmlLog);
        }
        const int64_t at = mXmlLogEnd - kXmlClosingLength;
        mXmlLogEnd = at >= 0 && WriteStreamAt(mXmlLog, text.data(), text.size(), uint64_t(at))
                         ? at + int64_t(text.size())
                         : -1;
    }
}

const std::string* Engine::FindLogCategoryName(unsigned int category) const
{
    if (category == 0 || category > mLogCategoryNames.size())
    {
        return nullptr;
    }
    return &mLogCategoryNames[category - 1];
}

unsigned int Engine::CreateLogCategory(const std::string& name)
{
    for (size_t i = 0; i < mLogCategoryNames.size(); ++i)
    {
        if (mLogCategoryNames[i] == name)
        {
            return static_cast<unsigned int>(i + 1);
        }
    }
    mLogCategoryNames.push_back(name);
    return static_cast<unsigned int>(mLogCategoryNames.size());
}

std::string Engine::GetLogCategoryName(unsigned int category) const
{
    const std::string* name = FindLogCategoryName(category);
    return name != nullptr ? *name : std::string();
}

void Engine::RemoveLogCategory(unsigned int& category)
{
    category = 0;
}

void Engine::AddLog(DebugLog*) {}

void Engine::RemoveLog(DebugLog* log)
{
    for (auto it = mDebugLogs.begin(); it != mDebugLogs.end(); ++it)
    {
        if (*it == log)
        {
            mDebugLogs.erase(it);
            return;
        }
    }
}

void Engine::AddStatisticText(const char* format, ...)
{
    if (mStatisticsDisplay == nullptr || format == nullptr)
    {
        return;
    }
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    mStatisticsDisplay->AddTextLine(line);
}

void Engine::AddStatisticGraph(const char* name, float value, const Color& color)
{
    if (mStatisticsDisplay == nullptr)
    {
        return;
    }
    mStatisticsDisplay->AddGraphLine(name, value, color);
}

void Engine::ShowCinematicText(const std::wstring& title, const std::wstring& text, CinematicTextType type,
                               const Color& color)
{
    mCinematicTextEvents.push_back(CinematicText{title, text, type, color});
}

void Engine::ClearCinematicText()
{
    mCinematicTextEvents.clear();
}

const mem::vector<CinematicText>& Engine::GetCinematicTextEvents() const
{
    return mCinematicTextEvents;
}

void LogRelease(LogPriority priority, const char* format, ...)
{
    if (priority == kLogNever)
    {
        return;
    }
    char message[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    Engine* engine = gEngine;
    if (engine == nullptr || gLogRelease == 0)
    {
        WriteEarlyLogLine(message);
        return;
    }
    engine->Log(priority, gLogRelease, "%s", message);
}

} // namespace GAME
