#pragma once
#include <atomic>
#include <string>

namespace GAME
{

// Receives each failed assertion's report line.
using AssertCallback = void (*)(const char* report);

// The buttons of the assertion dialog, as the message-box hook answers them.
enum AssertAnswer : int
{
    kAssertAnswerDebug = 1,
    kAssertAnswerIgnore = 2,
    kAssertAnswerIgnoreAlways = 3,
    kAssertAnswerExit = 4,
};

// Process-wide settings: the callback (null removes it) and whether failed assertions ask the
// developer through the dialog (on at load). Without the dialog every site reports once.
void SetAssertHandler(AssertCallback callback, bool showDialog);
AssertCallback GetAssertCallback();
bool GetAssertShowDialog();
// Kept for the game program; nothing in the library writes to it.
void SetAssertLogPath(const std::string& path);
std::string GetAssertLogPath();

// Asks the developer through the message-box hook, with the dialog's text (application, file
// without its directory, line, expression, message). Debug (or no answer it knows) returns true:
// the caller breaks into the debugger. Ignore returns false; Ignore Always also sets
// *ignoreAlways; Exit ends the process with status 1.
bool ShowAssertDialog(const char* expression, const char* message, const char* file, int line,
                      bool* ignoreAlways);

// What every assertion site does when its condition fails and the site is not silenced: one
// report line "file(line) : [Assert] (condition) message" to the debugger output and the
// callback, then the dialog or, without it, silence for the site. The system error code the
// caller saw is kept. True when the caller should break into the debugger. The site's flag is
// read and written atomically, as any thread may fail the same site.
bool ReportAssertion(const char* condition, const char* message, const char* file, int line,
                     bool* ignoreAlways);

// Stops in an attached debugger; nothing without one.
void AssertDebugBreak();

// A site's ignore-always flag.
inline bool IsAssertSiteSilenced(bool* ignoreAlways)
{
    return std::atomic_ref<bool>(*ignoreAlways).load(std::memory_order_relaxed);
}
inline void SilenceAssertSite(bool* ignoreAlways)
{
    std::atomic_ref<bool>(*ignoreAlways).store(true, std::memory_order_relaxed);
}

} // namespace GAME

// An assertion never stops the function by itself: after the report the code goes on. The
// first form names the site's ignore-always flag; the others keep one per site.
#define ENGINE_ASSERT_AT(ignoreAlways, condition, message)                                                   \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition) && !::GAME::IsAssertSiteSilenced(&(ignoreAlways)) &&                                \
            ::GAME::ReportAssertion(#condition, message, __FILE__, __LINE__, &(ignoreAlways)))               \
        {                                                                                                    \
            ::GAME::AssertDebugBreak();                                                                      \
        }                                                                                                    \
    } while (false)

#define ENGINE_ASSERT_MSG(condition, message)                                                                \
    do                                                                                                       \
    {                                                                                                        \
        static bool engineAssertIgnoreAlways = false;                                                        \
        ENGINE_ASSERT_AT(engineAssertIgnoreAlways, condition, message);                                      \
    } while (false)

#define ENGINE_ASSERT(condition) ENGINE_ASSERT_MSG(condition, nullptr)
