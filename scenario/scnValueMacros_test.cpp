// Tests of the value macros NUMBER, CURRENCY, DATE, DURATION and PHONE: each
// handler against small scenario tables whose prompt numbers name the key
// they came from, the date and time readers on their own, and the grammar
// of the demo scenario through its prompt catalogue (the words a caller hears
// in English and in Russian).
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <initializer_list>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "os.h"
#include "scnCommaList.h"
#include "scnDateTime.h"
#include "scnEngineTesting.h"
#include "scnNumberText.h"
#include "scnPhraseScanner.h"
#include "scnPlural.h"
#include "scnText.h"
#include "scnTrace.h"
#include "scnTypes.h"
#include "scnVoices.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// A scenario text written to a fresh temporary directory and loaded into an
// engine; the directory goes with the object.
class LoadedScenario {
 public:
  explicit LoadedScenario(const std::string& text) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("kestrova-value-" + std::to_string(random()) + "-" + std::to_string(counter++));
    fs::create_directories(dir_);
    {
      std::ofstream out(dir_ / "Value.snr", std::ios::binary);
      out << text;
    }
    result_ = holder_.LoadScenario(dir_.string() + os::PathSeparator(), "Value.snr");
  }
  ~LoadedScenario() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  LoadedScenario(const LoadedScenario&) = delete;
  LoadedScenario& operator=(const LoadedScenario&) = delete;

  std::int32_t Result() const { return result_.Loaded() ? 0 : 1; }
  tTestVoiceHolder& Holder() { return holder_; }

 private:
  fs::path dir_;
  tTestVoiceHolder holder_;
  tLoadResult result_;
};

// Prompt identifiers of prompt numbers that already include their offset.
std::string Ids(std::initializer_list<std::uint32_t> numbers) {
  std::string out;
  for (const std::uint32_t n : numbers) {
    if (!out.empty()) out += ',';
    out += PromptIdent(n);
  }
  return out;
}

using Handler = std::string (tTestVoiceHolder::*)(std::string_view);

struct MacroCase {
  const char* macro;
  Handler handler;
  std::string args;
  std::string expected;
};

std::ostream& operator<<(std::ostream& os, const MacroCase& c) { return os << c.macro << "(" << c.args << ")"; }

const auto kNumber = &tTestVoiceHolder::MacroNumber;
const auto kCurrency = &tTestVoiceHolder::MacroCurrency;
const auto kDate = &tTestVoiceHolder::MacroDate;
const auto kDuration = &tTestVoiceHolder::MacroDuration;
const auto kPhone = &tTestVoiceHolder::MacroPhone;

// ------------------------------------------------------------ worked example

TEST(NumberMacro, WorkedExampleOfTheThousands) {
  LoadedScenario s(
      "[Numbers(Amount)]\n"
      "t.s=f\nt.1=301\nt.4=302\nt.*=303\n1.f=151\n4=104\n200=220\n30=130\n");
  ASSERT_EQ(s.Result(), 0);
  EXPECT_EQ(s.Holder().MacroNumber("AMOUNT,1234"), "$0097,$012D,$00DC,$0082,$0068");
  // Without a category the default is AMOUNT.
  EXPECT_EQ(s.Holder().MacroNumber(",1234"), "$0097,$012D,$00DC,$0082,$0068");
}

TEST(CurrencyMacro, WorkedExampleOfTheRoubles) {
  LoadedScenario s(
      "[Numbers(Amount)]\n"
      "1=1\n1.f=101\n5=5\n5.f=105\n20=20\n"
      "[Currency]\n"
      "RUB.mod.s=m\nRUB.mod.1=401\nRUB.div.s=f\nRUB.div.*=413\n");
  ASSERT_EQ(s.Holder().MacroCurrency("AMOUNT,RUB,21.05"), Ids({20, 1, 401, 105, 413}));
}

// ------------------------------------------------------------ handler tables

// Prompt numbers say where they come from: units are themselves, one-word
// hundreds 1000 + the hundred, group words 3xx and 4xx, time words 2xxx.
// Numbers(Ord) has the offset 256 and Currency the offset $2000, so a prompt
// taken from the wrong table shows.
const char* const kTables =
    "[Numbers(Amount)]\n"
    "0=500\n-5=555\n"
    "1=1\n2=2\n3=3\n4=4\n5=5\n6=6\n7=7\n8=8\n9=9\n10=10\n11=11\n12=12\n13=13\n14=14\n"
    "15=15\n16=16\n17=17\n18=18\n19=19\n"
    "20=20\n30=30\n40=40\n50=50\n60=60\n70=70\n80=80\n90=90\n"
    "100=1100\n200=1200\n300=1300\n400=1400\n500=1500\n600=1600\n700=1700\n800=1800\n900=1900\n"
    "1.f=101\n2.f=102\n"
    "t.s=f\nt.1=301\nt.4=302\nt.*=303\nt.+=309\n"
    "m.s=m\nm.1=401\nm.4=402\nm.*=403\nm.+=409\n"
    "+=700\n*=701\n#.m=702\n!=(\n"
    "[Numbers(Counted)]\n"
    "1=1\n1.m=21\n2=2\n2.m=22\n3=3\n4=4\n5=5\n"
    "h.s=m x\nh.1=801\nh.4=802\nh.*=803\nh.+=809\n"
    "d.s=m\nd.1=811\nd.4=812\nd.*=813\nd.+=819\n"
    "[Numbers(Ord)]\n"
    "Base=256\n0=1900\n1=1901\n3=1903\n20=1920\n200=1990\n"
    "[Currency]\n"
    "Base=$2000\n"
    "empty=3099\n"
    "RUB.mod.s=m\nRUB.mod.1=3001\nRUB.mod.4=3004\nRUB.mod.*=3005\n"
    "RUB.div.s=f\nRUB.div.1=3011\nRUB.div.4=3014\nRUB.div.*=3015\n"
    ".mod.s=m\n.mod.4=3104\n"
    "[TimeUnits]\n"
    "Month.1=2001\nMonth.2=2002\nMonth.12=2012\n"
    "Hour.s=m\nHour.1=2101\nHour.4=2104\nHour.*=2105\n"
    "Minute.s=f\nMinute.1=2201\nMinute.4=2204\nMinute.*=2205\n"
    "Second.s=f\nSecond.1=2301\nSecond.4=2304\nSecond.*=2305\n"
    "[TimeUnits(Gen)]\n"
    "Month.1=2401\nMinute.s=m\n";

constexpr std::uint32_t kOrd = 256;
constexpr std::uint32_t kCur = 0x2000;

