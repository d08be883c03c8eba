// The inputs of the differential check, which compares the answers of two
// builds: the demo's requests in every language, and streams of random
// requests, phrases and macro arguments. The same seed gives the same stream
// in every build and on every machine (no standard distributions), so that
// two builds, run apart, see exactly the same inputs.
//
// Plain functions and values; one generator per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::differential {

// SplitMix64: small, fast and the same everywhere.
class tRandom {
 public:
  // The whole state is one 64-bit counter set from the seed. Two generators built with the same
  // seed return the same sequence, and the output after k calls depends only on the seed and k.
  explicit tRandom(std::uint64_t seed) : state_(seed) {}
  // Each call adds a fixed increment to the state and then mixes the new state through two
  // xor-shift-and-multiply rounds and a final xor-shift. Unsigned arithmetic wraps, so overflow is
  // part of the design and never undefined.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // In [0, bound); bound > 0.
  std::uint32_t Below(std::uint32_t bound) { return static_cast<std::uint32_t>(Next() % bound); }
  // True for draws 0 to percent-1 of 0..99. For example, Chance(30) is true on 30 of the 100
  // outcomes, Chance(0) is never true, and any percent of 100 or more is always true. Every call
  // uses one draw, even when the answer is certain.
  bool Chance(std::uint32_t percent) { return Below(100) < percent; }
  // N is deduced from the array type, so only real arrays fit here, not pointers. Every element
  // has the same chance, through Below(N).
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<std::uint32_t>(N))];
  }

 private:
  // Shared by all the helpers below that take the generator by reference. Each draw moves the
  // stream on, so adding, removing or reordering a draw shifts every later value. Builds being
  // compared must therefore run the same code here.
  std::uint64_t state_;
};

// Leading zeros are kept, and count 0 gives an empty string. For example, Digits(r, 3) might
// return "007".
inline std::string Digits(tRandom& random, std::size_t count) {
  std::string digits;
  for (std::size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + random.Below(10));
  return digits;
}

// An integer as requests write them: small, grouped, near the 32-bit and
// 65535 limits, negative, hexadecimal.
inline std::string RandomInteger(tRandom& random) {
  // Includes values that only a lenient parser reads as numbers: hex prefixes, a leading plus,
  // blanks around the digits, and "-0".
  static const char* const kEdges[] = {"0",          "1",          "-1",          "65535",      "65536",
                                       "999",        "1000",       "1000000",     "999999999",  "1000000000",
                                       "2147483647", "2147483648", "-2147483648", "4294967295", "$FF",
                                       "x1A",        "0x10",       "$FFFFFFFF",   "007",        "+5",
                                       "-0",         " 12",        "12 ",         "1001001",    "2000005"};
  // There are six branches, one draw each. The edge list is one sixth of the outcomes, and the
  // other five are plain decimal ranges. Case 4 can give "-0", for example when Below(100000)
  // returns 0.
  switch (random.Below(6)) {
    case 0:
      return random.Pick(kEdges);
    case 1:
      return std::to_string(random.Below(21));
    case 2:
      return std::to_string(random.Below(1000));
    case 3:
      return std::to_string(random.Below(1000000000));
    case 4:
      return "-" + std::to_string(random.Below(100000));
    default:
      // Next() is used here instead of Below, but the range is still 0 to 2147483647, the
      // non-negative 32-bit range.
      return std::to_string(random.Next() % 2147483648ULL);
  }
}

