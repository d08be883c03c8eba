// Dates and times of the DATE macro: a value is a day count (days since
// 30 December 1899, the fraction being the time of day), read either from a
// number or from a date and time text ("25.12.2024 10:05", "10:05 PM").
//
// Pure functions, any thread; the text readers without an explicit year and
// markers read the local clock and the calling thread's locale. Nothing here
// fails or raises: a value that cannot be handled is reported by the result.
#pragma once

#include <cstdint>
#include <string_view>

#include "os.h"

namespace kestrova {

// One instant split into calendar fields. A day count before 1 January of
// year 1 has year, month and day 0.
struct tDateFields {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Day 0 is 30 December 1899.
inline constexpr std::int32_t kFirstDayCount = -693593;  // 1 January 1
inline constexpr std::int32_t kLastDayCount = 2958465;   // 31 December 9999

// True for a date of the Gregorian calendar with year 1 to 9999.
bool IsValidDate(int year, int month, int day);
// The day count of a valid date.
std::int32_t DayCountOf(int year, int month, int day);

// Splits a day count: ms = value * 86400000 rounded, time of day = |ms| mod
// one day, day = ms / one day truncated towards zero. False (fields left
// untouched) for values that are not finite or whose day comes after
// 31 December 9999 or lies so far back that the milliseconds do not fit in
// 64 bits; such values are treated like a value that is not a number.
bool SplitDayCount(double value, tDateFields& fields);

// Reads a date and time text with the separators "." and ":" and the field
// order day.month.year: a date, optionally followed by a time, or a time
// alone. One- and two-digit years fall in the century of `currentYear`;
// `markers` supplies the morning and afternoon markers (besides "AM" and
// "PM") and the decimal separator of milliseconds. Gives false and the value
// 0 when neither a date nor a time can be read.
bool ReadDateTimeText(std::string_view text, int currentYear, const os::LocaleMarkers& markers, double& value);
// The same with the current year of the local clock and the calling
// thread's locale.
bool ReadDateTimeText(std::string_view text, double& value);

}  // namespace kestrova
