// Tests of the request reader: what each VoiceIdents value selects, the
// other keys, the language rule, the order and joining of composed
// identifiers, and requests written from fields.
#include "uVoiceRequest.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kestrova {
namespace {

// One row of the table: the VoiceIdents value, the error text expected (empty when the request is
// served), the mode expected, and the bounds or the list. Only the field of the expected mode is
// checked.
struct IdentsCase {
  const char* idents;
  const char* error;  // empty when served
  bool listMode;
  std::int32_t first, last;        // range mode
  std::vector<std::int32_t> list;  // list mode
};

// Googletest finds this overload by argument-dependent lookup and uses it to name each case in its
// output, so a failing row shows its VoiceIdents value in quotes.
void PrintTo(const IdentsCase& c, std::ostream* os) { *os << '"' << c.idents << '"'; }

class Idents : public ::testing::TestWithParam<IdentsCase> {};

// Every case carries ScnRequestID=7. A refused case must still report 7, because Read has already
// taken the id when ReadIdents refuses.
TEST_P(Idents, SelectWhatARequestSelects) {
  const IdentsCase& c = GetParam();
  tVoiceRequest request;
  std::string error;
  const bool served = request.Read(std::string("ScnRequestID=7\r\nVoiceIdents=") + c.idents, error);
  EXPECT_EQ(served, std::string(c.error).empty()) << error;
  if (!served) {
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(request.RequestID(), 7);
    return;
  }
  EXPECT_EQ(request.ListMode(), c.listMode);
  if (c.listMode) {
    EXPECT_EQ(request.IdentList(), c.list);
  } else {
    EXPECT_EQ(request.FirstIdent(), c.first);
    EXPECT_EQ(request.LastIdent(), c.last);
  }
}

// "-5" is one identifier, but "-1" is the unreadable mark of IntegerOf, so it goes the list way
// and its leading dash leaves the range's first side empty. "7-5" adds nothing and is served
// empty. "0-4999" reaches 5000 identifiers, and AddIdent refuses the 5000th.
INSTANTIATE_TEST_SUITE_P(
    Table, Idents,
    ::testing::Values(
        IdentsCase{"", "", false, 0, 4999, {}}, IdentsCase{"0-", "", false, 0, 4999, {}},
        IdentsCase{"12", "", false, 12, 12, {}}, IdentsCase{"+12", "", false, 12, 12, {}},
        IdentsCase{"$C", "", false, 12, 12, {}}, IdentsCase{"-5", "", false, -5, -5, {}},
        IdentsCase{"3-5", "", true, 0, 0, {3, 4, 5}}, IdentsCase{"1, 2,5-7", "", true, 0, 0, {1, 2, 5, 6, 7}},
        IdentsCase{"7-5", "", true, 0, 0, {}}, IdentsCase{"   ", "", true, 0, 0, {}},
        IdentsCase{"2,2,1", "", true, 0, 0, {2, 2, 1}},
        // Only the whole value "0-" is the open range: "3-"
        // lacks its upper bound.
        IdentsCase{"3-", "Bad Ident list!", true, 0, 0, {}}, IdentsCase{"0-,1", "Bad Ident list!", true, 0, 0, {}},
        IdentsCase{" 0-", "Bad Ident list!", true, 0, 0, {}}, IdentsCase{"5-", "Bad Ident list!", true, 0, 0, {}},
        IdentsCase{"-1", "Bad Ident list!", true, 0, 0, {}}, IdentsCase{"1,-5", "Bad Ident list!", true, 0, 0, {}},
        IdentsCase{"1,,2", "Bad Ident list!", true, 0, 0, {}}, IdentsCase{"a", "Bad Ident list!", true, 0, 0, {}},
        IdentsCase{"3 - 5", "Bad Ident list!", true, 0, 0, {}}, IdentsCase{"1-x", "Bad Ident list!", true, 0, 0, {}},
        IdentsCase{"0-4999", "Too big Ident list!", true, 0, 0, {}},
        IdentsCase{"0-2499,2500-4999", "Too big Ident list!", true, 0, 0, {}}));

// "0-4998" is not the exact open-range text, so it is a list. The plain reader stops at the dash,
// and the general way adds 4999 identifiers, each under kIdentListLimit.
TEST(Request, ListHoldsAtMost4999) {
  tVoiceRequest request;
  std::string error;
  ASSERT_TRUE(request.Read("ScnRequestID=7\nVoiceIdents=0-4998", error));
  EXPECT_EQ(request.IdentList().size(), 4999u);
  EXPECT_EQ(request.IdentList().back(), 4998);
}

// Key names match whatever their case. CR, LF and CR LF each end a line. The first ScnRequestID
// wins, so the later 9 is ignored. The section keeps its leading blank, an unreadable language
// gives -1, and a quoted parameter keeps its blank and its '='.
TEST(Request, KeysAndDefaults) {
  tVoiceRequest request;
  std::string error;
  ASSERT_TRUE(
      request.Read("scnrequestid=$1F\rVoiceSection= Events\nVoiceLanguage=x\r\n"
                   "VoiceParams=Sum=150,\"Name=Ann Lee\"\nScnRequestID=9",
                   error));
  EXPECT_EQ(request.RequestID(), 31);
  EXPECT_EQ(request.Section(), " Events");
  EXPECT_EQ(request.Language(), -1);
  ASSERT_EQ(request.Params().Count(), 2u);
  EXPECT_EQ(request.Params().Items()[1], "Name=Ann Lee");

  // Only an id of 0 is refused, so -3 serves. A missing section falls back to Events, and a
  // missing VoiceParams leaves no parameters.
  ASSERT_TRUE(request.Read("ScnRequestID=-3\nVoiceLanguage=2", error));
  EXPECT_EQ(request.Section(), "Events");
  EXPECT_EQ(request.Language(), 2);
  EXPECT_EQ(request.Params().Count(), 0u);

  // The length is taken by char_traits, so the last text stops at its NUL and is just "X". The key
  // with a blank before '=' is not ScnRequestID, and a trailing blank leaves the value unreadable,
  // so it reads as 0.
  for (const char* refused : {"", "ScnRequestID=0", "ScnRequestID =7", "ScnRequestID=7 ", "X\0ScnRequestID=7"}) {
    EXPECT_FALSE(request.Read(std::string(refused, std::char_traits<char>::length(refused)), error)) << refused;
    EXPECT_EQ(error, "There are not requiered parameters!");
    EXPECT_EQ(request.RequestID(), 0);
  }
  // Here the explicit length keeps the NUL byte, and the id that follows it is not found.
  EXPECT_FALSE(request.Read(std::string("VoiceIdents=1\0ScnRequestID=7", 28), error));
}

// A refused request keeps each of its lines, unparsed, as a parameter.
TEST(Request, RefusedKeepsItsLinesAsParameters) {
  tVoiceRequest request;
  std::string error;
  ASSERT_FALSE(request.Read("ScnRequestID=5\nVoiceIdents=x\nA=1", error));
  EXPECT_EQ(error, "Bad Ident list!");
  EXPECT_EQ(request.Params().Items(), (tItems{"ScnRequestID=5", "VoiceIdents=x", "A=1"}));
}

// With no language and the default section, any selected value serves. "events" differs from
// "Events" in case, so that request needs 0, as does one that names a language.
TEST(Request, LanguageRule) {
  tVoiceRequest request;
  std::string error;
  ASSERT_TRUE(request.Read("ScnRequestID=1", error));
  EXPECT_TRUE(request.LanguageServes(0));
  EXPECT_TRUE(request.LanguageServes(1));  // no language: the language-free Events
  ASSERT_TRUE(request.Read("ScnRequestID=1\nVoiceSection=events", error));
  EXPECT_FALSE(request.LanguageServes(1));
  EXPECT_TRUE(request.LanguageServes(0));
  ASSERT_TRUE(request.Read("ScnRequestID=1\nVoiceLanguage=4", error));
  EXPECT_FALSE(request.LanguageServes(1));
  EXPECT_FALSE(request.LanguageServes(3));
}

// Stands for the engine: a section of identifiers and their messages; an
// identifier that is not there has no line.
std::string Composed(const char* idents, const std::map<std::int32_t, std::string>& section,
                     std::vector<std::int32_t>* composedIdents = nullptr, std::size_t cutAfter = 100) {
  // The result starts as "kept:" to show that ComposeSelection appends and joins only its own
  // items, so the first composed item gets no comma; substr(5) strips the prefix. The cut counts
  // compose calls.
  tVoiceRequest request;
  std::string error;
  EXPECT_TRUE(request.Read(std::string("ScnRequestID=1\nVoiceIdents=") + idents, error)) << error;
  std::string result = "kept:";
  std::size_t calls = 0;
  request.ComposeSelection(
      [&](std::int32_t ident, bool& stop, std::string& out) {
        ++calls;
        if (composedIdents != nullptr) composedIdents->push_back(ident);
        const auto found = section.find(ident);
        stop = found == section.end();
        if (!stop) out += found->second;
      },
      [&] { return calls >= cutAfter; }, result);
  return result.substr(5);
}

TEST(Request, ComposesAndJoinsAsTheAnswer) {
  const std::map<std::int32_t, std::string> abc = {{0, "x"}, {1, ""}, {2, "y"}};
  // In list mode, the empty message of 1 leaves no trace when it comes first ("1,0"), but leaves
  // an empty item after x ("0,1"). Identifier 7 has no line, yet listing it only yields an empty
  // item.
  EXPECT_EQ(Composed("0,1,2", abc), "x,,y");
  EXPECT_EQ(Composed("1,0", abc), "x");
  EXPECT_EQ(Composed("0,1", abc), "x,");
  EXPECT_EQ(Composed("0,7,2", abc), "x,,y");  // listed: composed whether or not it has a line
  // Range mode: an empty message leaves nothing; the first identifier
  // without a line ends the range.
  std::vector<std::int32_t> walked;
  // In the range, the empty message of 1 is dropped. Identifier 3 has no line and composes
  // nothing, so it ends the range.
  EXPECT_EQ(Composed("0-", abc, &walked), "x,y");
  EXPECT_EQ(walked, (std::vector<std::int32_t>{0, 1, 2, 3}));
  // A single identifier is the range 5 to 5. It has no line, so the result is empty.
  EXPECT_EQ(Composed("5", abc), "");
  EXPECT_EQ(Composed("2", abc), "y");
  // The cut ends the composition.
  EXPECT_EQ(Composed("0,2,0", abc, nullptr, 2), "x,y");
  EXPECT_EQ(Composed("0-", abc, nullptr, 1), "x");
}

// The hex id 0x1F reads as 31. Parameters holding a blank, a comma or a quote are quoted by
// RequestText and read back unchanged.
TEST(Request, WrittenFromFieldsReadsBack) {
  tRequestFields fields;
  fields.id = "0x1F";
  fields.section = "Greetings";
  fields.language = "2";
  fields.idents = "1,3-4";
  fields.params = {"Name=Ann Lee", "Sum=1,5", "Q=\"x\""};
  const std::string text = RequestText(fields);
  tVoiceRequest request;
  std::string error;
  ASSERT_TRUE(request.Read(text, error)) << error;
  EXPECT_EQ(request.RequestID(), 31);
  EXPECT_EQ(request.Section(), "Greetings");
  EXPECT_EQ(request.Language(), 2);
  EXPECT_EQ(request.IdentList(), (std::vector<std::int32_t>{1, 3, 4}));
  EXPECT_EQ(request.Params().Items(), fields.params);
  // Absent fields give no line, and their defaults.
  EXPECT_EQ(RequestText(tRequestFields{}), "ScnRequestID=1");
}

}  // namespace
}  // namespace kestrova
