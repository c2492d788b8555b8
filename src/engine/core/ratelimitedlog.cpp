/*
 * Holds repeated log lines to a burst and then to one a period. The write calls pass a time to
 * Allow and format the text only when it lets the line through. Allow keeps the start of the
 * period, the lines written in it and the count held back. RateLimitedLogs holds one such limiter
 * per format pointer and goes through the same two steps.
 */
#include "engine/core/ratelimitedlog.h"

#include "engine/core/log.h"
#include "platform/clock.h"

#include <cstdarg>
#include <cstdio>

namespace GAME
{

bool RateLimitedLog::Allow(uint32_t nowMs, uint32_t& suppressed)
{
    suppressed = 0;
    // The unsigned difference stays right when the millisecond clock wraps: a start of 0xFFFFFF00
    // and a now of 0x100 are 512 apart.
    if (!mStarted || nowMs - mPeriodStart >= kPeriodMs)
    {
        // A flood that goes on keeps to one line a minute; a quiet minute brings back the burst.
        suppressed = mSuppressed;
        // Starting at kBurst after a flood leaves no room for a second line in the new period;
        // otherwise this line is the first of five.
        mWritten = mSuppressed > 0 ? kBurst : 1;
        mSuppressed = 0;
        mPeriodStart = nowMs;
        mStarted = true;
        return true;
    }
    if (mWritten < kBurst)
    {
        ++mWritten;
        return true;
    }
    ++mSuppressed;
    return false;
}

void RateLimitedLog::Write(LogPriority priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteV(Platform::MultimediaTime(), priority, format, args);
    va_end(args);
}

void RateLimitedLog::WriteAt(uint32_t nowMs, LogPriority priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteV(nowMs, priority, format, args);
    va_end(args);
}

void RateLimitedLog::WriteV(uint32_t nowMs, LogPriority priority, const char* format, va_list args)
{
    uint32_t suppressed = 0;
    if (Allow(nowMs, suppressed))
    {
        WriteAllowedV(suppressed, priority, format, args);
    }
}

void RateLimitedLog::WriteAllowedV(uint32_t suppressed, LogPriority priority, const char* format,
                                   va_list args)
{
    char line[1024];
    // Longer text is cut to 1023 bytes plus the terminator. The result is logged through "%s", so
    // percent signs in it are not read as conversions.
    vsnprintf(line, sizeof line, format, args);
    if (suppressed > 0)
    {
        LogRelease(priority, "%s (%u more in the last minute not logged)", line, suppressed);
    }
    else
    {
        LogRelease(priority, "%s", line);
    }
}

void RateLimitedLogs::Write(LogPriority priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The key is the pointer, not the characters, so a kind needs the same format address on each
    // call; its first use creates a fresh limiter.
    mKinds[format].WriteV(Platform::MultimediaTime(), priority, format, args);
    va_end(args);
}

bool RateLimitedLogs::Admit(const char* format, uint32_t& suppressed)
{
    return mKinds[format].Allow(Platform::MultimediaTime(), suppressed);
}

void RateLimitedLogs::WriteAdmitted(uint32_t suppressed, LogPriority priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    RateLimitedLog::WriteAllowedV(suppressed, priority, format, args);
    va_end(args);
}

std::string RateLimitedLog::Quote(std::string_view text)
{
    const bool cut = text.size() > kQuotedLength;
    // text[kept] is the first byte dropped. With a two-byte character at 31 and 32, kept moves
    // from 32 back to 31.
    size_t kept = cut ? kQuotedLength : text.size();
    // A cut never splits a UTF-8 sequence.
    while (cut && kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80)
    {
        --kept;
    }
    std::string quoted(text.substr(0, kept));
    for (char& c : quoted)
    {
        // Without the cast, a signed char of 0x80 or more would compare below 0x20 and UTF-8 text
        // would turn into question marks.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
        {
            c = '?';
        }
    }
    if (cut)
    {
        quoted += "...";
    }
    return quoted;
}

} // namespace GAME
