// Dates and times of the DATE macro: the calendar of day counts and the
// reader of date and time texts (scnDateTime.h).
#include "scnDateTime.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "scnText.h"

namespace kestrova {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;
// Day number of 30 December 1899 when 1 January 1 is day 1.
constexpr std::int64_t kDateDelta = 1 - std::int64_t{kFirstDayCount};

bool IsLeapYear(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

// ------------------------------------------------------------- text scanning
// A cursor over a date or time text; blanks are spaces only.
class tScanner {
 public:
  explicit tScanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }
  // Digits while the value is below 1000, after blanks; at least one digit.
  bool Number(int& value, int& digits) {
    SkipBlanks();
    value = 0;
    digits = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9' && value < 1000) {
      value = value * 10 + (text_[pos_] - '0');
      ++digits;
      ++pos_;
    }
    return digits > 0;
  }
  bool Number(int& value) {
    int digits = 0;
    return Number(value, digits);
  }
  // The character after blanks; the blanks stay skipped either way.
  bool Char(char c) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // A text, ignoring case, at the current position (no blanks skipped).
  bool Word(std::string_view word) {
    if (word.empty() || text_.size() - pos_ < word.size()) return false;
    if (!SameName(text_.substr(pos_, word.size()), word)) return false;
    pos_ += word.size();
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// -1 when no marker stands here, 0 for a morning marker, 1 for an afternoon one.
int ScanMarker(tScanner& scan, const os::LocaleMarkers& markers) {
  if (scan.Word(markers.am)) return 0;
  if (scan.Word(markers.pm)) return 1;
  if (scan.Word("AM")) return 0;
  if (scan.Word("PM")) return 1;
  return -1;
}

// A time of day as a fraction of a day.
bool ScanTime(tScanner& scan, const os::LocaleMarkers& markers, double& fraction) {
  scan.SkipBlanks();
  int marker = ScanMarker(scan, markers);
  int hour = 0, minute = 0, second = 0, ms = 0;
  if (!scan.Number(hour)) return false;
  if (scan.Char(':')) {
    if (!scan.Number(minute)) return false;
    if (scan.Char(':')) {
      if (!scan.Number(second)) return false;
      scan.SkipBlanks();
      if (scan.Word(markers.decimal)) {
        if (!scan.Number(ms)) return false;
      }
    }
  }
  if (marker < 0) {
    scan.SkipBlanks();
    marker = ScanMarker(scan, markers);
  }
  scan.SkipBlanks();
  if (marker >= 0) {
    if (hour < 1 || hour > 12) return false;
    if (hour == 12) hour = 0;
    if (marker == 1) hour += 12;
  }
  if (hour >= 24 || minute >= 60 || second >= 60 || ms >= 1000) return false;
  const std::int64_t total = ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + ms;
  fraction = static_cast<double>(total) / static_cast<double>(kMsPerDay);
  return true;
}

bool ScanDate(tScanner& scan, int currentYear, std::int32_t& dayCount) {
  int day = 0, month = 0, year = 0, digits = 0;
  if (!scan.Number(day) || !scan.Char('.') || !scan.Number(month)) return false;
  if (scan.Char('.')) {
    if (!scan.Number(year, digits)) return false;
    if (digits <= 2) year += currentYear - currentYear % 100;
    scan.Char('.');
  } else {
    year = currentYear;
  }
  if (!IsValidDate(year, month, day)) return false;
  dayCount = DayCountOf(year, month, day);
  return true;
}

}  // namespace

// ------------------------------------------------------------- dates

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

std::int32_t DayCountOf(int year, int month, int day) {
  std::int64_t dayOfYear = day;
  for (int m = 1; m < month; ++m) dayOfYear += DaysInMonth(year, m);
  const std::int64_t y = year - 1;
  return static_cast<std::int32_t>(y * 365 + y / 4 - y / 100 + y / 400 + dayOfYear - kDateDelta);
}

bool SplitDayCount(double value, tDateFields& fields) {
  if (!std::isfinite(value)) return false;
  const double scaled = std::round(value * static_cast<double>(kMsPerDay));
  // Past either bound the milliseconds would not fit in 64 bits; the upper
  // bound is far tighter anyway (31 December 9999).
  if (!(scaled > -9.0e18 && scaled < 9.0e18)) return false;
  const auto ms = static_cast<std::int64_t>(scaled);
  const std::int64_t days = ms / kMsPerDay;
  if (days > kLastDayCount) return false;
  const std::int64_t time = (ms < 0 ? -ms : ms) % kMsPerDay;

  tDateFields out;
  out.hour = static_cast<int>(time / 3600000);
  out.minute = static_cast<int>(time / 60000 % 60);
  out.second = static_cast<int>(time / 1000 % 60);
  out.millisecond = static_cast<int>(time % 1000);

  std::int64_t t = days + kDateDelta;  // 1 January 1 is 1
  if (t > 0) {
    constexpr std::int64_t kD1 = 365, kD4 = kD1 * 4 + 1, kD100 = kD4 * 25 - 1, kD400 = kD100 * 4 + 1;
    --t;
    std::int64_t year = 1 + t / kD400 * 400;
    t %= kD400;
    std::int64_t i = t / kD100;
    t %= kD100;
    if (i == 4) {
      --i;
      t += kD100;
    }
    year += i * 100;
    year += t / kD4 * 4;
    t %= kD4;
    i = t / kD1;
    t %= kD1;
    if (i == 4) {
      --i;
      t += kD1;
    }
    year += i;
    int month = 1;
    while (t >= DaysInMonth(year, month)) {
      t -= DaysInMonth(year, month);
      ++month;
    }
    out.year = static_cast<int>(year);
    out.month = month;
    out.day = static_cast<int>(t + 1);
  }
  fields = out;
  return true;
}

bool ReadDateTimeText(std::string_view text, int currentYear, const os::LocaleMarkers& markers, double& value) {
  value = 0;
  {
    tScanner scan(text);
    std::int32_t dayCount = 0;
    if (ScanDate(scan, currentYear, dayCount)) {
      scan.SkipBlanks();
      double fraction = 0;
      // Whatever stands after a time that follows a date is not looked at.
      if (scan.AtEnd() || ScanTime(scan, markers, fraction)) {
        // Before day 0 the fraction still counts forwards within the day.
        value = dayCount < 0 ? dayCount - fraction : dayCount + fraction;
        return true;
      }
    }
  }
  tScanner scan(text);
  double fraction = 0;
  if (ScanTime(scan, markers, fraction) && scan.AtEnd()) {
    value = fraction;
    return true;
  }
  return false;
}

bool ReadDateTimeText(std::string_view text, double& value) {
  return ReadDateTimeText(text, os::Now().year, os::ThreadLocaleMarkers(), value);
}

}  // namespace kestrova
