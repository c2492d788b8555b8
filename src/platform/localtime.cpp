/*
 * Breaks one instant down with the reentrant localtime_r and formats both texts from that result.
 * If conversion or formatting fails, both texts come back as zeros together.
 */
#include "platform/localtime.h"

namespace GAME
{

LocalDateTimeText GetLocalDateTimeText()
{
    return GetLocalDateTimeText(std::time(nullptr));
}

LocalDateTimeText GetLocalDateTimeText(std::time_t when)
{
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr)
    {
        return {"00/00/00", "00:00:00"};
    }
    char date[16];
    char time[16];
    if (std::strftime(date, sizeof date, "%m/%d/%y", &local) == 0 ||
        std::strftime(time, sizeof time, "%H:%M:%S", &local) == 0)
    {
        return {"00/00/00", "00:00:00"};
    }
    return {date, time};
}

} // namespace GAME