const std::vector<MacroCase> kMacroCases = {
    // NUMBER: units, one-word tens and hundreds, counted groups.
    {"NUMBER", kNumber, "AMOUNT,0", Ids({500})},
    {"NUMBER", kNumber, "AMOUNT,0,m", Ids({500})},
    {"NUMBER", kNumber, "AMOUNT,7", Ids({7})},
    {"NUMBER", kNumber, "AMOUNT,1,f", Ids({101})},
    {"NUMBER", kNumber, "AMOUNT,1,m", Ids({1})},  // no 1.m: the plain key
    {"NUMBER", kNumber, "AMOUNT,15", Ids({15})},
    {"NUMBER", kNumber, "AMOUNT,20", Ids({20})},
    {"NUMBER", kNumber, "AMOUNT,21,f", Ids({20, 101})},
    {"NUMBER", kNumber, "AMOUNT,100", Ids({1100})},
    {"NUMBER", kNumber, "AMOUNT,120", Ids({1100, 20})},
    {"NUMBER", kNumber, "AMOUNT,999", Ids({1900, 90, 9})},
    {"NUMBER", kNumber, "AMOUNT,1000", Ids({101, 301})},
    {"NUMBER", kNumber, "AMOUNT,1001", Ids({101, 301, 309, 1})},
    {"NUMBER", kNumber, "AMOUNT,2000", Ids({102, 302})},
    {"NUMBER", kNumber, "AMOUNT,11000", Ids({11, 303})},
    {"NUMBER", kNumber, "AMOUNT,21000", Ids({20, 101, 301})},
    {"NUMBER", kNumber, "AMOUNT,2000005", Ids({2, 402, 409, 5})},
    {"NUMBER", kNumber, "AMOUNT,1000000", Ids({1, 401})},
    {"NUMBER", kNumber, "AMOUNT,234567890", Ids({1200, 30, 4, 402, 409, 1500, 60, 7, 303, 309, 1800, 90})},
    // A number that needs a group the table does not count says nothing
    // (not its last nine digits): this table has no billions group.
    {"NUMBER", kNumber, "AMOUNT,1234567890", ""},
    {"NUMBER", kNumber, "AMOUNT,1000000000", ""},
    {"NUMBER", kNumber, "AMOUNT,2147483647", ""},
    // Negative numbers speak only their own key; the sign is never spoken.
    {"NUMBER", kNumber, "AMOUNT,-5", Ids({555})},
    {"NUMBER", kNumber, "AMOUNT,-7", ""},
    {"NUMBER", kNumber, "AMOUNT,-2147483648", ""},
    {"NUMBER", kNumber, "amount,$F", Ids({15})},
    // Not a number, the sentinel 65535, missing items, unknown tables.
    {"NUMBER", kNumber, "AMOUNT,65535", ""},
    {"NUMBER", kNumber, "AMOUNT,$FFFF", ""},
    {"NUMBER", kNumber, "AMOUNT,1.5", ""},
    {"NUMBER", kNumber, "AMOUNT,abc", ""},
    {"NUMBER", kNumber, "AMOUNT,1e400", ""},
    {"NUMBER", kNumber, "AMOUNT,2147483648", ""},
    {"NUMBER", kNumber, "AMOUNT", ""},
    {"NUMBER", kNumber, "", ""},
    {"NUMBER", kNumber, "NOPE,5", ""},
    // Counted hundreds and tens; no t.s or m.s, so numbers that need those
    // groups say nothing. h.s holds "m x": only its first word is the form.
    {"NUMBER", kNumber, "COUNTED,234", Ids({22, 802, 809, 3, 812, 819, 4})},
    {"NUMBER", kNumber, "COUNTED,15", Ids({21, 811, 819, 5})},
    {"NUMBER", kNumber, "COUNTED,100", Ids({21, 801})},
    {"NUMBER", kNumber, "COUNTED,1234", ""},
    {"NUMBER", kNumber, "COUNTED,2000005", ""},
    // Another category: a one-word hundred or ten followed by more digits
    // comes from Numbers(Amount), the word that ends the number from its own
    // table with its own offset.
    {"NUMBER", kNumber, "ORD,220", Ids({1200, 1920 + kOrd})},
    {"NUMBER", kNumber, "ord,200", Ids({1990 + kOrd})},
    {"NUMBER", kNumber, "ORD,23", Ids({20, 1903 + kOrd})},

    // CURRENCY
    {"CURRENCY", kCurrency, "AMOUNT,RUB,21.05", Ids({20, 1, kCur + 3001, 5, kCur + 3015})},
    {"CURRENCY", kCurrency, "AMOUNT,RUB,2.02", Ids({2, kCur + 3004, 102, kCur + 3014})},
    {"CURRENCY", kCurrency, "AMOUNT,RUB,0", Ids({kCur + 3099})},
    {"CURRENCY", kCurrency, "AMOUNT,RUB,0.00", Ids({kCur + 3099})},
    {"CURRENCY", kCurrency, "AMOUNT,RUB,0.00004", Ids({kCur + 3099})},
    {"CURRENCY", kCurrency, "amount,RUB,-0.00004", Ids({kCur + 3099})},
    {"CURRENCY", kCurrency, "AMOUNT,RUB,0.0001", Ids({101, kCur + 3011})},
    // Only the category AMOUNT has the zero phrase.
    {"CURRENCY", kCurrency, ",RUB,0", Ids({500, kCur + 3005})},
    {"CURRENCY", kCurrency, "ORD,RUB,0", Ids({1900 + kOrd, kCur + 3005})},
    {"CURRENCY", kCurrency, "AMOUNT,RUB,0.50", Ids({50, kCur + 3015})},
    {"CURRENCY", kCurrency, "AMOUNT,RUB,12", Ids({12, kCur + 3005})},
    {"CURRENCY", kCurrency, "AMOUNT,RUB,12.", Ids({12, kCur + 3005})},
    {"CURRENCY", kCurrency, "AMOUNT,RUB,12.00", Ids({12, kCur + 3005})},
    {"CURRENCY", kCurrency, "AMOUNT,RUB,-12.30", Ids({12, kCur + 3005, 30, kCur + 3015})},
    {"CURRENCY", kCurrency, "AMOUNT,RUB,12.5", Ids({12, kCur + 3005, 5, kCur + 3015})},
    {"CURRENCY", kCurrency, "AMOUNT, RUB ,1", Ids({1, kCur + 3001})},
    // The amount is split as text: 1.5E2 is one whole unit.
    {"CURRENCY", kCurrency, "AMOUNT,RUB,1.5E2", Ids({1, kCur + 3001})},
    {"CURRENCY", kCurrency, "AMOUNT,RUB,abc", ""},
    {"CURRENCY", kCurrency, "AMOUNT,RUB", ""},
    {"CURRENCY", kCurrency, "", ""},
    // An empty code reads .mod.s and so on.
    {"CURRENCY", kCurrency, "AMOUNT,,2", Ids({2, kCur + 3104})},
    // A missing word leaves the number followed by an empty item.
    {"CURRENCY", kCurrency, "AMOUNT,USD,3", Ids({3}) + ","},
    // Whole units that NUMBER cannot speak silence the whole amount.
    {"CURRENCY", kCurrency, "AMOUNT,RUB,65535.10", ""},
    // Amounts whose whole units do not fit in 32 bits say nothing.
    {"CURRENCY", kCurrency, "AMOUNT,RUB,1e300", ""},
    {"CURRENCY", kCurrency, "AMOUNT,RUB,-1e300", ""},
    {"CURRENCY", kCurrency, "AMOUNT,RUB,1e400", ""},
    {"CURRENCY", kCurrency, "AMOUNT,RUB,2147483648.5", ""},
    {"CURRENCY", kCurrency, "AMOUNT,RUB,-2147483648", ""},
    {"CURRENCY", kCurrency, "AMOUNT,RUB,-999999999.01",
     Ids({1900, 90, 9, 403, 409, 1900, 90, 9, 303, 309, 1900, 90, 9, kCur + 3005, 101, kCur + 3011})},
    // Whole units that need a billions group this table lacks.
    {"CURRENCY", kCurrency, "AMOUNT,RUB,-2147483647.01", ""},

    // DATE: 45292.5 is 1 January 2024 at 12:00.
    {"DATE", kDate, "AMOUNT,DDMMHHNN,45292.5", Ids({1, 2001, 12, 2105, 500, 2205})},
    {"DATE", kDate, "AMOUNT,dd.mm,45292", Ids({1, 2001})},
    {"DATE", kDate, "AMOUNT,DDMMYYYY,45292", Ids({1, 2001})},
    {"DATE", kDate, "AMOUNT,DMD,45292", Ids({1, 2001, 1})},
    {"DATE", kDate, "AMOUNT,,45292", ""},
    {"DATE", kDate, "AMOUNT,DD,abc", ""},
    {"DATE", kDate, "AMOUNT,DD", ""},
    {"DATE", kDate, "ORD,DD,45292", Ids({1901 + kOrd})},
    {"DATE", kDate, "AMOUNT,DDMM,25.12.2024,,T", Ids({20, 5, 2012})},
    {"DATE", kDate, "AMOUNT,HHNN,10:05,,T", Ids({10, 2105, 5, 2205})},
    {"DATE", kDate, "AMOUNT,HHNNSS,\"10:31:22 PM\",,T", Ids({20, 2, 2104, 30, 101, 2201, 20, 102, 2304})},
    // A text that cannot be read (an empty one too) says nothing.
    {"DATE", kDate, "AMOUNT,DDMM,31.02.2024,,T", ""},
    {"DATE", kDate, "AMOUNT,DDMM,junk,,T", ""},
    {"DATE", kDate, "AMOUNT,DDMM,,,T", ""},
    {"DATE", kDate, "AMOUNT,HH,0:00,,T", Ids({500, 2105})},
    {"DATE", kDate, "AMOUNT,HH,0.75", Ids({18, 2105})},
    {"DATE", kDate, "AMOUNT,HH,0", Ids({500, 2105})},
    // Seconds are not rounded; milliseconds are.
    {"DATE", kDate, "AMOUNT,NNSS,0.0006944", Ids({500, 2205, 50, 9, 2305})},
    {"DATE", kDate, "AMOUNT,DDMMHH,0.999999999999", Ids({30, 1, 2012, 500, 2105})},
    // Negative day counts: whole days back, the fraction is the time of day.
    {"DATE", kDate, "AMOUNT,DDMMHHNN,-1.25", Ids({20, 9, 2012, 6, 2105, 500, 2205})},
    {"DATE", kDate, "AMOUNT,DDMM,-693593", Ids({1, 2001})},           // 1 January 1
    {"DATE", kDate, "AMOUNT,DDMMHH,-693594", Ids({500, 500, 2105})},  // before year 1
    {"DATE", kDate, "AMOUNT,DDMM,2958465", Ids({30, 1, 2012})},       // 31 December 9999
    {"DATE", kDate, "AMOUNT,DDMM,2958466", ""},
    {"DATE", kDate, "AMOUNT,DDMM,1e300", ""},
    {"DATE", kDate, "AMOUNT,DDMM,-1e300", ""},
    {"DATE", kDate, "AMOUNT,DDMM,1e400", ""},
    {"DATE", kDate, "AMOUNT,HH,-1e9", Ids({500, 2105})},
    // Variants read their own table, and only it.
    {"DATE", kDate, "AMOUNT,MM,45292,Gen", Ids({2401})},
    {"DATE", kDate, "AMOUNT,NN,45292.0007,Gen", Ids({1})},
    {"DATE", kDate, "AMOUNT,MM,45292,Other", ""},

    // DURATION
    {"DURATION", kDuration, "3661", Ids({1, 2101, 101, 2201, 101, 2301})},
    {"DURATION", kDuration, "3600", Ids({1, 2101})},
    {"DURATION", kDuration, "60", Ids({101, 2201})},
    {"DURATION", kDuration, "90", Ids({101, 2201, 30, 2305})},
    {"DURATION", kDuration, "0", Ids({500, 2305})},
    {"DURATION", kDuration, "7200", Ids({2, 2104})},
    {"DURATION", kDuration, "300", Ids({5, 2205})},
    {"DURATION", kDuration, "90000", Ids({20, 5, 2105})},  // not folded into days
    {"DURATION", kDuration, "65535", ""},
    {"DURATION", kDuration, "abc", ""},
    {"DURATION", kDuration, "", ""},
    {"DURATION", kDuration, "1e400", ""},
    // A quoted count is read without its quotes, as IntegerOf reads it.
    {"DURATION", kDuration, "\" 60\"", Ids({101, 2201})},
    {"DURATION", kDuration, "\"60 s\",Gen", ""},
    // A negative duration says nothing.
    {"DURATION", kDuration, "-5", ""},
    {"DURATION", kDuration, "-1", ""},
    {"DURATION", kDuration, "-2147483648", ""},
    {"DURATION", kDuration, "2147483647", Ids({1500, 90, 6, 303, 309, 1500, 20, 3, 2104, 14, 2205, 7, 2305})},
    // The number and its word are joined even when the word is missing.
    {"DURATION", kDuration, "60,Gen", Ids({1}) + ","},
    {"DURATION", kDuration, "60,Other", ""},

    // PHONE
    {"PHONE", kPhone, "0495", Ids({500, 4, 9, 5})},
    {"PHONE", kPhone, "+12345", Ids({700, 1, 2, 3, 4, 5})},
    {"PHONE", kPhone, "*#5", Ids({701, 702, 5})},  // "#" only as #.m
    {"PHONE", kPhone, "123-45", ""},
    {"PHONE", kPhone, "", ""},
    {"PHONE", kPhone, "123 45", Ids({1, 2, 3})},
    {"PHONE", kPhone, "123,45", Ids({1, 2, 3})},
    {"PHONE", kPhone, "\" 42 \"", Ids({4, 2})},
    // A key that speaks nothing ends the walk.
    {"PHONE", kPhone, "1!", Ids({1}) + ","},
    {"PHONE", kPhone, "!1", ""},
};

class ValueMacroTest : public ::testing::TestWithParam<MacroCase> {
 protected:
  static void SetUpTestSuite() { scenario_ = std::make_unique<LoadedScenario>(kTables); }
  static void TearDownTestSuite() { scenario_.reset(); }
  static std::unique_ptr<LoadedScenario> scenario_;
};

std::unique_ptr<LoadedScenario> ValueMacroTest::scenario_;

TEST_P(ValueMacroTest, GivesResult) {
  const MacroCase& c = GetParam();
  ASSERT_EQ(scenario_->Result(), 0);
  EXPECT_EQ((scenario_->Holder().*c.handler)(c.args), c.expected);
}

INSTANTIATE_TEST_SUITE_P(ValueMacros, ValueMacroTest, ::testing::ValuesIn(kMacroCases));

// Arguments arrive expanded: integers written in the call are prompt
// identifiers with the table's offset, parameters arrive raw.
TEST(ValueMacros, ArgumentsArriveExpanded) {
  LoadedScenario s(kTables);
  ASSERT_EQ(s.Result(), 0);
  const tNameValueList params(tItems{"Sum=5", "When=45292.5"});
  tTestVoiceHolder& h = s.Holder();
  EXPECT_EQ(h.ExpandPhrase(256, "NUMBER(AMOUNT,5)", params), Ids({1200, 60, 1}));  // 261
  EXPECT_EQ(h.ExpandPhrase(256, "number(AMOUNT,%Sum)", params), Ids({5}));
  EXPECT_EQ(h.ExpandPhrase(0, "DATE(AMOUNT,HH,%When)", params), Ids({12, 2105}));
  // The empty first argument vanishes: the amount becomes the category.
  EXPECT_EQ(h.ExpandPhrase(0, "NUMBER(%Missing,%Sum)", params), "");
}

// Without their tables the macros say nothing.
TEST(ValueMacros, MissingTablesGiveEmptyResults) {
  LoadedScenario s("[Numbers(Ord)]\n1=1\n[Other]\nx=1\n");
  ASSERT_EQ(s.Result(), 0);
  tTestVoiceHolder& h = s.Holder();
  EXPECT_EQ(h.MacroNumber("ORD,1"), "");  // Numbers(Amount) missing
  EXPECT_EQ(h.MacroCurrency("AMOUNT,RUB,1"), "");
  EXPECT_EQ(h.MacroDate("AMOUNT,DD,1"), "");
  EXPECT_EQ(h.MacroDuration("1"), "");
  EXPECT_EQ(h.MacroPhone("1"), "");
}

// Arbitrary argument texts never fail and never speak more than a bounded
// list (UBSan checks the arithmetic on the way).
TEST(ValueMacros, HostileArgumentsNeverFail) {
  LoadedScenario s(kTables);
  ASSERT_EQ(s.Result(), 0);
  const std::vector<std::string> values = {"",
                                           ",",
                                           "\"",
                                           "-",
                                           "+",
                                           ".",
                                           "e5",
                                           "1e308",
                                           "-1e308",
                                           "1e309",
                                           "-1e400",
                                           "4.9e-324",
                                           "2147483647",
                                           "-2147483648",
                                           "4294967295",
                                           "$FFFFFFFF",
                                           "$80000000",
                                           "99999999999.99",
                                           "0.9999999999999999",
                                           "-0.5",
                                           "1.7976931348623157e308",
                                           "31.12.9999 23:59:59.999",
                                           "1.1.1 0:0",
                                           "29.02.1900",
                                           "12 PM",
                                           "0 AM",
                                           "99:99",
                                           "1.1.10000",
                                           "\xff\x01"};
  tTestVoiceHolder& h = s.Holder();
  for (const std::string& v : values) {
    const std::string quoted = "\"" + v + "\"";
    const std::vector<std::pair<Handler, std::string>> calls = {{kNumber, "AMOUNT," + quoted},
                                                                {kNumber, "COUNTED," + quoted + ",f"},
                                                                {kCurrency, "AMOUNT,RUB," + quoted},
                                                                {kCurrency, "ORD,RUB," + quoted},
                                                                {kDate, "AMOUNT,DMYHNS," + quoted},
                                                                {kDate, "AMOUNT,DMYHNS," + quoted + ",,T"},
                                                                {kDuration, quoted},
                                                                {kPhone, quoted}};
    for (const auto& [handler, args] : calls) {
      const std::string out = (h.*handler)(args);
      EXPECT_LT(out.size(), 400u) << args;
    }
  }
}

// ------------------------------------------------------------ dates

const os::LocaleMarkers kPosixMarkers{"AM", "PM", "."};

struct TextCase {
  std::string text;
  bool ok;
  // Expected instant when ok.
  int year, month, day, hour, minute, second, ms;
};

std::ostream& operator<<(std::ostream& os, const TextCase& c) { return os << "[" << c.text << "]"; }