// A decimal number: amounts, day counts, exponents, the odd malformed one.
inline std::string RandomDecimal(tRandom& random) {
  // Covers no integer part, no fraction part, exponents beyond the range of a double, several
  // dots, a bare sign, and values with many fraction digits.
  static const char* const kEdges[] = {"21.05",      "1234.50",
                                       "-1234.50",   "0.0",
                                       "-0.0",       ".5",
                                       "12.",        "1e3",
                                       "1.5e-2",     "1e400",
                                       "1e-400",     "45292.5",
                                       "0.75",       "0.999999999999",
                                       "-0.5",       "2958465.99999999",
                                       "-693593.25", "4999.995",
                                       "0.0006944",  "1.",
                                       "1.2.3",      "e5",
                                       ".",          "-",
                                       "+.5",        "99999999.99"};
  // The default case hands over to RandomInteger. As a result, a fifth of the "decimals" are
  // integers, hex or padded text.
  switch (random.Below(5)) {
    case 0:
      return random.Pick(kEdges);
    case 1:
      // Below(4) can give zero digits, which produces a trailing dot such as "731."
      return std::to_string(random.Below(100000)) + "." + Digits(random, random.Below(4));
    case 2:
      return "-" + std::to_string(random.Below(10000)) + "." + Digits(random, 1 + random.Below(12));
    case 3:
      // The integer part is always between 30000 and 59999, with one to ten fraction digits.
      return std::to_string(30000 + random.Below(30000)) + "." + Digits(random, 1 + random.Below(10));
    default:
      return RandomInteger(random);
  }
}

inline std::string RandomDateText(tRandom& random) {
  static const char* const kEdges[] = {"17.04.2024",
                                       "25.12.2024",
                                       "31.02.2024",
                                       "29.02.2024",
                                       "1.1",
                                       "01.01.99",
                                       "5.6.7",
                                       "junk",
                                       "",
                                       "10:30",
                                       "12:00 PM",
                                       "AM 9:05",
                                       "25:00",
                                       "23:59:59",
                                       "23:59:59.999",
                                       "1.2.2024 10:05",
                                       "1.2.2024 10:05 PM x",
                                       "0:00",
                                       "13:00 AM",
                                       "31.12.9999 23:59"};
  // Half the results are fixed edge cases. The rest are built with day 0..32 and month 0..13, so
  // impossible days and months appear, with an optional year 0..2999 and an optional time whose
  // hour goes up to 24 and minute up to 60.
  if (random.Chance(50)) return random.Pick(kEdges);
  std::string text = std::to_string(random.Below(33)) + "." + std::to_string(random.Below(14));
  if (random.Chance(70)) text += "." + std::to_string(random.Below(3000));
  if (random.Chance(50)) text += " " + std::to_string(random.Below(25)) + ":" + std::to_string(random.Below(61));
  return text;
}

inline std::string RandomPhone(tRandom& random) {
  static const char* const kEdges[] = {"+74951234567", "0495", "123-45", "123 45", "", "+", "12a", "5.m"};
  if (random.Chance(40)) return random.Pick(kEdges);
  // Between 1 and 14 digits, with a plus sign in front 30% of the time.
  return (random.Chance(30) ? "+" : "") + Digits(random, 1 + random.Below(14));
}

inline std::string RandomWord(tRandom& random) {
  static const char* const kWords[] = {"Ann",     "Bo",      "T",     "F",   "True", "t",      "ELSE",
                                       "Morning", "Evening", "Night", "RU",  "x",    "AMOUNT", "ORD",
                                       "USD",     "RUB",     "EUR",   "PLN", "m",    "f"};
  return random.Pick(kWords);
}

// The value of a parameter, chosen by its name most of the time.
inline std::string RandomValue(tRandom& random, std::string_view name) {
  // 8% of values ignore the name: an empty string, a word, a decimal, or a run of 1 to 300 copies
  // of one lower-case letter. The letter and the length each take their own draw.
  if (random.Chance(8)) {
    switch (random.Below(4)) {
      case 0:
        return "";
      case 1:
        return RandomWord(random);
      case 2:
        return RandomDecimal(random);
      default:
        return std::string(1 + random.Below(300), static_cast<char>('a' + random.Below(26)));
    }
  }
  if (name == "Name") return RandomWord(random);
  if (name == "Amount" || name == "Balance" || name == "BalanceUsd" || name == "Sum") return RandomDecimal(random);
  if (name == "Stamp") return RandomDecimal(random);
  if (name == "Date" || name == "Time") return RandomDateText(random);
  if (name == "Seconds" || name == "Order" || name == "Neg") return RandomInteger(random);
  if (name == "Phone") return RandomPhone(random);
  if (name == "DayPart") return RandomWord(random);
  // Names without a branch above, such as Flag, A, B, X and Lang, or a word used as a name, get a
  // word or an integer with equal chance.
  return random.Chance(50) ? RandomWord(random) : RandomInteger(random);
}

