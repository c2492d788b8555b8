#pragma once

namespace GAME
{

// Buttons and icons of a message box, and the answers it gives.
enum MessageBoxFlags : unsigned int
{
    kMessageBoxOk = 0x0,
    kMessageBoxAbortRetryIgnore = 0x2,
    kMessageBoxIconError = 0x10,
    // The assertion dialog: its answers are the AssertAnswer values of engine/core/asserthandler.h.
    kMessageBoxAssertDialog = 0x1000,
};

enum MessageBoxResult : int
{
    kMessageBoxResultOk = 1,
    kMessageBoxResultAbort = 3,
    kMessageBoxResultRetry = 4,
    kMessageBoxResultIgnore = 5,
};

// Without a display a message box is one line on stderr ("caption: text"); a hook installed by
// a test or a tool sees every box instead and gives the answer.
using MessageBoxHook = int (*)(const char* caption, const char* text, unsigned int flags);

// Shows the box (through the hook when one is installed) and returns the answer.
int ShowMessageBox(const char* caption, const char* text, unsigned int flags);

// Installs a hook; null restores the stderr line. Returns the previous hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// The default behaviour: writes "caption: text" to stderr and answers OK.
int WriteMessageBoxToStderr(const char* caption, const char* text, unsigned int flags);

} // namespace GAME
