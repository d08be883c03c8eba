// The value macros NUMBER, CURRENCY, DATE, DURATION and PHONE, and the date
// and time readers behind DATE. Every word comes from the scenario's tables
// of the working language; these handlers only choose the keys.
//
// Worker thread only (the handlers read the engine's tables). All arithmetic
// on spoken numbers is 32-bit signed and truncating, as scenario authors
// expect; anything that does not fit gives an empty result instead.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "os.h"
#include "scnDateTime.h"
#include "scnUtil.h"
#include "scnVoices.h"

namespace kestrova {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;
// Day number of 30 December 1899 when 1 January 1 is day 1.
constexpr std::int64_t kDateDelta = 693594;

// R + "," + P, or whichever of the two is not empty.
void AppendPart(std::string& result, const std::string& part) {
  if (part.empty()) return;
  if (!result.empty()) result += ',';
  result += part;
}

bool IsLeapYear(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

// A table of the working language with its prompt-number offset.
struct tTableRef {
  const tNameValueList* table = nullptr;
  std::int32_t offset = 0;
};

// The units table of DATE and DURATION: "TimeUnits" or "TimeUnits(variant)".
tTableRef FindTimeUnits(const tAutoVoiceHolder& holder, const std::string& variant) {
  tTableRef ref;
  const std::string name = variant.empty() ? std::string("TimeUnits") : "TimeUnits(" + variant + ")";
  ref.table = holder.FindSection(name, &ref.offset);
  return ref;
}

std::string Convert(const tTableRef& ref, const std::string& value) {
  if (value.empty()) return std::string();
  return RenderPhrase(ref.offset, value);
}

// NUMBER's argument text for a count it speaks on behalf of another macro.
std::string NumberArgs(const std::string& category, std::int64_t count, const std::string& form) {
  return category + "," + std::to_string(count) + "," + form;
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
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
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

bool ReadDateTimeText(std::string_view text, int currentYear, const os::LocaleMarkers& markers,
                      double& value) {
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

// ------------------------------------------------------------- NUMBER

std::string tAutoVoiceHolder::MacroNumber(std::string_view args) {
  std::int32_t n = 0;
  if (!GetListInt(args, 1, n)) return std::string();
  std::string category = UpperCase(GetListItem(args, 0));
  if (category.empty()) category = "AMOUNT";
  const std::string form = GetListItem(args, 2);

  tTableRef s, a;
  s.table = FindSection("Numbers(" + category + ")", &s.offset);
  a.table = FindSection("Numbers(Amount)", &a.offset);
  if (s.table == nullptr || a.table == nullptr) return std::string();

  const auto lookS = [&](const std::string& key) { return s.table->ValueOf(key); };
  // The word of a number spoken as one unit: its key in the form, else plain.
  const auto unitWord = [&](std::int32_t value) {
    const std::string plain = std::to_string(value);
    std::string v = lookS(plain + "." + form);
    if (v.empty()) v = lookS(plain);
    return Convert(s, v);
  };
  // A counted group: the count in the group's form, its word, and the "+"
  // prompts when more follows. A count that speaks nothing drops the group.
  const auto countedGroup = [&](const char* prefix, std::int32_t count, bool more) {
    const std::string p(prefix);
    std::string part = MacroNumber(NumberArgs(category, count, lookS(p + ".s")));
    if (!part.empty()) {
      AppendPart(part, Convert(s, lookS(p + "." + GetPluralForm(count))));
      if (more) AppendPart(part, Convert(s, lookS(p + ".+")));
    }
    return part;
  };

  std::string millions, thousands, hundreds, tens, units;
  if (n <= 0) {
    units = unitWord(n);
  } else {
    if (n >= 1000000 && !lookS("m.s").empty())
      millions = countedGroup("m", n / 1000000 % 1000, n % 1000000 != 0);
    n %= 1000000;
    if (n >= 1000 && !lookS("t.s").empty()) thousands = countedGroup("t", n / 1000, n % 1000 != 0);
    n %= 1000;
    if (n >= 100) {
      const std::int32_t c = n / 100;
      if (!lookS("h.s").empty())
        hundreds = countedGroup("h", c, n % 100 != 0);
      else if (n % 100 != 0)
        hundreds = Convert(a, a.table->ValueOf(std::to_string(c * 100)));
      else
        hundreds = Convert(s, lookS(std::to_string(c * 100)));
      n %= 100;
    }
    const bool countedTens = !lookS("d.s").empty();
    if (n >= 20 || (countedTens && n >= 10)) {
      const std::int32_t c = n / 10;
      if (countedTens)
        tens = countedGroup("d", c, n % 10 != 0);
      else if (n % 10 != 0)
        tens = Convert(a, a.table->ValueOf(std::to_string(c * 10)));
      else
        tens = Convert(s, lookS(std::to_string(c * 10)));
      n %= 10;
    }
    if (n > 0) units = unitWord(n);
  }

  std::string result;
  AppendPart(result, millions);
  AppendPart(result, thousands);
  AppendPart(result, hundreds);
  AppendPart(result, tens);
  AppendPart(result, units);
  return result;
}

// ------------------------------------------------------------- CURRENCY

std::string tAutoVoiceHolder::MacroCurrency(std::string_view args) {
  tTableRef cur;
  cur.table = FindSection("Currency", &cur.offset);
  if (cur.table == nullptr) return std::string();
  const std::string category = UpperCase(GetListItem(args, 0));
  const std::string code = Trim(GetListItem(args, 1));
  const std::string wholePrefix = code + ".mod";
  const std::string fractionPrefix = code + ".div";

  double value = 0;
  if (!GetListFloat(args, 2, value)) return std::string();
  // An amount whose whole units do not fit in 32 bits (1e300, 1e400) would
  // be spoken as some other amount by the text split below; say nothing.
  if (!(std::fabs(value) < 2147483648.0)) return std::string();
  if (std::round(value * 10000.0) == 0.0 && category == "AMOUNT")
    return Convert(cur, cur.table->ValueOf("empty"));

  const std::string amount = GetListItem(args, 2);
  const std::size_t dot = amount.find('.');
  const std::int32_t whole = IntegerOf(std::string_view(amount).substr(0, dot), 0);
  const std::int32_t fraction =
      dot == std::string::npos ? 0 : IntegerOf(std::string_view(amount).substr(dot + 1), 0);

  std::string result;
  if (whole != 0 || fraction == 0) {
    // -2147483648 has no 32-bit magnitude: NUMBER refuses its text.
    const std::int64_t magnitude = whole < 0 ? -static_cast<std::int64_t>(whole) : whole;
    result = MacroNumber(NumberArgs(category, magnitude, cur.table->ValueOf(wholePrefix + ".s")));
    if (result.empty()) return std::string();
    result += ',';
    result += Convert(cur, cur.table->ValueOf(wholePrefix + "." +
                                             GetPluralForm(static_cast<std::int32_t>(magnitude))));
  }
  if (fraction > 0) {
    std::string part = MacroNumber(NumberArgs(category, fraction, cur.table->ValueOf(fractionPrefix + ".s")));
    if (!part.empty()) {
      part += ',';
      part += Convert(cur, cur.table->ValueOf(fractionPrefix + "." + GetPluralForm(fraction)));
      AppendPart(result, part);
    }
  }
  return result;
}

// ------------------------------------------------------------- DATE

std::string tAutoVoiceHolder::MacroDate(std::string_view args) {
  const tTableRef units = FindTimeUnits(*this, GetListItem(args, 3));
  if (units.table == nullptr) return std::string();
  const std::string category = UpperCase(GetListItem(args, 0));
  const std::string format = UpperCase(GetListItem(args, 1));

  double value = 0;
  if (!GetListItem(args, 4).empty()) {
    // A text that cannot be read speaks day 0; that is no failure.
    ReadDateTimeText(GetListItem(args, 2), value);
  } else if (!GetListFloat(args, 2, value)) {
    return std::string();
  }
  if (format.empty()) return std::string();
  tDateFields f;
  if (!SplitDayCount(value, f)) return std::string();

  // A number with its unit word in the plural form of the number.
  const auto timePart = [&](std::int32_t count, const std::string& unit) {
    std::string part = MacroNumber(NumberArgs(category, count, units.table->ValueOf(unit + ".s")));
    if (!part.empty()) AppendPart(part, Convert(units, units.table->ValueOf(unit + "." + GetPluralForm(count))));
    return part;
  };

  std::string result;
  std::size_t i = 0;
  while (i < format.size()) {
    const char letter = format[i];
    while (i < format.size() && format[i] == letter) ++i;
    switch (letter) {
      case 'D':
        AppendPart(result, MacroNumber(NumberArgs(category, f.day, "m")));
        break;
      case 'M':
        AppendPart(result, Convert(units, units.table->ValueOf("Month." + std::to_string(f.month))));
        break;
      case 'H':
        AppendPart(result, timePart(f.hour, "Hour"));
        break;
      case 'N':
        AppendPart(result, timePart(f.minute, "Minute"));
        break;
      case 'S':
        AppendPart(result, timePart(f.second, "Second"));
        break;
      default:  // Y (the year is not spoken) and anything else
        break;
    }
  }
  return result;
}

// ------------------------------------------------------------- DURATION

std::string tAutoVoiceHolder::MacroDuration(std::string_view args) {
  const tTableRef units = FindTimeUnits(*this, GetListItem(args, 1));
  if (units.table == nullptr) return std::string();
  std::int32_t t = 0;
  if (!GetListInt(args, 0, t)) return std::string();
  const std::int32_t s = t % 60;
  const std::int32_t m = t / 60 % 60;
  const std::int32_t h = t / 3600;

  // The number and its word are joined even when one of them is empty.
  const auto part = [&](std::int32_t count, const std::string& unit) {
    return MacroNumber(NumberArgs("AMOUNT", count, units.table->ValueOf(unit + ".s"))) + "," +
           Convert(units, units.table->ValueOf(unit + "." + GetPluralForm(count)));
  };
  std::string result;
  if (h > 0) result = part(h, "Hour");
  if (m > 0) AppendPart(result, part(m, "Minute"));
  if (s > 0 || result.empty()) AppendPart(result, part(s, "Second"));
  return result;
}

// ------------------------------------------------------------- PHONE

std::string tAutoVoiceHolder::MacroPhone(std::string_view args) {
  const std::string text = Trim(GetListItem(args, 0));
  tTableRef table;
  table.table = FindSection("Numbers(Amount)", &table.offset);
  if (table.table == nullptr) return std::string();

  std::string result;
  std::size_t spoken = 0;
  while (spoken < text.size()) {
    const std::string key(1, text[spoken]);
    std::string v = table.table->ValueOf(key);
    if (v.empty()) v = table.table->ValueOf(key + ".m");
    if (v.empty()) break;
    const std::string converted = RenderPhrase(table.offset, v);
    if (result.empty())
      result = converted;
    else
      result += "," + converted;
    ++spoken;
    if (converted.empty()) break;
  }
  // A number is never spoken in part.
  if (spoken < text.size()) return std::string();
  return result;
}

}  // namespace kestrova