const std::vector<TextCase> kTextCases = {
    {"25.12.2024", true, 2024, 12, 25, 0, 0, 0, 0},
    {"25.12", true, 2024, 12, 25, 0, 0, 0, 0},  // the current year
    {" 25 . 12 . 2024 .", true, 2024, 12, 25, 0, 0, 0, 0},
    {"1.1.99", true, 2099, 1, 1, 0, 0, 0, 0},  // two digits: this century
    {"1.1.5", true, 2005, 1, 1, 0, 0, 0, 0},
    {"1.1.05", true, 2005, 1, 1, 0, 0, 0, 0},
    {"1.1.099", true, 99, 1, 1, 0, 0, 0, 0},  // three digits as written
    {"1.1.0001", true, 1, 1, 1, 0, 0, 0, 0},
    {"31.12.9999", true, 9999, 12, 31, 0, 0, 0, 0},
    {"29.02.2024", true, 2024, 2, 29, 0, 0, 0, 0},
    {"29.02.2000", true, 2000, 2, 29, 0, 0, 0, 0},
    {"29.02.1900", false, 0, 0, 0, 0, 0, 0, 0},
    {"29.02.2023", false, 0, 0, 0, 0, 0, 0, 0},
    {"31.04.2024", false, 0, 0, 0, 0, 0, 0, 0},
    {"0.1.2024", false, 0, 0, 0, 0, 0, 0, 0},
    {"1.13.2024", false, 0, 0, 0, 0, 0, 0, 0},
    {"1.1.0", true, 2000, 1, 1, 0, 0, 0, 0},
    {"25.12.", false, 0, 0, 0, 0, 0, 0, 0},
    {"25.12.2024 10:30", true, 2024, 12, 25, 10, 30, 0, 0},
    {"25.12.2024 10:30:15.250", true, 2024, 12, 25, 10, 30, 15, 250},
    {"25.12.2024 PM 1:05", true, 2024, 12, 25, 13, 5, 0, 0},
    {"25.12.2024 10:30 whatever", true, 2024, 12, 25, 10, 30, 0, 0},
    {"25.12.2024 junk", false, 0, 0, 0, 0, 0, 0, 0},
    {"25.12.2024 24:00", false, 0, 0, 0, 0, 0, 0, 0},
    {"1.1.1899 6:00", true, 1899, 1, 1, 6, 0, 0, 0},  // before day 0
    {"10:30", true, 1899, 12, 30, 10, 30, 0, 0},
    {"  7", true, 1899, 12, 30, 7, 0, 0, 0},
    {"10:30 PM", true, 1899, 12, 30, 22, 30, 0, 0},
    {"10:30 pm  ", true, 1899, 12, 30, 22, 30, 0, 0},
    {"PM 10:30", true, 1899, 12, 30, 22, 30, 0, 0},
    {"12 AM", true, 1899, 12, 30, 0, 0, 0, 0},
    {"12:15 PM", true, 1899, 12, 30, 12, 15, 0, 0},
    {"13 PM", false, 0, 0, 0, 0, 0, 0, 0},
    {"0 AM", false, 0, 0, 0, 0, 0, 0, 0},
    {"23:59:59.999", true, 1899, 12, 30, 23, 59, 59, 999},
    {"23:60", false, 0, 0, 0, 0, 0, 0, 0},
    {"10:30 trailing", false, 0, 0, 0, 0, 0, 0, 0},
    {"10:", false, 0, 0, 0, 0, 0, 0, 0},
    {"", false, 0, 0, 0, 0, 0, 0, 0},
    {"junk", false, 0, 0, 0, 0, 0, 0, 0},
};

class DateTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(DateTextTest, Reads) {
  const TextCase& c = GetParam();
  double value = -1;
  EXPECT_EQ(ReadDateTimeText(c.text, 2024, kPosixMarkers, value), c.ok);
  if (!c.ok) {
    EXPECT_EQ(value, 0.0);
    return;
  }
  tDateFields f;
  ASSERT_TRUE(SplitDayCount(value, f));
  EXPECT_EQ(f.year, c.year);
  EXPECT_EQ(f.month, c.month);
  EXPECT_EQ(f.day, c.day);
  EXPECT_EQ(f.hour, c.hour);
  EXPECT_EQ(f.minute, c.minute);
  EXPECT_EQ(f.second, c.second);
  EXPECT_EQ(f.millisecond, c.ms);
}

INSTANTIATE_TEST_SUITE_P(ValueMacros, DateTextTest, ::testing::ValuesIn(kTextCases));

TEST(DateText, LocaleMarkersAndDecimalSeparator) {
  const os::LocaleMarkers german{"vorm.", "nachm.", ","};
  double value = 0;
  tDateFields f;
  ASSERT_TRUE(ReadDateTimeText("10:30 NACHM.", 2024, german, value));
  ASSERT_TRUE(SplitDayCount(value, f));
  EXPECT_EQ(f.hour, 22);
  ASSERT_TRUE(ReadDateTimeText("10:30:15,5", 2024, german, value));
  ASSERT_TRUE(SplitDayCount(value, f));
  EXPECT_EQ(f.millisecond, 5);
  // "AM" and "PM" are understood whatever the locale says.
  ASSERT_TRUE(ReadDateTimeText("1 pm", 2024, german, value));
  ASSERT_TRUE(SplitDayCount(value, f));
  EXPECT_EQ(f.hour, 13);
  EXPECT_FALSE(ReadDateTimeText("10:30:15.5", 2024, german, value));
  // Two-digit years follow the current century.
  ASSERT_TRUE(ReadDateTimeText("1.1.50", 1999, kPosixMarkers, value));
  ASSERT_TRUE(SplitDayCount(value, f));
  EXPECT_EQ(f.year, 1950);
}

TEST(DateText, CurrentYearComesFromTheClock) {
  double value = 0;
  ASSERT_TRUE(ReadDateTimeText("1.3", value));
  tDateFields f;
  ASSERT_TRUE(SplitDayCount(value, f));
  EXPECT_EQ(f.year, os::Now().year);
  EXPECT_EQ(f.month, 3);
}

TEST(DayCount, KnownDays) {
  EXPECT_EQ(DayCountOf(1899, 12, 30), 0);
  EXPECT_EQ(DayCountOf(2024, 1, 1), 45292);
  EXPECT_EQ(DayCountOf(1, 1, 1), kFirstDayCount);
  EXPECT_EQ(DayCountOf(9999, 12, 31), kLastDayCount);
  EXPECT_FALSE(IsValidDate(0, 1, 1));
  EXPECT_FALSE(IsValidDate(10000, 1, 1));
}

TEST(DayCount, SplitsEveryDayBackToItsDate) {
  for (std::int32_t day = kFirstDayCount; day <= kLastDayCount; day += 7) {
    tDateFields f;
    ASSERT_TRUE(SplitDayCount(day, f)) << day;
    ASSERT_TRUE(IsValidDate(f.year, f.month, f.day)) << day;
    ASSERT_EQ(DayCountOf(f.year, f.month, f.day), day);
  }
  tDateFields f;
  ASSERT_TRUE(SplitDayCount(kLastDayCount, f));
  EXPECT_EQ(f.year * 10000 + f.month * 100 + f.day, 99991231);
}

TEST(DayCount, OutOfRangeValues) {
  tDateFields f;
  EXPECT_FALSE(SplitDayCount(kLastDayCount + 1.0, f));
  EXPECT_FALSE(SplitDayCount(1e300, f));
  EXPECT_FALSE(SplitDayCount(-1e300, f));
  EXPECT_FALSE(SplitDayCount(std::numeric_limits<double>::infinity(), f));
  EXPECT_FALSE(SplitDayCount(std::numeric_limits<double>::quiet_NaN(), f));
  // Far back but representable: the date is 0, the time still counts.
  ASSERT_TRUE(SplitDayCount(-1e9 - 0.5, f));
  EXPECT_EQ(f.year + f.month + f.day, 0);
  EXPECT_EQ(f.hour, 12);
  ASSERT_TRUE(SplitDayCount(kFirstDayCount - 1, f));
  EXPECT_EQ(f.year + f.month + f.day, 0);
}

// ------------------------------------------------------------ demo grammar

// The demo scenario and its prompt catalogue, loaded once.
class DemoScenario {
 public:
  DemoScenario() {
    const std::string root = KESTROVA_SOURCE_DIR;
    const std::string dir = root + "/examples/";
    loadResult_ = holder_.LoadScenario(dir, "Common Scenario.snr");
    std::ifstream in(dir + "prompts.tsv", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      const std::size_t tab = line.find('\t');
      if (tab == std::string::npos) {
        badLines_.push_back(line);
        continue;
      }
      const std::string ident = line.substr(0, tab);
      if (!catalogue_.emplace(ident, line.substr(tab + 1)).second) badLines_.push_back(line);
    }
  }

  std::int32_t LoadResult() const { return loadResult_.Loaded() ? 0 : 1; }
  const std::map<std::string, std::string>& Catalogue() const { return catalogue_; }
  const std::vector<std::string>& BadLines() const { return badLines_; }
  tTestVoiceHolder& Holder() { return holder_; }

  // The words of a result, one item after the other; an identifier missing
  // from the catalogue shows as <?$XXXX>, an empty item as <>.
  std::string Words(const std::string& result) const {
    std::string out;
    std::size_t start = 0;
    while (start <= result.size() && !result.empty()) {
      std::size_t comma = result.find(',', start);
      if (comma == std::string::npos) comma = result.size();
      const std::string item = result.substr(start, comma - start);
      const auto it = catalogue_.find(item);
      if (!out.empty()) out += ' ';
      out += it != catalogue_.end() ? it->second : "<" + (item.empty() ? "" : "?" + item) + ">";
      start = comma + 1;
    }
    return out;
  }

 private:
  tTestVoiceHolder holder_;
  tLoadResult loadResult_;
  std::map<std::string, std::string> catalogue_;
  std::vector<std::string> badLines_;
};

DemoScenario& Demo() {
  static DemoScenario demo;
  return demo;
}

struct GrammarCase {
  std::int32_t language;  // 1 English, 2 Russian
  const char* macro;
  Handler handler;
  std::string args;
  std::string words;
};

std::ostream& operator<<(std::ostream& os, const GrammarCase& c) {
  return os << "language " << c.language << " " << c.macro << "(" << c.args << ")";
}

const std::vector<GrammarCase> kGrammarCases = {
    {2, "NUMBER", kNumber, "AMOUNT,0", "ноль"},
    {2, "NUMBER", kNumber, "AMOUNT,1", "один"},
    {2, "NUMBER", kNumber, "AMOUNT,2", "два"},
    {2, "NUMBER", kNumber, "AMOUNT,5", "пять"},
    {2, "NUMBER", kNumber, "AMOUNT,11", "одиннадцать"},
    {2, "NUMBER", kNumber, "AMOUNT,21", "двадцать один"},
    {2, "NUMBER", kNumber, "AMOUNT,22", "двадцать два"},
    {2, "NUMBER", kNumber, "AMOUNT,100", "сто"},
    {2, "NUMBER", kNumber, "AMOUNT,101", "сто один"},
    {2, "NUMBER", kNumber, "AMOUNT,1000", "одна тысяча"},
    {2, "NUMBER", kNumber, "AMOUNT,1001", "одна тысяча один"},
    {2, "NUMBER", kNumber, "AMOUNT,2000", "две тысячи"},
    {2, "NUMBER", kNumber, "AMOUNT,5000", "пять тысяч"},
    {2, "NUMBER", kNumber, "AMOUNT,11000", "одиннадцать тысяч"},
    {2, "NUMBER", kNumber, "AMOUNT,21000", "двадцать одна тысяча"},
    {2, "NUMBER", kNumber, "AMOUNT,22000", "двадцать две тысячи"},
    {2, "NUMBER", kNumber, "AMOUNT,1234", "одна тысяча двести тридцать четыре"},
    {2, "NUMBER", kNumber, "AMOUNT,1000000", "один миллион"},
    {2, "NUMBER", kNumber, "AMOUNT,2000005", "два миллиона пять"},
    {2, "NUMBER", kNumber, "AMOUNT,5000000", "пять миллионов"},
    {2, "NUMBER", kNumber, "AMOUNT,1234567890",
     "один миллиард двести тридцать четыре миллиона пятьсот шестьдесят семь тысяч восемьсот девяносто"},
    {1, "NUMBER", kNumber, "AMOUNT,0", "zero"},
    {1, "NUMBER", kNumber, "AMOUNT,1", "one"},
    {1, "NUMBER", kNumber, "AMOUNT,2", "two"},
    {1, "NUMBER", kNumber, "AMOUNT,5", "five"},
    {1, "NUMBER", kNumber, "AMOUNT,11", "eleven"},
    {1, "NUMBER", kNumber, "AMOUNT,21", "twenty one"},
    {1, "NUMBER", kNumber, "AMOUNT,22", "twenty two"},
    {1, "NUMBER", kNumber, "AMOUNT,101", "one hundred one"},
    {1, "NUMBER", kNumber, "AMOUNT,120", "one hundred twenty"},
    {1, "NUMBER", kNumber, "AMOUNT,1000", "one thousand"},
    {1, "NUMBER", kNumber, "AMOUNT,1001", "one thousand one"},
    {1, "NUMBER", kNumber, "AMOUNT,2000", "two thousand"},
    {1, "NUMBER", kNumber, "AMOUNT,5000", "five thousand"},
    {1, "NUMBER", kNumber, "AMOUNT,21000", "twenty one thousand"},
    {1, "NUMBER", kNumber, "AMOUNT,1234", "one thousand two hundred thirty four"},
    {1, "NUMBER", kNumber, "AMOUNT,1000000", "one million"},
    {1, "NUMBER", kNumber, "AMOUNT,2000005", "two million five"},
    {1, "NUMBER", kNumber, "AMOUNT,1234567890",
     "one billion two hundred thirty four million five hundred sixty seven thousand eight hundred ninety"},

    {2, "CURRENCY", kCurrency, "AMOUNT,RUB,21.05", "двадцать один рубль пять копеек"},
    {2, "CURRENCY", kCurrency, "AMOUNT,RUB,2.02", "два рубля две копейки"},
    {2, "CURRENCY", kCurrency, "AMOUNT,RUB,5.21", "пять рублей двадцать одна копейка"},
    {2, "CURRENCY", kCurrency, "AMOUNT,USD,1.01", "один доллар один цент"},
    {2, "CURRENCY", kCurrency, "AMOUNT,USD,0.50", "пятьдесят центов"},
    {2, "CURRENCY", kCurrency, "AMOUNT,USD,1234", "одна тысяча двести тридцать четыре доллара"},
    {2, "CURRENCY", kCurrency, "AMOUNT,RUB,0", "ноль"},
    {1, "CURRENCY", kCurrency, "AMOUNT,USD,1.01", "one dollar one cent"},
    {1, "CURRENCY", kCurrency, "AMOUNT,USD,0.50", "fifty cents"},
    {1, "CURRENCY", kCurrency, "AMOUNT,USD,2.05", "two dollars five cents"},
    {1, "CURRENCY", kCurrency, "AMOUNT,RUB,1000.02", "one thousand roubles two kopecks"},

    {2, "DATE", kDate, "ORD,DDMM,45292.5", "первое января"},
    {2, "DATE", kDate, "AMOUNT,HHNN,45292.5", "двенадцать часов ноль минут"},
    {2, "DATE", kDate, "ORD,DDMM,23.02.2024,,T", "двадцать третье февраля"},
    {2, "DATE", kDate, "ORD,DDMM,30.11.2024,,T", "тридцатое ноября"},
    {2, "DATE", kDate, "AMOUNT,HHNN,21:31,,T", "двадцать один час тридцать одна минута"},
    {2, "DATE", kDate, "AMOUNT,HHNNSS,2:02:02,,T", "два часа две минуты две секунды"},
    {1, "DATE", kDate, "ORD,MMDD,45292.5", "January first"},
    {1, "DATE", kDate, "ORD,MMDD,23.02.2024,,T", "February twenty third"},
    {1, "DATE", kDate, "AMOUNT,HHNN,\"10:05 PM\",,T", "twenty two hours five minutes"},

    {2, "DURATION", kDuration, "3661", "один час одна минута одна секунда"},
    {2, "DURATION", kDuration, "7322", "два часа две минуты две секунды"},
    {2, "DURATION", kDuration, "18305", "пять часов пять минут пять секунд"},
    {1, "DURATION", kDuration, "3661", "one hour one minute one second"},
    {1, "DURATION", kDuration, "7322", "two hours two minutes two seconds"},

    {2, "PHONE", kPhone, "+74951234567", "плюс семь четыре девять пять один два три четыре пять шесть семь"},
    {1, "PHONE", kPhone, "*0#", "star zero hash"},
};

