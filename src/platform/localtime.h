#pragma once
// The local wall-clock date and time as the log headers show them.
#include <ctime>
#include <string>

namespace GAME
{

struct LocalDateTimeText
{
    std::string date; // "MM/DD/YY"
    std::string time; // "HH:MM:SS", 24-hour
};

// Both texts describe the same instant, so a header never pairs one day's date with the next
// day's time around midnight.
LocalDateTimeText GetLocalDateTimeText();
LocalDateTimeText GetLocalDateTimeText(std::time_t when);

} // namespace GAME