// RandomParameters and RandomPhrase both draw from this list, so parameter references in phrases
// match names that requests can set.
inline const char* const kParameterNames[] = {"Name", "Amount",  "Balance", "BalanceUsd", "Stamp",   "Date",
                                              "Time", "Seconds", "Phone",   "Order",      "DayPart", "Flag",
                                              "A",    "B",       "X",       "Neg",        "Sum",     "Lang"};

// A VoiceParams value: name=value items, some quoted, some blank-separated.
inline std::string RandomParameters(tRandom& random) {
  std::string list;
  // 0 to 8 items; a count of 0 gives an empty VoiceParams value.
  const std::uint32_t count = random.Below(9);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!list.empty()) list += random.Chance(90) ? "," : (random.Chance(50) ? " " : " , ");
    const std::string name = random.Chance(95) ? random.Pick(kParameterNames) : RandomWord(random);
    // Two independent 10% chances change the item: a stray letter in front of the name, or the
    // name dropped to give "=value". The value is still chosen by the original name.
    std::string item = (random.Chance(10) ? std::string(1, static_cast<char>('a' + random.Below(26))) : std::string()) +
                       (random.Chance(10) ? std::string() : name) + "=" + RandomValue(random, name);
    // This replaces everything built so far, but the value's draws have already been made. The
    // stream moves on the same way whichever form is kept.
    if (random.Chance(3)) item = name;  // no "="
    // Quoting is forced only by a blank, comma, quote or tab. For example, "Date=1.2.2024 10:05"
    // is wrapped in quotes because of its space. Another 5% of items are quoted when there is no
    // need.
    const bool needsQuotes = item.find_first_of(" ,\"\t") != std::string::npos;
    if (needsQuotes || random.Chance(5)) {
      std::string quoted = "\"";
      for (const char c : item) {
        // Each inner quote is doubled, so a"b is written as "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
      }
      // 3% of quoted items lose their closing quote, leaving the rest of the list inside an open
      // quote.
      item = quoted + (random.Chance(97) ? "\"" : "");
    }
    list += item;
  }
  return list;
}

inline std::string RandomIdents(tRandom& random) {
  static const char* const kEdges[] = {"0-",   "0",    "1,5,10", "1-12", "3-",         "x",
                                       "1,,2", "1, 2", "-5",     "0-20", "4294967291", "2147483647",
                                       "1,x",  "",     "5-3",    "$A",   "0-0",        "11,0,11"};
  // Four equally likely forms: an edge case, a single number 0..13, a comma list of 1 to 6
  // numbers, or a range from 0..5 whose upper end is left out 30% of the time, as in "3-".
  switch (random.Below(4)) {
    case 0:
      return random.Pick(kEdges);
    case 1:
      return std::to_string(random.Below(14));
    case 2: {
      std::string list;
      const std::uint32_t count = 1 + random.Below(6);
      for (std::uint32_t i = 0; i < count; ++i) list += (i == 0 ? "" : ",") + std::to_string(random.Below(14));
      return list;
    }
    default:
      return std::to_string(random.Below(6)) + "-" + (random.Chance(30) ? "" : std::to_string(random.Below(14)));
  }
}

// One request as a host writes it.
inline std::string RandomRequest(tRandom& random, std::uint32_t id) {
  // "1" to "6" appear twice, so a valid language number is picked 12 times in 20. The rest are out
  // of range, hex, padded, empty or a name.
  static const char* const kLanguages[] = {"1", "2", "3",  "4", "5", "6",  "1", "2", "3",  "4",
                                           "5", "6", "-1", "0", "7", "$2", "x", "",  " 3", "English"};
  static const char* const kSections[] = {"Events", "Greetings", "greetings",       "EVENTS", "Nothing",
                                          "Macro",  "Currency",  "Numbers(Amount)", "",       "Events.1"};
  // Drawn once, so every line of one request ends the same way, including the last line.
  const char* const lineEnd = random.Chance(80) ? "\r\n" : "\n";
  std::string request;
  // The lines are always written in this order. Each one is optional, so a request can lack its
  // ID, its language or everything. In 5% of requests the ID is a random integer text instead of
  // id.
  if (random.Chance(97))
    request += "ScnRequestID=" + (random.Chance(95) ? std::to_string(id) : RandomInteger(random)) + lineEnd;
  if (random.Chance(85)) request += std::string("VoiceLanguage=") + random.Pick(kLanguages) + lineEnd;
  if (random.Chance(30)) request += std::string("VoiceSection=") + random.Pick(kSections) + lineEnd;
  if (random.Chance(90)) request += "VoiceIdents=" + RandomIdents(random) + lineEnd;
  if (random.Chance(90)) request += "VoiceParams=" + RandomParameters(random) + lineEnd;
  if (random.Chance(3)) request += "Other=line" + std::string(lineEnd);
  return request;
}

