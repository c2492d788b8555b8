#pragma once
// Log lines that remote datagrams cause (refusals, invalid packets) are limited per kind of
// line, so a flood of forged datagrams can neither fill the disk nor stall the frame: a burst
// of a few lines, then one line a minute that says how many were held back.
#include "engine/core/logpriority.h"

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace GAME
{

class RateLimitedLog
{
public:
    static constexpr uint32_t kBurst = 5;
    static constexpr uint32_t kPeriodMs = 60000;
    // What a line keeps of a text a peer sent.
    static constexpr size_t kQuotedLength = 32;

    // Whether the line may be written at `nowMs`; `suppressed` is then the count held back
    // since the last line written.
    bool Allow(uint32_t nowMs, uint32_t& suppressed);

    // Writes the line to the "Release" log when the limit lets it pass, on the multimedia clock;
    // a line written after some were held back ends with their count.
    void Write(LogPriority priority, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The same at `nowMs`.
    void WriteAt(uint32_t nowMs, LogPriority priority, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // The same with the arguments in a list.
    void WriteV(uint32_t nowMs, LogPriority priority, const char* format, va_list args);
    // A line Allow let through, with the count it gave.
    static void WriteAllowedV(uint32_t suppressed, LogPriority priority, const char* format, va_list args);

    // A name or text a peer sent, as a line may quote it: its first kQuotedLength bytes ("..."
    // marks a cut), control characters shown as '?', so the line's own words always survive.
    static std::string Quote(std::string_view text);

private:
    bool mStarted = false;
    uint32_t mPeriodStart = 0;
    uint32_t mWritten = 0;
    uint32_t mSuppressed = 0;
};

// One limit per kind of line, the kind being the line's format text: for an object that writes
// several kinds of lines that remote datagrams cause.
class RateLimitedLogs
{
public:
    // RateLimitedLog::Write under the limit of the format's kind.
    void Write(LogPriority priority, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Write in two steps, for a line whose arguments cost more to make than the line (an address
    // as text, under a flood of lines held back): Admit counts the line as Write does and says
    // whether it passes, with the count held back; only then are the arguments made, and
    // WriteAdmitted writes exactly what Write would have.
    bool Admit(const char* format, uint32_t& suppressed);
    static void WriteAdmitted(uint32_t suppressed, LogPriority priority, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

private:
    std::unordered_map<const char*, RateLimitedLog> mKinds;
};

} // namespace GAME