class DemoGrammarTest : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(DemoGrammarTest, SpeaksWords) {
  const GrammarCase& c = GetParam();
  DemoScenario& demo = Demo();
  ASSERT_EQ(demo.LoadResult(), 0);
  ASSERT_EQ(demo.Holder().SelectLanguage(c.language), 0);
  EXPECT_EQ(demo.Words((demo.Holder().*c.handler)(c.args)), c.words);
}

INSTANTIATE_TEST_SUITE_P(ValueMacros, DemoGrammarTest, ::testing::ValuesIn(kGrammarCases));

struct EventCase {
  std::int32_t language;  // -1: no language
  const char* section;
  std::int32_t ident;
  tItems params;
  std::string words;
};

std::ostream& operator<<(std::ostream& os, const EventCase& c) {
  return os << "language " << c.language << " " << c.section << "." << c.ident;
}

const std::vector<EventCase> kEventCases = {
    {1, "Events", 0, {}, "welcome to the voice service"},
    {1, "Events", 0, {"Name=Ann"}, "hello dear customer welcome to the voice service"},
    {2, "Events", 0, {"Name=Ann"}, "здравствуйте уважаемый клиент вас приветствует голосовая служба"},
    {1, "Events", 1, {"Amount=2.05"}, "your payment amount is two dollars five cents"},
    {2, "Events", 1, {"Amount=1.01"}, "сумма платежа один доллар один цент"},
    {2,
     "Events",
     2,
     {"Balance=1234.50", "BalanceUsd=13.70"},
     "ваш баланс одна тысяча двести тридцать четыре рубля пятьдесят копеек или "
     "тринадцать долларов семьдесят центов"},
    {2, "Events", 3, {"Balance=-12.30"}, "ваш баланс минус двенадцать рублей тридцать копеек"},
    {2, "Events", 3, {"Balance=12.30"}, "ваш баланс двенадцать рублей тридцать копеек"},
    {1, "Events", 4, {"Balance=-0.01"}, "your balance is negative"},
    {1, "Events", 4, {"Balance=0.00"}, "your balance is zero"},
    {1, "Events", 4, {"Balance=0.01"}, "your balance is positive"},
    {2, "Events", 4, {"Balance=-5"}, "ваш баланс отрицательный"},
    {2, "Events", 5, {"Stamp=45292.5"}, "сегодня первое января в двенадцать часов ноль минут"},
    {1, "Events", 5, {"Stamp=45292.5"}, "today is January first at twelve hours zero minutes"},
    {2,
     "Events",
     6,
     {"Date=17.04.2024", "Time=10:31"},
     "сегодня семнадцатое апреля в десять часов тридцать одна минута"},
    {1, "Events", 6, {"Date=17.04.2024", "Time=10:35"}, "today is April seventeenth at ten hours thirty five minutes"},
    {2, "Events", 7, {"Seconds=3661"}, "продолжительность звонка один час одна минута одна секунда"},
    {1, "Events", 8, {"Phone=+7495"}, "please call plus seven four nine five"},
    {1, "Events", 9, {"Amount=5000.0"}, "the amount is within your limit"},
    {1, "Events", 9, {"Amount=5000.01"}, "the amount exceeds your limit"},
    {2, "Events", 9, {"Amount=12000"}, "сумма превышает лимит"},
    {2, "Events", 10, {"Order=2000005"}, "номер вашего заказа два миллиона пять"},
    {1, "Events", 11, {}, "thank you for calling goodbye"},
    {1,
     "Events",
     12,
     {"DueDate=15.01.2026", "DueTime=17:00"},
     "your payment is due on January fifteenth twenty twenty six at five PM"},
    {1,
     "Events",
     12,
     {"DueDate=01.05.1905", "DueTime=0:15"},
     "your payment is due on May first nineteen oh five at twelve AM"},
    {1,
     "Events",
     12,
     {"DueDate=31.12.2000", "DueTime=12:00"},
     "your payment is due on December thirty first two thousand at twelve PM"},
    {1, "Events", 13, {"Savings=-12.30"}, "your savings balance is minus twelve euros thirty cents"},
    {1, "Events", 13, {"Savings=-0.01"}, "your savings balance is minus one cent"},
    {1, "Events", 13, {"Savings=1"}, "your savings balance is one euro"},
    {1, "Events", 14, {"Rate=3.25"}, "your interest rate is three point two five percent"},
    {1, "Events", 14, {"Rate=-0.5"}, "your interest rate is minus zero point five percent"},
    {1, "Events", 14, {"Rate=12"}, "your interest rate is twelve percent"},
    // The dollar amounts and order numbers say no sign, as ever.
    {1, "Events", 1, {"Amount=-2.05"}, "your payment amount is two dollars five cents"},
    {1, "Events", 10, {"Order=-5"}, "your order number is <>"},  // an empty item, as before
    {1, "Greetings", 0, {"DayPart=Morning"}, "good morning"},
    {2, "Greetings", 0, {"DayPart=night"}, "доброй ночи спасибо за звонок до свидания"},
    {1, "Greetings", 0, {}, ""},
    {-1, "Events", 0, {}, "signal tone"},
    {-1, "Events", 1, {}, "please hold the line signal tone"},
};

class DemoEventTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(DemoEventTest, ComposesWords) {
  const EventCase& c = GetParam();
  DemoScenario& demo = Demo();
  ASSERT_EQ(demo.LoadResult(), 0);
  demo.Holder().SelectLanguage(c.language);
  const tNameValueList params(c.params);
  EXPECT_EQ(demo.Words(demo.Holder().ComposeIdent(c.section, params, c.ident)), c.words);
}

INSTANTIATE_TEST_SUITE_P(ValueMacros, DemoEventTest, ::testing::ValuesIn(kEventCases));

// Every prompt that a table of the demo names is in the catalogue, and the
// catalogue has one well-formed line per identifier.
// NUMBER as a plain reading of its rules, through the engine's public
// lookups only: every group's count is spoken by a call with the argument
// text "<category>,<count>,<form>", read back like any argument text, and
// every word form comes from the language's plural rule. The handler takes
// short cuts (direct calls, words kept once composed) that must never change
// a word.
std::string ReferenceNumber(const tTestVoiceHolder& engine, const std::string& args) {
  std::int32_t n = IntegerOf(GetListItem(args, 1), kNotAnInteger);
  if (n == kNotAnInteger) return {};
  std::string category = UpperCase(GetListItem(args, 0));
  if (category.empty()) category = "AMOUNT";
  const std::string form = GetListItem(args, 2);
  std::int32_t so = 0, ao = 0;
  const tNameValueList* s = engine.FindSection("Numbers(" + category + ")", &so);
  const tNameValueList* a = engine.FindSection("Numbers(Amount)", &ao);
  if (s == nullptr || a == nullptr) return {};
  const auto join = [](std::string& r, const std::string& p) {
    if (p.empty()) return;
    if (!r.empty()) r += ',';
    r += p;
  };
  const auto conv = [](std::int32_t offset, const std::string& v) {
    return v.empty() ? std::string() : RenderPhrase(offset, v);
  };
  // The first key present of a chain of (table, key), or the last one.
  struct Key {
    const tNameValueList* table;
    std::int32_t offset;
    std::string key;
  };
  const auto first = [&](const std::vector<Key>& chain) {
    for (const Key& k : chain) {
      if (!k.table->ValueOf(k.key).empty()) return conv(k.offset, k.table->ValueOf(k.key));
    }
    return conv(chain.back().offset, chain.back().table->ValueOf(chain.back().key));
  };
  const std::string f = "." + form;
  const auto unitWord = [&](std::int32_t value, bool after) {
    const std::string v = std::to_string(value);
    if (after) return first({{s, so, "+" + v + f}, {s, so, "+" + v}, {s, so, v + f}, {s, so, v}});
    return first({{s, so, v + f}, {s, so, v}});
  };
  const auto roundWord = [&](std::int32_t value, bool followed) {
    const std::string v = std::to_string(value);
    if (followed) {
      return first(
          {{s, so, v + "+" + f}, {s, so, v + "+"}, {a, ao, v + "+" + f}, {a, ao, v + "+"}, {a, ao, v + f}, {a, ao, v}});
    }
    return first({{s, so, v + f}, {s, so, v}});
  };
  const auto group = [&](const std::string& p, std::int32_t count, bool more) {
    std::string part;
    if (count == 1 && !s->ValueOf(p + ".one").empty()) part = conv(so, s->ValueOf(p + ".one"));
    if (part.empty()) {
      part = ReferenceNumber(engine, category + "," + std::to_string(count) + "," + s->ValueOf(p + ".s"));
      if (part.empty()) return part;
      join(part, conv(so, s->ValueOf(p + "." + engine.PluralForm(count))));
    }
    if (more) join(part, conv(so, s->ValueOf(p + ".+")));
    return part;
  };
  const auto counted = [&](const char* p) { return !s->ValueOf(std::string(p) + ".s").empty(); };
  std::string result;
  if (n <= 0) return unitWord(n, false);
  const bool unbounded = IntegerOf(Trim(s->ValueOf("m.max")), 0) >= 1000;
  const std::int32_t billions = unbounded ? 0 : n / 1000000000;
  const std::int32_t millions = unbounded ? n / 1000000 : n / 1000000 % 1000;
  const std::int32_t thousands = n / 1000 % 1000;
  // A number that needs a group the table does not count says nothing.
  if ((billions > 0 && !counted("b")) || (millions > 0 && !counted("m")) ||
      ((thousands > 0 || millions >= 1000) && !counted("t"))) {
    return {};
  }
  if (billions > 0) join(result, group("b", billions, n % 1000000000 != 0));
  if (millions > 0) join(result, group("m", millions, n % 1000000 != 0));
  if (thousands > 0) join(result, group("t", thousands, n % 1000 != 0));
  bool after = n >= 1000;
  n %= 1000;
  if (n >= 100) {
    const std::int32_t c = n / 100;
    if (counted("h"))
      join(result, group("h", c, n % 100 != 0));
    else
      join(result, roundWord(c * 100, n % 100 != 0));
    n %= 100;
    after = true;
  }
  if (n > 20 && n % 10 != 0) {
    const std::string v = std::to_string(n);
    const std::string exact = !s->ValueOf(v + f).empty() ? s->ValueOf(v + f) : s->ValueOf(v);
    if (!exact.empty()) {
      join(result, conv(so, exact));
      return result;
    }
  }
  const bool countedTens = counted("d");
  if (n >= 20 || (countedTens && n >= 10)) {
    const std::int32_t c = n / 10;
    if (countedTens)
      join(result, group("d", c, n % 10 != 0));
    else
      join(result, roundWord(c * 10, n % 10 != 0));
    n %= 10;
    after = true;
  }
  if (n > 0) join(result, unitWord(n, after));
  return result;
}