// A phrase built from the tokens of phrases: prompt numbers, words,
// decimals, parameters, macro references and calls with arguments of their
// own, and now and then something malformed.
inline std::string RandomPhrase(tRandom& random, int depth = 0) {
  static const char* const kMacros[] = {"NUMBER",   "CURRENCY", "DATE",   "DURATION", "PHONE", "ASIS",
                                        "IF",       "EMPTY",    "NOT",    "OR",       "AND",   "INRANGE",
                                        "NEGATIVE", "IFELSE",   "number", "If",       "FOO"};
  static const char* const kRefs[] = {"Bye", "Payment", "Nothing", "bye"};
  static const char* const kOdd[] = {"(x)", "1.2.3", "5-7", "%1x", "$", "1\t2", "@", "%", "((", "\"a b\"", ")"};
  std::string phrase;
  // Top-level phrases have 1 to 6 items, nested ones 1 to 4.
  const std::uint32_t count = 1 + random.Below(depth == 0 ? 6 : 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i != 0) phrase += random.Chance(85) ? "," : (random.Chance(50) ? " " : " , ");
    // Below depth 3, cases 7 to 9 (three tenths) make macro calls. At depth 3 only cases 0 to 6
    // can come up, so calls stop nesting at depth 3 and the recursion always ends.
    switch (random.Below(depth < 3 ? 10 : 7)) {
      case 0:
        phrase += std::to_string(random.Below(3000));
        break;
      case 1:
        phrase += random.Chance(50) ? RandomWord(random) : RandomDecimal(random);
        break;
      case 2:
      case 3:
        // Cases 2 and 3 both lead here, so parameter references are twice as likely as any other
        // single token.
        phrase += std::string("%") + random.Pick(kParameterNames);
        break;
      case 4:
        phrase += std::string("@") + random.Pick(kRefs);
        break;
      case 5:
        phrase += random.Chance(10) ? random.Pick(kOdd) : "$" + std::to_string(random.Below(100));
        break;
      case 6:
        phrase += RandomWord(random);
        break;
      default:
        // The inner phrase is one level deeper. 3% of calls are left without their ")".
        phrase +=
            std::string(random.Pick(kMacros)) + "(" + RandomPhrase(random, depth + 1) + (random.Chance(97) ? ")" : "");
        break;
    }
  }
  return phrase;
}

// The argument text of a value macro as a phrase would hand it over.
inline std::string RandomMacroArguments(tRandom& random, std::string_view macro) {
  // Quoted, mixed-case, lower-case and empty variants of the categories test how leniently the
  // names are matched.
  static const char* const kCategories[] = {"AMOUNT", "ORD", "Ord", "", "Godz", "NONE", "\"AMOUNT\"", "amount"};
  static const char* const kFormats[] = {"DDMM", "HHNN", "MMDD", "DDMMYYYY", "dd.mm", "DMD", "NNSS", "HH", "", "S"};
  static const char* const kCodes[] = {"USD", "RUB", "EUR", "PLN", "usd", "XXX", ""};
  static const char* const kVariants[] = {"", "Uhr", "Zegar", "Gen"};
  // A lambda, so each use takes a fresh draw instead of reusing one category.
  const auto category = [&] { return std::string(random.Pick(kCategories)); };
  if (macro == "NUMBER") {
    std::string args = category() + "," + RandomInteger(random);
    // Half the NUMBER arguments add a format, and half of those append "f" to it.
    if (random.Chance(50)) args += std::string(",") + random.Pick(kFormats) + (random.Chance(50) ? "" : "f");
    return args;
  }
  if (macro == "CURRENCY") return category() + "," + random.Pick(kCodes) + "," + RandomDecimal(random);
  if (macro == "DATE") {
    // A date given as text also gets ",T" at the end. Otherwise the date is a decimal number with
    // no flag.
    const bool text = random.Chance(40);
    return category() + "," + random.Pick(kFormats) + "," + (text ? RandomDateText(random) : RandomDecimal(random)) +
           "," + random.Pick(kVariants) + (text ? ",T" : "");
  }
  if (macro == "DURATION")
    return RandomInteger(random) + (random.Chance(30) ? std::string(",") + random.Pick(kVariants) : "");
  if (macro == "PHONE") return RandomPhone(random);
  // Any other macro, such as IF or ASIS, gets a phrase at depth 2. That phrase can still hold
  // macro calls, but their own arguments are at depth 3 and hold none.
  return RandomPhrase(random, 2);
}

