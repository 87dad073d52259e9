// The system clock for the "wall" date form.
#include <ctime>

#include "time/calendar.hpp"

namespace zelk {

// Local date and time from the C library (POSIX localtime_r, so the time
// zone and its daylight-saving rules are the system's). The hundredths of a
// second are not kept: the seventh element is always 0.
void GETNOW(std::int32_t now[7]) {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    if (t == static_cast<std::time_t>(-1) || localtime_r(&t, &local) == nullptr) local = std::tm{};
    now[0] = local.tm_year % 100;  // tm_year counts from 1900
    now[1] = local.tm_mon + 1;
    now[2] = local.tm_mday;
    now[3] = local.tm_hour;
    now[4] = local.tm_min;
    now[5] = local.tm_sec;
    now[6] = 0;
}

}  // namespace zelk
