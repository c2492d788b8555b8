/*
 * Sends each message box to the hook held in one atomic pointer, or to stderr when none is set.
 */
#include "platform/messagebox.h"

#include <atomic>
#include <cstdio>

namespace GAME
{

namespace
{
std::atomic<MessageBoxHook> gMessageBoxHook{nullptr};
}

int WriteMessageBoxToStderr(const char* caption, const char* text, unsigned int)
{
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    std::fflush(stderr);
    return kMessageBoxResultOk;
}

int ShowMessageBox(const char* caption, const char* text, unsigned int flags)
{
    // Loaded once, so a hook cleared by another thread after the test cannot turn the call into
    // one through null.
    MessageBoxHook hook = gMessageBoxHook.load();
    if (hook != nullptr)
    {
        return hook(caption, text, flags);
    }
    return WriteMessageBoxToStderr(caption, text, flags);
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook)
{
    return gMessageBoxHook.exchange(hook);
}

} // namespace GAME