// Group forms that read back unchanged and ones that do not (a blank, a
// comma, a quote), counted hundreds and tens, a category with a blank, many
// forms from callers, and the demo's two languages.
TEST(NumberMacro, SpeaksAsTheReadingOfItsRules) {
  LoadedScenario odd(
      "[Numbers(Amount)]\n"
      "Base=$100\n"
      "1=1\n2=2\n3=3\n5=5\n7=7\n9=9\n10=10\n11=11\n20=20\n40=40\n100=1100\n300=1300\n0=500\n"
      "1.f=101\n2.F=102\n1.f m=111\n1.x=\n3.x=???\n"
      "t.s=f\nt.1=301\nt.4=302\nt.*=303\nt.+=304\n"
      "m.s=f m\nm.1=311\nm.*=313\n"
      "h.s=x\nh.1=321\nh.4=322\nh.*=323\nh.+=324\n"
      "d.s=\"q\"\nd.*=331\n"
      "[Numbers(Ord)]\n"
      "Base=7\n1=41\n2=42\n5=45\n20=60\n100=140\n"
      "t.s=f,m\nt.1=351\n"
      "[Numbers(A B)]\n"
      "1=61\n2=62\nt.s=f\nt.1=371\n"
      "[Numbers(Short)]\n"
      "d.s=f\nd.1=381\n1.f=82\n2=83\n");
  ASSERT_EQ(odd.Result(), 0);
  DemoScenario demo;
  ASSERT_EQ(demo.LoadResult(), 0);

  std::mt19937 random(17);
  const std::vector<std::string> categories = {"AMOUNT", "amount", "", "Ord", "\"A B\"", "Short", "Missing"};
  const std::vector<std::string> forms = {"", "f", "F", "m", "x", "\"f m\"", "q", "\"\"", "n"};
  const auto check = [&](tTestVoiceHolder& engine, const std::string& args) {
    ASSERT_EQ(engine.MacroNumber(args), ReferenceNumber(engine, args)) << args;
  };
  for (int round = 0; round < 3; ++round) {  // the second and third find kept words
    std::mt19937 again(17);
    random = again;
    for (int i = 0; i < 3000; ++i) {
      const std::int32_t n = i % 3 == 0 ? static_cast<std::int32_t>(random() % 1000)
                                        : static_cast<std::int32_t>(random() % 2000000000) - 1000;
      const std::string number = std::to_string(n);
      const std::string& category = categories[random() % categories.size()];
      const std::string& form = forms[random() % forms.size()];
      check(odd.Holder(), category + "," + number + "," + form);
      check(odd.Holder(), category + "," + number);
    }
    // More forms than are kept, each a few times.
    for (int f = 0; f < 40; ++f) {
      for (const std::int32_t n : {1, 12, 345, 1001, 2000345}) {
        check(odd.Holder(), "AMOUNT," + std::to_string(n) + ",form" + std::to_string(f));
      }
    }
    for (const std::int32_t language : {1, 2}) {
      ASSERT_EQ(demo.Holder().SelectLanguage(language), 0);
      for (int i = 0; i < 2000; ++i) {
        const std::string number = std::to_string(static_cast<std::int32_t>(random() % 1000000000));
        check(demo.Holder(), "AMOUNT," + number);
        check(demo.Holder(), "Ord," + number + ",f");
      }
    }
  }
  for (const char* args : {"AMOUNT,65535", "AMOUNT,2147483648", "AMOUNT,-2147483648", "AMOUNT,$FFFF", "AMOUNT, 12 ,f",
                           "AMOUNT,0x10", "AMOUNT", "", ",", "AMOUNT,\"1\"1,f"}) {
    check(odd.Holder(), args);
  }
}

// The keys that let a table speak any language: a plural rule, a billions
// group, words of a group of one, exact words of 21 to 99, words that more
// digits follow, units that other words precede, forms of round words, and
// millions counted past 999. Prompt numbers name the key they come from.
const char* const kGrammarTables =
    "[Numbers(Amount)]\n"
    "Base=$100\n"
    "Plural.1=n = 1 or n % 100 = 21 @integer 1, 21\n"
    "Plural.4=n % 10 = 2..4\n"
    "0=500\n1=1\n2=2\n3=3\n4=4\n5=5\n6=6\n7=7\n8=8\n9=9\n10=10\n11=11\n12=12\n13=13\n14=14\n15=15\n16=16\n"
    "17=17\n18=18\n19=19\n20=20\n30=30\n40=40\n50=50\n60=60\n70=70\n80=80\n90=90\n"
    "1.f=101\n+1=201\n+2.f=202\n21=221\n21.f=321\n35=235\n99=299\n"
    "100=1100\n100+=1101\n200=1200\n200.f=1201\n200+.f=1202\n300=1300\n300+=1301\n400=1400\n500=1500\n"
    "600=1600\n700=1700\n800=1800\n900=1900\n"
    "20+=1020\n30.f=1030\n80.g=1080\n70+.f=1070\n"
    "t.s=g\nt.one=1000\nt.1=1001\nt.4=1004\nt.*=1005\nt.+=1009\n"
    "m.s=f\nm.one=1010\nm.1=1011\nm.4=1014\nm.*=1015\nm.+=1019\n"
    "b.s=m\nb.1=1021\nb.4=1024\nb.*=1025\nb.+=1029\n"
    "[Numbers(Ord)]\n"
    "Base=7\n1=41\n2=42\n5=45\n20=60\n20+=61\n100=140\n100+=141\n21=161\n+5=165\nt.s=f\nt.one=170\n"
    "[Numbers(Counted)]\n"
    "1=1\n2=2\n3=3\n4=4\n5=5\n6=6\n7=7\n8=8\n9=9\n1.m=21\n"
    "d.s=m\nd.one=810\nd.1=811\nd.4=812\nd.*=813\nd.+=819\n"
    "h.s=m\nh.one=800\nh.1=801\nh.4=802\nh.*=803\n"
    "t.s=m\nt.1=901\nt.4=904\nt.*=900\n"
    "m.s=m\nm.max=2147\nm.1=910\nm.*=915\n"
    "[Currency]\n"
    "Base=$2000\nempty=3099\nRUB.empty=500,3098\n"
    "RUB.mod.s=m\nRUB.mod.1=3001\nRUB.mod.4=3004\nRUB.mod.*=3005\n"
    "RUB.div.s=f\nRUB.div.1=3011\nRUB.div.4=3014\nRUB.div.*=3015\n"
    "USD.mod.1=3101\nUSD.mod.*=3105\n"
    "[TimeUnits]\n"
    "Hour.s=m\nHour.1=2101\nHour.4=2104\nHour.*=2105\n"
    "Minute.s=f\nMinute.1=2201\nMinute.4=2204\nMinute.*=2205\n"
    "Second.1=2301\nSecond.4=2304\nSecond.*=2305\n";

// Prompt identifiers of prompt numbers in a table with the offset $100.
std::string Hex100(std::initializer_list<std::uint32_t> numbers) {
  std::string out;
  for (const std::uint32_t n : numbers) {
    if (!out.empty()) out += ',';
    out += PromptIdent(n + 0x100);
  }
  return out;
}

const std::vector<MacroCase> kGrammarKeyCases = {
    // Exact words of 21 to 99 before the ten and the unit, in a form first.
    {"NUMBER", kNumber, "AMOUNT,21", Hex100({221})},
    {"NUMBER", kNumber, "AMOUNT,21,f", Hex100({321})},
    {"NUMBER", kNumber, "AMOUNT,35,f", Hex100({235})},
    {"NUMBER", kNumber, "AMOUNT,121", Hex100({1101, 221})},
    // A ten that a unit follows: 20+ (no 20+.f), then the unit that other
    // words precede: +2.f, else +2, else 2.f, else 2.
    {"NUMBER", kNumber, "AMOUNT,22", Hex100({1020, 2})},
    {"NUMBER", kNumber, "AMOUNT,22,f", Hex100({1020, 202})},
    {"NUMBER", kNumber, "AMOUNT,31", Hex100({30, 201})},
    {"NUMBER", kNumber, "AMOUNT,1", Hex100({1})},
    {"NUMBER", kNumber, "AMOUNT,1,f", Hex100({101})},
    {"NUMBER", kNumber, "AMOUNT,71,f", Hex100({1070, 201})},
    // Round words: ending (in a form first) and followed.
    {"NUMBER", kNumber, "AMOUNT,30,f", Hex100({1030})},
    {"NUMBER", kNumber, "AMOUNT,100", Hex100({1100})},
    {"NUMBER", kNumber, "AMOUNT,101", Hex100({1101, 201})},
    {"NUMBER", kNumber, "AMOUNT,200,f", Hex100({1201})},
    {"NUMBER", kNumber, "AMOUNT,205,f", Hex100({1202, 5})},
    {"NUMBER", kNumber, "AMOUNT,205", Hex100({1200, 5})},
    {"NUMBER", kNumber, "AMOUNT,301", Hex100({1301, 201})},
    // Groups: one alone, counts in the group's form (80.g, which also
    // serves a followed 80 in that form), the words by the rule (1 and 21
    // take .1, 22 .4, others .*), billions.
    {"NUMBER", kNumber, "AMOUNT,1000", Hex100({1000})},
    {"NUMBER", kNumber, "AMOUNT,1005", Hex100({1000, 1009, 5})},
    {"NUMBER", kNumber, "AMOUNT,80000", Hex100({1080, 1005})},
    {"NUMBER", kNumber, "AMOUNT,21000", Hex100({221, 1001})},
    {"NUMBER", kNumber, "AMOUNT,22000", Hex100({1020, 2, 1004})},
    {"NUMBER", kNumber, "AMOUNT,1000000", Hex100({1010})},
    {"NUMBER", kNumber, "AMOUNT,2000000", Hex100({2, 1014})},
    {"NUMBER", kNumber, "AMOUNT,1000000000", Hex100({1, 1021})},
    {"NUMBER", kNumber, "AMOUNT,2000000001", Hex100({2, 1024, 1029, 201})},
    {"NUMBER", kNumber, "AMOUNT,2147483647",
     Hex100({2, 1024, 1029, 1101, 40, 7, 1015, 1019, 1400, 1080, 3, 1004, 1009, 1600, 40, 7})},
    // Another category: its own exact and followed words, then A's.
    {"NUMBER", kNumber, "ORD,21", Ids({161 + 7})},
    {"NUMBER", kNumber, "ORD,25", Ids({61 + 7, 165 + 7})},
    {"NUMBER", kNumber, "ORD,102", Ids({141 + 7, 42 + 7})},
    {"NUMBER", kNumber, "ORD,202", Ids({1200 + 0x100, 42 + 7})},
    {"NUMBER", kNumber, "ORD,1001", Ids({170 + 7, 41 + 7})},
    // No m.s in Numbers(Ord): a million says nothing.
    {"NUMBER", kNumber, "ORD,1000001", ""},
    // Counted hundreds and tens with words of one; millions past 999.
    {"NUMBER", kNumber, "COUNTED,111", Ids({800, 810, 819, 1})},
    {"NUMBER", kNumber, "COUNTED,210", Ids({2, 802, 810})},
    {"NUMBER", kNumber, "COUNTED,1000000000", Ids({21, 901, 915})},
    {"NUMBER", kNumber, "COUNTED,2001000000", Ids({2, 904, 21, 915})},

    // CURRENCY: the words by the rule; a currency's own zero phrase.
    {"CURRENCY", kCurrency, "AMOUNT,RUB,21.22",
     Ids({0x100 + 221, 0x2000 + 3001, 0x100 + 1020, 0x100 + 202, 0x2000 + 3014})},
    {"CURRENCY", kCurrency, "AMOUNT,RUB,11", Ids({0x100 + 11, 0x2000 + 3005})},
    {"CURRENCY", kCurrency, "AMOUNT,RUB,0", Ids({0x2000 + 500, 0x2000 + 3098})},
    {"CURRENCY", kCurrency, "AMOUNT,USD,0", Ids({0x2000 + 3099})},
    // DATE and DURATION take the rule's forms too.
    {"DURATION", kDuration, "75600", Ids({0x100 + 221, 2101})},
    {"DURATION", kDuration, "83", Ids({0x100 + 101, 2201, 0x100 + 1020, 0x100 + 3, 2304})},
    {"DATE", kDate, "AMOUNT,HHNN,22:21,,T", Ids({0x100 + 1020, 0x100 + 2, 2104, 0x100 + 321, 2201})},
};

class GrammarKeyTest : public ::testing::TestWithParam<MacroCase> {
 protected:
  static void SetUpTestSuite() { scenario_ = std::make_unique<LoadedScenario>(kGrammarTables); }
  static void TearDownTestSuite() { scenario_.reset(); }
  static std::unique_ptr<LoadedScenario> scenario_;
};

std::unique_ptr<LoadedScenario> GrammarKeyTest::scenario_;