// The demo's requests: in every language (1 to 6) and without one, every
// identifier of Events and of Greetings with each part of the day, under a
// few sets of parameters, and the requests of the test command's check of
// the three builds.
inline std::vector<std::string> DemoRequests() {
  // There are twelve sets, the last one empty. Each is used with both VoiceIdents forms in every
  // language.
  static const char* const kParameters[] = {
      "Name=Ann,Amount=21.05,Balance=-1234.50,BalanceUsd=13.70,Stamp=45292.5,Date=17.04.2024,Time=10:30,"
      "Seconds=3661,Phone=+74951234567,Order=2000005",
      "Name=Bo,Amount=4999.995,Balance=-0.005,BalanceUsd=0.137818388,Stamp=45351.999999,Seconds=86399,"
      "Order=2147483647",
      "Amount=5000.0000000001,Balance=-1e-7,BalanceUsd=1234567.995,Stamp=0.49999999999,Order=1000001",
      "Amount=.5e4,Balance=1e-400,BalanceUsd=99999999.99,Stamp=-0.5",
      "Amount=2147483648.5,Balance=-2147483647.99,BalanceUsd=21.05e0,Stamp=2958465.99999999",
      "Amount=1e400,Balance=-0.0,BalanceUsd=0.1e-1,Stamp=-693593.25",
      "Amount=-5000.0001,Balance=-0.00001,BalanceUsd=0.995,Stamp=36525.000000011574",
      "Name=Ann,Amount=1234567.89,Balance=-21.05,Date=45292.5,Seconds=3661,Phone=+74951234567",
      "Amount=0,Balance=0,BalanceUsd=0,Stamp=0,Seconds=0,Order=0,Phone=0",
      "Amount=1,Balance=1,BalanceUsd=1.01,Stamp=1,Seconds=1,Order=1,Phone=1",
      "Amount=21,Balance=22.22,BalanceUsd=101.5,Stamp=45000.25,Seconds=7322,Order=1000000000,Date=29.02.2024,"
      "Time=12:00 PM",
      ""};
  std::vector<std::string> requests;
  std::uint32_t id = 1;
  // IDs count up from 1 in the order requests are added. An empty language leaves out the
  // VoiceLanguage line entirely. rest gets no final line end.
  const auto add = [&](const std::string& language, const std::string& rest) {
    std::string request = "ScnRequestID=" + std::to_string(id++) + "\r\n";
    if (!language.empty()) request += "VoiceLanguage=" + language + "\r\n";
    requests.push_back(request + rest);
  };
  // Seven language choices times (12 sets × 2 ident forms + 5 day parts) gives 203 requests, with
  // IDs 1 to 203.
  for (const char* language : {"1", "2", "3", "4", "5", "6", ""}) {
    for (const char* parameters : kParameters) {
      add(language, std::string("VoiceIdents=0-\r\nVoiceParams=") + parameters);
      add(language, std::string("VoiceIdents=0,1,2,3,4,5,6,7,8,9,10,11,12\r\nVoiceParams=") + parameters);
    }
    for (const char* part : {"Morning", "Evening", "Night", "Noon", ""}) {
      add(language, std::string("VoiceSection=Greetings\r\nVoiceIdents=0-\r\nVoiceParams=DayPart=") + part);
    }
  }
  return requests;
}

}  // namespace kestrova::differential
