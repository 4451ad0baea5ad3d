// Time of day, delays and interval timing, and the date and time texts of the
// prompt, the logs and the macro echo.
#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

void GET_TIME(int32_t& itime);        // centiseconds since local midnight
void DELAY(int32_t milliseconds);     // blocks; serves no events
int32_t ITIMER(int32_t mode, int32_t limit_minutes);  // mode 0 starts; else 1 when exceeded

std::string date_text();              // "13-DEC-26"
std::string time_text();              // "09:05:07"

// Both texts from one reading of the clock, so that a stamp taken across
// midnight never pairs one day's date with the next day's time.
struct DateTimeTexts {
    std::string date, time;
};
DateTimeTexts date_time_texts();

}  // namespace kelvor