TEST_P(GrammarKeyTest, GivesResult) {
  const MacroCase& c = GetParam();
  ASSERT_EQ(scenario_->Result(), 0);
  // Twice: the second call finds the words kept by the first.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ((scenario_->Holder().*c.handler)(c.args), c.expected) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(ValueMacros, GrammarKeyTest, ::testing::ValuesIn(kGrammarKeyCases));

// The new keys, the rule and the kept words together, against the plain
// reading, over every range a count can take.
TEST(NumberMacro, SpeaksTheGrammarKeysAsTheReadingOfItsRules) {
  LoadedScenario s(kGrammarTables);
  ASSERT_EQ(s.Result(), 0);
  std::mt19937 random(15);
  const std::vector<std::string> categories = {"AMOUNT", "Ord", "Counted", "Missing"};
  const std::vector<std::string> forms = {"", "f", "g", "m", "x"};
  for (int round = 0; round < 3; ++round) {
    std::mt19937 again(15);
    random = again;
    for (int i = 0; i < 6000; ++i) {
      const std::uint32_t bound = i % 3 == 0 ? 1000u : i % 3 == 1 ? 3000000u : 2147483648u;
      const std::string args = categories[random() % categories.size()] + "," + std::to_string(random() % bound) + "," +
                               forms[random() % forms.size()];
      ASSERT_EQ(s.Holder().MacroNumber(args), ReferenceNumber(s.Holder(), args)) << args;
    }
  }
}

// The plural form of a count comes from the language's rule, and a language
// without one keeps the rule of GetPluralForm.
TEST(PluralRule, EachLanguageHasItsOwn) {
  LoadedScenario s(
      "[Languages]\n1=Rule\n2=None\n3=Broken\n"
      "[Numbers(Amount).1]\nPlural.1=i = 1 and v = 0\nPlural.4=n % 1000000 = 0 and n != 0\n"
      "[Numbers(Amount).2]\n1=1\n"
      "[Numbers(Amount).3]\nPlural.1=n = 1 oder n = 2\n");
  ASSERT_EQ(s.Result(), 0);
  tTestVoiceHolder& h = s.Holder();
  ASSERT_EQ(h.SelectLanguage(1), 0);
  EXPECT_TRUE(h.PluralRule().Declared());
  for (const auto& [count, form] : std::vector<std::pair<std::int32_t, std::string>>{
           {0, "*"}, {1, "1"}, {21, "*"}, {2, "*"}, {1000000, "4"}, {2000000, "4"}, {1000001, "*"}}) {
    EXPECT_EQ(h.PluralForm(count), form) << count;
  }
  ASSERT_EQ(h.SelectLanguage(2), 0);
  EXPECT_FALSE(h.PluralRule().Declared());
  for (const std::int32_t count : {0, 1, 2, 5, 11, 21, 22, 111, 1000, -1}) {
    EXPECT_STREQ(h.PluralForm(count), GetPluralForm(count)) << count;
  }
  // A rule that cannot be read is still the language's rule: its condition
  // takes no count.
  ASSERT_EQ(h.SelectLanguage(3), 0);
  EXPECT_TRUE(h.PluralRule().Declared());
  EXPECT_STREQ(h.PluralForm(1), "*");
  EXPECT_STREQ(h.PluralForm(21), "*");
}

// Every event of every demo language composes, with every prompt in the
// catalogue, and the languages keep to their own prompt identifiers.
TEST(DemoScenario, EveryLanguageComposesEveryEvent) {
  DemoScenario& demo = Demo();
  ASSERT_EQ(demo.LoadResult(), 0);
  const tNameValueList params(tItems{"Name=Ann", "Amount=21.05", "Balance=-1234.50", "BalanceUsd=13.70",
                                     "Stamp=45292.5", "Date=17.04.2024", "Time=10:30", "Seconds=3661",
                                     "Phone=+74951234567", "Order=2000005", "DayPart=Night"});
  std::map<std::string, std::int32_t> owner;
  for (std::int32_t language = 1; language <= 6; ++language) {
    ASSERT_EQ(demo.Holder().SelectLanguage(language), 0) << language;
    for (std::int32_t ident = 0; ident <= 11; ++ident) {
      const std::string result = demo.Holder().ComposeIdent("Events", params, ident);
      const std::string words = demo.Words(result);
      EXPECT_FALSE(result.empty()) << language << " " << ident;
      EXPECT_EQ(words.find('<'), std::string::npos) << language << " " << ident << ": " << words;
      for (const std::string& item : SplitCommaList(result)) {
        const auto [it, added] = owner.emplace(item, language);
        EXPECT_EQ(it->second, language) << item << " is spoken by languages " << it->second << " and " << language;
      }
    }
    EXPECT_EQ(demo.Words(demo.Holder().ComposeIdent("Greetings", params, 0)).find('<'), std::string::npos);
  }
}

TEST(DemoScenario, CatalogueCoversEveryTable) {
  DemoScenario& demo = Demo();
  ASSERT_EQ(demo.LoadResult(), 0);
  EXPECT_TRUE(demo.BadLines().empty()) << demo.BadLines().front();
  for (const auto& [ident, words] : demo.Catalogue()) {
    EXPECT_EQ(ident, PromptIdent(static_cast<std::uint32_t>(IntegerOf(ident, -1)))) << ident;
    EXPECT_FALSE(words.empty()) << ident;
  }
  std::size_t checked = 0;
  for (const std::int32_t language : {1, 2}) {
    ASSERT_EQ(demo.Holder().SelectLanguage(language), 0);
    std::int32_t eventOffset = 0;
    ASSERT_NE(demo.Holder().FindSection("Events", &eventOffset), nullptr);
    for (const char* name :
         {"Numbers(Amount)", "Numbers(Ord)", "Currency", "TimeUnits", "Events", "Greetings", "Macro"}) {
      std::int32_t offset = 0;
      const tNameValueList* table = demo.Holder().FindSection(name, &offset);
      ASSERT_NE(table, nullptr) << name << " in language " << language;
      if (std::string_view(name) == "Macro") offset = eventOffset;
      for (const std::string& line : table->Items()) {
        const std::size_t eq = line.find('=');
        const std::string key = line.substr(0, eq);
        // Forms, Base and Key are not phrases.
        if (key == "Base" || key == "Key" || key.ends_with(".s")) continue;
        for (const std::string& item : SplitCommaList(RenderPhrase(offset, line.substr(eq + 1)))) {
          if (item.empty() || item[0] != '$') continue;
          EXPECT_EQ(demo.Catalogue().count(item), 1u) << name << " " << line << " gives " << item;
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 200u);
}

// The two languages never share a prompt identifier.
TEST(DemoScenario, LanguagesDoNotShareIdentifiers) {
  DemoScenario& demo = Demo();
  ASSERT_EQ(demo.LoadResult(), 0);
  ASSERT_EQ(demo.Holder().SelectLanguage(1), 0);
  const std::string english = demo.Holder().MacroNumber("AMOUNT,1");
  ASSERT_EQ(demo.Holder().SelectLanguage(2), 0);
  const std::string russian = demo.Holder().MacroNumber("AMOUNT,1");
  EXPECT_NE(english, russian);
  EXPECT_EQ(demo.Words(english), "one");
  EXPECT_EQ(demo.Words(russian), "один");
}

// The names of the tables the value macros read, as the engine and the
// author tools build them from a call's items.
TEST(ValueTableNames, FromTheCallsItems) {
  const std::pair<const char*, const char*> categories[] = {
      {"", "AMOUNT"}, {"ord", "ORD"}, {"Amount", "AMOUNT"}, {" f ", " F "}, {"%Cat", "%CAT"}};
  for (const auto& [item, category] : categories) EXPECT_EQ(NumberCategoryOf(item), category) << item;
  EXPECT_EQ(NumbersTableName("ORD"), "Numbers(ORD)");
  EXPECT_EQ(NumbersTableName(NumberCategoryOf("")), "Numbers(AMOUNT)");
  const std::pair<const char*, const char*> variants[] = {
      {"", "TimeUnits"}, {"Gen", "TimeUnits(Gen)"}, {"gen", "TimeUnits(gen)"}, {"%v", "TimeUnits(%v)"}};
  for (const auto& [item, table] : variants) EXPECT_EQ(TimeUnitsTableName(item), table) << item;
}

// How far a category's NUMBER speaks, by its Numbers table: the rule the
// engine stops by and the author tools lint by. Each table is also loaded
// and spoken: the largest number says something, the next says nothing.
TEST(LargestSpokenNumber, ByTheBillionsAndMillionsLines) {
  constexpr std::int32_t kWhole = std::numeric_limits<std::int32_t>::max();
  struct tCase {
    tItems lines;
    std::int32_t largest;
  };
  const tCase cases[] = {
      {{}, kLargestOfNineDigits},
      {{"m.s=f"}, kLargestOfNineDigits},
      {{"m.s=f", "b.s=m"}, kWhole},
      {{"m.s=f", "B.S=m"}, kWhole},
      {{"m.s=f", "b.s="}, kLargestOfNineDigits},
      {{"m.s=f", "m.max=1000"}, kWhole},
      {{"m.s=f", "m.max= 2147 "}, kWhole},
      {{"m.s=f", "m.max=999"}, kLargestOfNineDigits},
      {{"m.s=f", "m.max=many"}, kLargestOfNineDigits},
      {{"m.max=5000"}, kWhole},
  };
  std::string text = "[Numbers(Amount)]\n1=1\n2=2\n4=4\n7=7\n9=9\n";
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    text += "[Numbers(C" + std::to_string(c) + ")]\n1=1\n2=2\n4=4\n7=7\n9=9\nt.s=f\n";
    for (const std::string& line : cases[c].lines) text += line + "\n";
  }
  LoadedScenario loaded(text);
  ASSERT_EQ(loaded.Result(), 0);
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    const tCase& k = cases[c];
    const std::string category = "C" + std::to_string(c);
    EXPECT_EQ(LargestSpokenNumber(tNameValueList(k.lines)), k.largest) << category;
    const tNameValueList* table = loaded.Holder().FindSection(NumbersTableName(category));
    ASSERT_NE(table, nullptr) << category;
    EXPECT_EQ(LargestSpokenNumber(*table), k.largest) << category;
    // Without an m.s line only the unbounded millions speak at all.
    const bool millions = !table->ValueOf("m.s").empty();
    EXPECT_EQ(loaded.Holder().MacroNumber(category + "," + std::to_string(k.largest)).empty(), !millions) << category;
    if (k.largest < kWhole) {
      EXPECT_EQ(loaded.Holder().MacroNumber(category + "," + std::to_string(k.largest + 1)), "") << category;
    }
  }
}

// ------------------------------------------------------------ number rules

// Portuguese in rules over prompt numbers: "mil e um" (a connector after a
// group only before a rest below 100 or a round hundred), the feminine
// "duas mil" by the form f, and the counts of a currency's words in the
// form of "<code>.mod.s". Prompt numbers: units 1-19 are themselves, 20 and
// 30 tens, 51/52 feminine um/dois (uma/duas), 100 cem, 101 cento, 200
// duzentos, 251 duzentas, 1000 mil, 99 e.
namespace rules_test {
constexpr char kPortuguese[] =
    "[Numbers(Amount)]\n"
    "Base=$100\n"
    "Rules=spellout-cardinal-masculine\n"
    "Rules.f=spellout-cardinal-feminine\n"
    "Cardinal.one=i = 0,1\n"
    "%spellout-cardinal-masculine:\n"
    "-x: 98 >>;\n"
    "0: 0;\n1: 1;\n2: 2;\n3: 3;\n"
    "20: 20[ 99 >>];\n30: 30[ 99 >>];\n"
    "100: 100;\n101: 101 99 >>;\n200: 200[ 99 >>];\n"
    "1000: 1000[>%%cardinal-masculine-conjunction>];\n"
    "2000: << 1000[>%%cardinal-masculine-conjunction>];\n"
    "%%optional-e:\n"
    "0: ' 99 ;\n"
    "1: ' ;\n"
    "%%cardinal-masculine-conjunction:\n"
    "0: ' 99 =%spellout-cardinal-masculine=;\n"
    "100: >%%optional-e>=%spellout-cardinal-masculine=;\n"
    "%spellout-cardinal-feminine:\n"
    "0: 0;\n1: 51;\n2: 52;\n3: 3;\n"
    "200: 251[ 99 >>];\n"
    "1000: 1000[>%%cardinal-feminine-conjunction>];\n"
    "2000: << 1000[>%%cardinal-feminine-conjunction>];\n"
    "%%cardinal-feminine-conjunction:\n"
    "1: ' 99 =%spellout-cardinal-feminine=;\n"
    "%spellout-ordinal:\n"
    "1: 401;\n2: 402;\n"
    "[Numbers(Ord)]\n"
    "Base=$100\n"
    "Rules=ordinal\n"
    "%ordinal:\n"
    "1: 401$(cardinal,one{77}other{78})$;\n"
    "2: 402$(cardinal,one{77}other{78})$;\n"
    "[Numbers(Plain)]\n"
    "1=1\n2=2\n"
    "[Currency]\n"
    "BRL.mod.s=f\nBRL.mod.1=501\nBRL.mod.*=502\n";
}  // namespace rules_test

TEST(NumberMacro, RulesSpeakACategoryThatStatesThem) {
  LoadedScenario s(rules_test::kPortuguese);
  ASSERT_EQ(s.Result(), 0);
  const auto ids = [](std::initializer_list<std::uint32_t> numbers) {
    std::string out;
    for (const std::uint32_t n : numbers) {
      if (!out.empty()) out += ',';
      out += PromptIdent(0x100 + n);
    }
    return out;
  };
  const struct {
    const char* args;
    std::string result;
  } cases[] = {
      {"AMOUNT,1001", ids({1000, 99, 1})},       // mil e um
      {"AMOUNT,1100", ids({1000, 99, 100})},     // mil e cem
      {"AMOUNT,1101", ids({1000, 101, 99, 1})},  // mil cento e um
      {"AMOUNT,1000", ids({1000})},
      {"AMOUNT,2000", ids({2, 1000})},                          // dois mil
      {"AMOUNT,2000,f", ids({52, 1000})},                       // duas mil
      {"AMOUNT,2001,f", ids({52, 1000, 99, 51})},               // duas mil e uma
      {"AMOUNT,-3", ids({98, 3})},                              // menos três
      {"AMOUNT,0,spellout-ordinal", ""},                        // below the set's first rule: nothing
      {"AMOUNT,2,spellout-ordinal", ids({402})},                // a form names a public set
      {"AMOUNT,2,%%cardinal-masculine-conjunction", ids({2})},  // not a private one: the Rules set
      {"AMOUNT,2,nothing", ids({2})},                           // an unknown form: the Rules set
      {"ORD,1", ids({401, 77})},                                // plural words by the count
      {"ORD,2", ids({402, 78})},
      {"PLAIN,2", "$0002"},  // a category without rules: its keys
      {"AMOUNT,x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(s.Holder().MacroNumber(c.args), c.result) << c.args;
  // CURRENCY says its count in the form of the unit word.
  EXPECT_EQ(s.Holder().MacroCurrency("AMOUNT,BRL,2000"), ids({52, 1000}) + "," + PromptIdent(502));
}

// ------------------------------------------------------------ signs, decimals, years and the 12-hour clock

// Tables that say signs and decimals (Numbers(Amount): minus, point; WHOLE
// reads a fraction as a number), one that does not (PLAIN), rules with and
// without fraction rules and with a year set (RULED), a currency with a
// sign word (USD) and one without (RUB), the 12-hour clock's words.
const char* const kSignedTables =
    "[Numbers(Amount)]\n"
    "0=500\n1=1\n2=2\n3=3\n4=4\n5=5\n6=6\n8=8\n9=9\n10=10\n12=12\n13=13\n20=20\n30=30\n"
    "1.f=101\nt.s=m\nt.1=301\nt.4=302\nt.*=303\nminus=600\npoint=601\n"
    "[Numbers(Whole)]\n"
    "0=500\n1=1\n2=2\n3=3\n5=5\n13=13\n20=20\n-12=612\nminus=600\npoint=601\npoint.read= Number \n"
    "[Numbers(Plain)]\n"
    "0=500\n1=1\n5=5\n"
    "[Numbers(Ruled)]\n"
    "%main:\n-x: 600 >>;\nx.x: << 601 >>;\n0: 500;\n1: 1;\n2: 2;\n5: 5;\n10: 10;\n"
    "20: 20[ >>];\n100: << 100[ >>];\n"
    "%spellout-numbering-year:\n0: =%main=;\n1100/100: << >%%two-digits>;\n"
    "%%two-digits:\n0: 100;\n1: 700 =%main=;\n10: =%main=;\n"
    "%whole:\n0: 500;\n1: 1;\n2: 2;\n3: 3;\n"
    "[Currency]\n"
    "Base=$2000\n"
    "USD.mod.s=m\nUSD.mod.1=3001\nUSD.mod.*=3005\nUSD.div.s=m\nUSD.div.1=3011\nUSD.div.*=3015\nUSD.minus=3600\n"
    "RUB.mod.s=m\nRUB.mod.*=3105\nRUB.div.s=m\nRUB.div.*=3115\n"
    "[TimeUnits]\n"
    "Hour.s=m\nHour.1=2101\nHour.*=2105\nAM=2501\nPM=2502\nClock.s=f\nClock.1=2601\nClock.*=2605\n"
    "[TimeUnits(Bare)]\n"
    "AM=2501\n";

TEST(NumberMacro, SaysSignsAndDecimalsWhereTheCategorySaysHow) {
  LoadedScenario s(kSignedTables);
  ASSERT_EQ(s.Result(), 0);
  const struct {
    const char* args;
    std::string result;
  } cases[] = {
      // Negative numbers: the minus words and the size, in the call's form.
      {"AMOUNT,-5", Ids({600, 5})},
      {"AMOUNT,-1,f", Ids({600, 101})},
      {"AMOUNT,-1000", Ids({600, 1, 301})},
      {"AMOUNT,-7", ""},  // a size that says nothing is no bare "minus"
      {"AMOUNT,-2147483648", ""},
      {"WHOLE,-12", Ids({612})},  // a word of its own comes first
      {"WHOLE,-13", Ids({600, 13})},
      {"PLAIN,-5", ""},  // no minus words: as ever, nothing
      // Decimals, digit by digit after the point, plain; trailing zeros unsaid.
      {"AMOUNT,3.25", Ids({3, 601, 2, 5})},
      {"AMOUNT,3.50", Ids({3, 601, 5})},
      {"AMOUNT,3.0", Ids({3})},
      {"AMOUNT,0.05", Ids({500, 601, 500, 5})},
      {"AMOUNT,-0.5", Ids({600, 500, 601, 5})},
      {"AMOUNT,+1.5,f", Ids({101, 601, 5})},
      {"AMOUNT,1.5,f", Ids({101, 601, 5})},
      {"AMOUNT,12000.12", Ids({12, 303, 601, 1, 2})},
      {"AMOUNT,1.7", ""},  // a digit without a word silences the number
      {"AMOUNT,7.1", ""},
      {"AMOUNT,2147483647.5", ""},  // beyond the table's thousands
      {"AMOUNT,2147483648.5", ""},
      {"AMOUNT,3.", ""},
      {"AMOUNT,.5", ""},
      {"AMOUNT,1.5.5", ""},
      {"AMOUNT,1e3", ""},
      {"AMOUNT,1.000000000000000000001", ""},
      {"AMOUNT,65535", ""},
      // A fraction read as a number after its leading zeros.
      {"WHOLE,3.25", Ids({3, 601, 20, 5})},
      {"WHOLE,3.05", Ids({3, 601, 500, 5})},
      {"WHOLE,-0.013", Ids({600, 500, 601, 500, 13})},
      {"WHOLE,0.1234567891", ""},  // more than nine digits
      {"PLAIN,1.5", ""},
      // Rules: their fraction rules, the negative rule as before; a set
      // without fraction rules says no fraction (it does not round).
      {"RULED,-2", Ids({600, 2})},
      {"RULED,2.5", Ids({2, 601, 5})},
      {"RULED,-2.5", Ids({600, 2, 601, 5})},
      {"RULED,2.5,whole", ""},
      {"RULED,2,whole", Ids({2})},
  };
  for (const auto& c : cases) EXPECT_EQ(s.Holder().MacroNumber(c.args), c.result) << c.args;
}

TEST(CurrencyMacro, SaysTheSignWhereTheCurrencyHasAWordForIt) {
  LoadedScenario s(kSignedTables);
  ASSERT_EQ(s.Result(), 0);
  const std::uint32_t cur = 0x2000;
  const struct {
    const char* args;
    std::string result;
  } cases[] = {
      {"AMOUNT,USD,-12.30", Ids({cur + 3600, 12, cur + 3005, 30, cur + 3015})},
      {"AMOUNT,USD,-0.5", Ids({cur + 3600, 5, cur + 3015})},
      {"AMOUNT,USD,12.30", Ids({12, cur + 3005, 30, cur + 3015})},
      {"AMOUNT,RUB,-12", Ids({12, cur + 3105})},    // no sign word: no sign
      {"AMOUNT,USD,-0.00004", ""},                  // the zero phrase, none here
      {"PLAIN,USD,-1e-5", Ids({500, cur + 3005})},  // said as zero: no sign
      {"AMOUNT,USD,-7", ""},                        // a number that says nothing
  };
  for (const auto& c : cases) EXPECT_EQ(s.Holder().MacroCurrency(c.args), c.result) << c.args;
}

TEST(DateMacro, SaysTheYearAndTheTwelveHourClock) {
  LoadedScenario s(kSignedTables);
  ASSERT_EQ(s.Result(), 0);
  // 45292.5 is 1 January 2024 at 12:00.
  const struct {
    const char* args;
    std::string result;
  } cases[] = {
      // The hour 12, 1 ... 11 in the form of Clock.s with its Clock word;
      // AM before noon, PM from noon.
      {"AMOUNT,IP,45292.5", Ids({12, 2605, 2502})},
      {"AMOUNT,IP,0:30,,T", Ids({12, 2605, 2501})},
      {"AMOUNT,IP,11:59,,T", Ids({2501})},  // 11 says nothing here, and takes its word with it
      {"AMOUNT,IIPP,13:00,,T", Ids({101, 2601, 2502})},
      {"AMOUNT,PI,23:00,,T", Ids({2502})},
      {"AMOUNT,HI,13:00,,T", Ids({13, 2105, 101, 2601})},
      // Without Clock.s, Clock words or PM: the plain number, no word, no PM.
      {"AMOUNT,IP,13:00,Bare,T", Ids({1})},
      {"AMOUNT,IP,1:00,Bare,T", Ids({1, 2501})},
      // The year: by a rule set of years where the category has one, else
      // as a number; nothing before year 1.
      {"RULED,R,1.1.1905,,T", Ids({10, 700, 5})},
      {"RULED,RRRR,1.1.1900,,T", Ids({10, 100})},
      {"RULED,R,1.1.2005,,T", Ids({20, 700, 5})},
      {"AMOUNT,R,45292", Ids({2, 302, 20, 4})},
      {"AMOUNT,DDMMRRRR,45292", Ids({1, 2, 302, 20, 4})},  // no Month words here
      {"AMOUNT,RRRR,-693594", ""},
      {"AMOUNT,YYYY,45292", ""},  // Y still says nothing
  };
  for (const auto& c : cases) EXPECT_EQ(s.Holder().MacroDate(c.args), c.result) << c.args;
}

TEST(NumberMacro, RulesAreChargedToTheComposition) {
  // A rule set whose words double at every level (2^40 words): it ends at
  // the composition's bound, or at the rules' step limit outside one,
  // instead of running on.
  std::string text =
      "[Events]\n1=NUMBER(AMOUNT,%N)\n"
      "[Numbers(Amount)]\n"
      "%s:\n0: 1;\n";
  for (int level = 1; level <= 40; ++level) {
    text += std::to_string(level) + ": =%%l" + std::to_string(level) + "= =%%l" + std::to_string(level) + "=;\n";
  }
  text += "%%l41:\n0: 2;\n";
  for (int level = 1; level <= 40; ++level) {
    text += "%%l" + std::to_string(level) + ":\n0: =%%l" + std::to_string(level + 1) + "= =%%l" +
            std::to_string(level + 1) + "=;\n";
  }
  LoadedScenario s(text);
  ASSERT_EQ(s.Result(), 0);
  EXPECT_EQ(s.Holder().ComposeIdent("Events", tNameValueList(tItems{"N=0"}), 1), "$0001");
  EXPECT_EQ(s.Holder().ComposeIdent("Events", tNameValueList(tItems{"N=5"}), 1), "");
  EXPECT_EQ(s.Holder().MacroNumber("AMOUNT,5"), "");
}

// ------------------------------------------------------------ plural categories

// A language that names CLDR's categories (Arabic's rule): its unit words
// by category, a word said before its count (".count=after") or alone in
// place of it (".count=none"), and the three forms where a category has no
// word. Currency words are $2000 + 10 + their category's index, time words
// $3000 + 30, 40 or 50 + it; a three-form word ends in 1, 4 or 5 after 20,
// 40 or 50.
const char* const kCategoryTables =
    "[Numbers(Amount)]\n"
    "Cardinal.zero=n = 0\nCardinal.one=n = 1\nCardinal.two=n = 2\n"
    "Cardinal.few=n % 100 = 3..10\nCardinal.many=n % 100 = 11..99\n"
    "0=500\n1=1\n2=2\n3=3\n4=4\n5=5\n6=6\n7=7\n8=8\n9=9\n10=10\n11=11\n12=12\n13=13\n14=14\n"
    "15=15\n16=16\n17=17\n18=18\n19=19\n20=20\n30=30\n40=40\n50=50\n60=60\n70=70\n80=80\n90=90\n"
    "100=1100\n200=1200\n300=1300\n1.f=101\n2.f=102\n"
    "t.s=m\nt.1=301\nt.4=302\nt.*=303\n"
    "[Currency]\nBase=$2000\n"
    "USD.mod.s=m\n"
    "USD.mod.zero=10\n"
    "USD.mod.one=11\nUSD.mod.one.count=after\n"
    "USD.mod.two=12\nUSD.mod.two.count=none\n"
    "USD.mod.few=13\nUSD.mod.many=14\nUSD.mod.other=15\n"
    // No category words: the three forms by the rule of GetPluralForm.
    "USD.div.s=m\nUSD.div.1=21\nUSD.div.4=24\nUSD.div.*=25\n"
    "[TimeUnits]\nBase=$3000\n"
    "Hour.s=f\nHour.one=31\nHour.one.count= After \nHour.two=32\nHour.two.count=NONE\nHour.*=35\n"
    "Minute.1=41\nMinute.4=44\nMinute.*=45\n"
    // A blank category word is no word: few and many fall back to the
    // three forms.
    "Second.few=\nSecond.other=55\nSecond.1=51\nSecond.4=54\nSecond.*=59\n";

const MacroCase kCategoryCases[] = {
    // one: the word, then the count; two: the word alone; few, many and
    // other after their counts.
    {"CURRENCY", kCurrency, "AMOUNT,USD,1", Ids({0x2000 + 11, 1})},
    {"CURRENCY", kCurrency, "AMOUNT,USD,2", Ids({0x2000 + 12})},
    {"CURRENCY", kCurrency, "AMOUNT,USD,3", Ids({3, 0x2000 + 13})},
    {"CURRENCY", kCurrency, "AMOUNT,USD,10", Ids({10, 0x2000 + 13})},
    {"CURRENCY", kCurrency, "AMOUNT,USD,11", Ids({11, 0x2000 + 14})},
    {"CURRENCY", kCurrency, "AMOUNT,USD,99", Ids({90, 9, 0x2000 + 14})},
    {"CURRENCY", kCurrency, "AMOUNT,USD,100", Ids({1100, 0x2000 + 15})},
    {"CURRENCY", kCurrency, "AMOUNT,USD,102", Ids({1100, 2, 0x2000 + 15})},
    {"CURRENCY", kCurrency, "AMOUNT,USD,103", Ids({1100, 3, 0x2000 + 13})},
    {"CURRENCY", kCurrency, "AMOUNT,USD,2000", Ids({2, 302, 0x2000 + 15})},
    {"CURRENCY", kCurrency, "AMOUNT,USD,-2", Ids({0x2000 + 12})},
    // zero outside AMOUNT; the fraction's words are three forms only.
    {"CURRENCY", kCurrency, ",USD,0", Ids({500, 0x2000 + 10})},
    {"CURRENCY", kCurrency, "AMOUNT,USD,2.02", Ids({0x2000 + 12, 2, 0x2000 + 24})},
    {"CURRENCY", kCurrency, "AMOUNT,USD,1.01", Ids({0x2000 + 11, 1, 1, 0x2000 + 21})},
    {"CURRENCY", kCurrency, "AMOUNT,USD,0.05", Ids({5, 0x2000 + 25})},
    // A count that says nothing drops a word said before it too.
    {"CURRENCY", kCurrency, "AMOUNT,USD,65535", ""},
    // DURATION: the dual hour alone, one hour before its feminine count.
    {"DURATION", kDuration, "7200", Ids({0x3000 + 32})},
    {"DURATION", kDuration, "3600", Ids({0x3000 + 31, 101})},
    {"DURATION", kDuration, "7320", Ids({0x3000 + 32, 2, 0x3000 + 44})},
    {"DURATION", kDuration, "18000", Ids({5, 0x3000 + 35})},
    {"DURATION", kDuration, "0", Ids({500, 0x3000 + 59})},
    {"DURATION", kDuration, "1", Ids({1, 0x3000 + 51})},
    {"DURATION", kDuration, "5", Ids({5, 0x3000 + 59})},
    {"DURATION", kDuration, "12", Ids({12, 0x3000 + 59})},
    // DATE's hours take the same words.
    {"DATE", kDate, "AMOUNT,HH,02:00,,T", Ids({0x3000 + 32})},
    {"DATE", kDate, "AMOUNT,HHSS,01:00:02,,T", Ids({0x3000 + 31, 101, 2, 0x3000 + 54})},
};

class CategoryWordTest : public ::testing::TestWithParam<MacroCase> {};

TEST_P(CategoryWordTest, GivesResult) {
  LoadedScenario s(kCategoryTables);
  ASSERT_EQ(s.Result(), 0);
  const MacroCase& c = GetParam();
  EXPECT_EQ((s.Holder().*(c.handler))(c.args), c.expected);
  // The second call answers from what the first one learnt.
  EXPECT_EQ((s.Holder().*(c.handler))(c.args), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Categories, CategoryWordTest, ::testing::ValuesIn(kCategoryCases));

// Words by category are read only in a language that names categories; a
// language that states Plural.1 and Plural.4 as well keeps its three forms
// wherever a category has no word (the importer writes both).
TEST(PluralCategories, OnlyALanguageThatNamesThemReadsTheirWords) {
  LoadedScenario s(
      "[Languages]\n1=Forms\n2=Both\n"
      "[Numbers(Amount).1]\nPlural.1=n = 1\n1=1\n2=2\n3=3\n"
      "[Numbers(Amount).2]\nPlural.1=n = 1\nCardinal.one=n = 1\nCardinal.two=n = 2\n1=1\n2=2\n3=3\n"
      "[Currency.1]\nUSD.mod.1=11\nUSD.mod.*=15\nUSD.mod.two=12\nUSD.mod.two.count=none\n"
      "[Currency.2]\nUSD.mod.1=11\nUSD.mod.*=15\nUSD.mod.two=12\nUSD.mod.two.count=none\n");
  ASSERT_EQ(s.Result(), 0);
  tTestVoiceHolder& h = s.Holder();
  ASSERT_EQ(h.SelectLanguage(1), 0);
  EXPECT_FALSE(h.PluralRule().NamesCategories());
  EXPECT_EQ(h.MacroCurrency("AMOUNT,USD,2"), Ids({2, 15}));
  EXPECT_EQ(h.MacroCurrency("AMOUNT,USD,1"), Ids({1, 11}));
  ASSERT_EQ(h.SelectLanguage(2), 0);
  EXPECT_TRUE(h.PluralRule().NamesCategories());
  EXPECT_EQ(h.MacroCurrency("AMOUNT,USD,2"), Ids({12}));
  EXPECT_EQ(h.MacroCurrency("AMOUNT,USD,1"), Ids({1, 11}));
  EXPECT_EQ(h.MacroCurrency("AMOUNT,USD,3"), Ids({3, 15}));
  // The three forms stay Plural.1's: 2 is no "1".
  EXPECT_STREQ(h.PluralForm(2), "*");
}

// A word said alone or before its count is read once its place is known:
// an observer hears of the form and key of the word where it is said.
TEST(PluralCategories, TheObserverHearsTheCategory) {
  struct tHeard : tComposeObserver {
    void OnTableKey(std::string_view, std::string_view key, std::string_view) override {
      heard += std::string(key) + ";";
    }
    void OnPluralForm(std::int32_t count, std::string_view form) override {
      heard += std::to_string(count) + ":" + std::string(form) + ";";
    }
    std::string heard;
  } observer;
  LoadedScenario s(kCategoryTables);
  ASSERT_EQ(s.Result(), 0);
  s.Holder().SetObserver(&observer);
  EXPECT_EQ(s.Holder().MacroCurrency("AMOUNT,USD,1"), Ids({0x2000 + 11, 1}));
  EXPECT_EQ(observer.heard, "1:one;USD.mod.one;1;");
  observer.heard.clear();
  EXPECT_EQ(s.Holder().MacroCurrency("AMOUNT,USD,3"), Ids({3, 0x2000 + 13}));
  EXPECT_EQ(observer.heard, "3;3:few;USD.mod.few;");
  observer.heard.clear();
  EXPECT_EQ(s.Holder().MacroDuration("5"), Ids({5, 0x3000 + 59}));
  EXPECT_EQ(observer.heard, "5;5:*;Second.*;");
  s.Holder().SetObserver(nullptr);
}

// ------------------------------------------------------------ whole groups kept

// An observer that hears nothing: while one is set, NUMBER reads every key
// and keeps nothing, so the engine it watches composes each number anew.
struct tDeafObserver final : tComposeObserver {};

// Numbers that cross every kind of group: ones, round hundreds and tens
// that more digits follow, exact words, groups of one, billions, and a
// spread of pseudo-random ones of every length.
std::vector<std::int32_t> GroupNumbers() {
  std::vector<std::int32_t> numbers = {
      1000,     1001,      1021,      1100,       1999,       2000,       2001,       11000,      21000,     21001,
      100000,   101000,    101001,    200200,     999999,     1000000,    1000001,    1001000,    2000000,   2002002,
      21021021, 101101101, 999999999, 1000000000, 1000000001, 1001001001, 2000000000, 2100000000, 2147483647};
  std::mt19937 random(27);
  for (int digits = 4; digits <= 10; ++digits) {
    std::uniform_int_distribution<std::int64_t> pick(
        digits == 4 ? 1000 : static_cast<std::int64_t>(std::pow(10, digits - 1)),
        digits == 10 ? 2147483647 : static_cast<std::int64_t>(std::pow(10, digits)) - 1);
    for (int i = 0; i < 60; ++i) numbers.push_back(static_cast<std::int32_t>(pick(random)));
  }
  // The same groups again, read back from what the first pass kept.
  const std::size_t first = numbers.size();
  for (std::size_t i = 0; i < first; ++i) numbers.push_back(numbers[i]);
  return numbers;
}

// The kept words of whole groups say what composing them says: every demo
// language, category and form, the engine that keeps them against one that
// composes every number anew (with an observer set).
TEST(NumberMacro, KeptGroupsSayWhatComposingSays) {
  tTestVoiceHolder kept;
  tTestVoiceHolder composed;
  for (tTestVoiceHolder* engine : {&kept, &composed}) {
    ASSERT_TRUE(engine->LoadScenario(KESTROVA_SOURCE_DIR "/examples", "Common Scenario.snr").Loaded());
  }
  tDeafObserver deaf;
  composed.SetObserver(&deaf);
  const std::vector<std::int32_t> numbers = GroupNumbers();
  std::size_t said = 0;
  for (std::int32_t language = 1; language <= 12; ++language) {
    ASSERT_EQ(kept.SelectLanguage(language), 0) << language;
    ASSERT_EQ(composed.SelectLanguage(language), 0) << language;
    for (const char* category : {"AMOUNT", "DECIMAL", "ORD", "YEAR", "GODZ"}) {
      // The forms interleave, so that groups learnt in one form are said in
      // the others.
      for (const std::int32_t n : numbers) {
        for (const char* form : {"", "m", "f", "n", "g"}) {
          const std::string args = std::string(category) + "," + std::to_string(n) + "," + form;
          const std::string expected = composed.MacroNumber(args);
          ASSERT_EQ(kept.MacroNumber(args), expected) << "language " << language << " NUMBER(" << args << ")";
          if (!expected.empty()) ++said;
        }
        // Negatives and decimals take their own ways; their whole parts
        // may read the kept groups.
        for (const std::string& args : {std::string(category) + ",-" + std::to_string(n),
                                        std::string(category) + "," + std::to_string(n) + ".25"}) {
          ASSERT_EQ(kept.MacroNumber(args), composed.MacroNumber(args))
              << "language " << language << " NUMBER(" << args << ")";
        }
      }
    }
  }
  // Most of these are said in the demo: the comparison is not of empty results.
  EXPECT_GT(said, numbers.size() * 12);
}

// The keys that change a group's words (a group of one, the word that more
// of the number follows, billions, m.max) kept and composed alike, in a
// small table of each.
TEST(NumberMacro, KeptGroupsKeepTheirNeighbourKeys) {
  const std::string tables =
      "[Languages]\n1=One\n2=Unbounded\n"
      "[Numbers(Amount).1]\nt.s=m\nm.s=m\nb.s=m\nt.1=31\nt.*=32\nt.+=33\nt.one=34\nm.1=41\nm.*=42\nm.+=43\n"
      "m.4=45\nt.4=36\nb.*=52\nb.one=54\nb.+=55\n1=1\n2=2\n3=3\n20=20\n20+=21\n+1=61\n+2=62\n100=100\n100+=101\n"
      "[Numbers(Amount).2]\nt.s=m\nm.s=m\nm.max=2000\nt.*=32\nm.1=41\nm.*=42\nm.one=44\n1=1\n2=2\n3=3\n20=20\n"
      "100=100\n";
  LoadedScenario s(tables);
  ASSERT_EQ(s.Result(), 0);
  tTestVoiceHolder& kept = s.Holder();
  LoadedScenario other(tables);
  ASSERT_EQ(other.Result(), 0);
  tTestVoiceHolder& composed = other.Holder();
  tDeafObserver deaf;
  composed.SetObserver(&deaf);
  const std::vector<std::int32_t> numbers = {1000,       1001,       2000,       2001,       1000000,    1000001,
                                             1001000,    2000000,    2003000,    3000001,    120000,     120001,
                                             1000000000, 1000000001, 2000000000, 2001001001, 2100000000, 2147483647};
  for (std::int32_t language = 1; language <= 2; ++language) {
    ASSERT_EQ(kept.SelectLanguage(language), 0);
    ASSERT_EQ(composed.SelectLanguage(language), 0);
    for (int round = 0; round < 2; ++round) {
      for (const std::int32_t n : numbers) {
        const std::string args = "AMOUNT," + std::to_string(n);
        EXPECT_EQ(kept.MacroNumber(args), composed.MacroNumber(args)) << language << " " << n << " round " << round;
      }
    }
  }
  // Spot checks that the table says what it is meant to: a thousand alone
  // by its own word, with more after it by that word and "t.+".
  ASSERT_EQ(kept.SelectLanguage(1), 0);
  EXPECT_EQ(kept.MacroNumber("AMOUNT,1000"), Ids({34}));
  EXPECT_EQ(kept.MacroNumber("AMOUNT,1001"), Ids({34, 33, 61}));
  EXPECT_EQ(kept.MacroNumber("AMOUNT,2002000"), Ids({2, 45, 43, 2, 36}));
}

}  // namespace
}  // namespace kestrova
