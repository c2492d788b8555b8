#pragma once

// The debugger's side of the process: its output window and its breakpoints. Without a display
// the output window is stderr.
namespace GAME::Platform
{

// Writes the text as it is to the debugger output (stderr), flushed at once.
void OutputDebugText(const char* text);

// True while a debugger (any tracer) is attached to the process.
bool IsDebuggerAttached();

// Stops in the attached debugger; without one nothing happens, since the trap would end the
// process.
void BreakIntoDebugger();

} // namespace GAME::Platform
