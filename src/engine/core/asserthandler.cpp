/*
 * Carries a failed assertion from its site to the developer: ReportAssertion formats one line,
 * passes it to the debugger output and the callback, then asks through the dialog or silences the
 * site. Its result tells the site's macro whether to call AssertDebugBreak. The settings are
 * process-wide and may change while other threads assert, so the callback and the dialog switch
 * are atomics and the log path has a lock.
 */
#include "engine/core/asserthandler.h"

#include "platform/debugger.h"
#include "platform/messagebox.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace GAME
{

namespace
{

std::atomic<AssertCallback> gAssertCallback{nullptr};
std::atomic<bool> gAssertShowDialog{true};

std::mutex& LogPathLock()
{
    static std::mutex lock;
    return lock;
}

std::string& LogPath()
{
    static std::string path;
    return path;
}

// The part of a path after its last separator, either kind.
const char* BaseName(const char* path)
{
    // A path without a separator is returned whole, and one that ends in a separator gives an
    // empty name.
    const char* base = path;
    for (const char* c = path; *c != '\0'; ++c)
    {
        if (*c == '/' || *c == '\\')
        {
            base = c + 1;
        }
    }
    return base;
}

} // namespace

void SetAssertHandler(AssertCallback callback, bool showDialog)
{
    // These are two separate stores: a thread asserting between them can see the new callback with
    // the old dialog setting.
    gAssertCallback = callback;
    gAssertShowDialog = showDialog;
}

AssertCallback GetAssertCallback()
{
    return gAssertCallback;
}

bool GetAssertShowDialog()
{
    return gAssertShowDialog;
}

void SetAssertLogPath(const std::string& path)
{
    std::lock_guard<std::mutex> hold(LogPathLock());
    LogPath() = path;
}

std::string GetAssertLogPath()
{
    // The copy is made before the lock is released, so a later SetAssertLogPath cannot disturb it.
    std::lock_guard<std::mutex> hold(LogPathLock());
    return LogPath();
}

bool ShowAssertDialog(const char* expression, const char* message, const char* file, int line,
                      bool* ignoreAlways)
{
    // The texts stay on this call's stack: two threads asserting at once each show their own.
    char executable[260] = {};
    // readlink adds no terminator and returns -1 on failure, so one byte is held back and a
    // failure leaves an empty name.
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    executable[length > 0 ? length : 0] = '\0';
    const char* application = BaseName(executable);
    char lineText[16];
    std::snprintf(lineText, sizeof lineText, "%d", line);

    char caption[300];
    std::snprintf(caption, sizeof caption, "Assert Failed: %s", application);
    char text[2048];
    std::snprintf(text, sizeof text,
                  "Application: %s\r\nFilename: %s (%s)\r\nExpression: %s\r\nMessage: %s\r\n", application,
                  BaseName(file != nullptr ? file : ""), lineText, expression != nullptr ? expression : "",
                  message != nullptr ? message : "");

    switch (ShowMessageBox(caption, text, kMessageBoxAssertDialog))
    {
    case kAssertAnswerIgnoreAlways:
        if (ignoreAlways != nullptr)
        {
            SilenceAssertSite(ignoreAlways);
        }
        return false;
    case kAssertAnswerIgnore:
        return false;
    case kAssertAnswerExit:
        // Ending on an assertion is a failure, whatever the dialog's button is called.
        std::exit(EXIT_FAILURE);
    default:
        return true;
    }
}

bool ReportAssertion(const char* condition, const char* message, const char* file, int line,
                     bool* ignoreAlways)
{
    // The formatting, the callback and the dialog can each change errno, so it is put back before
    // returning.
    const int savedError = errno;
    char report[1024];
    std::snprintf(report, sizeof report, "%s(%i) : [Assert] (%s) %s\n", file != nullptr ? file : "", line,
                  condition != nullptr ? condition : "", message != nullptr ? message : "");
    Platform::OutputDebugText(report);
    // Loaded once, so the pointer tested is the one called even if SetAssertHandler clears it in
    // between.
    if (AssertCallback callback = gAssertCallback.load())
    {
        callback(report);
    }
    bool breakIntoDebugger = false;
    if (gAssertShowDialog.load())
    {
        breakIntoDebugger = ShowAssertDialog(condition, message, file, line, ignoreAlways);
    }
    else if (ignoreAlways != nullptr)
    {
        SilenceAssertSite(ignoreAlways);
    }
    errno = savedError;
    return breakIntoDebugger;
}

void AssertDebugBreak()
{
    Platform::BreakIntoDebugger();
}

} // namespace GAME
