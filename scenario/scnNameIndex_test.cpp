// Tests of name lookups: the name hash, the lookups of name=value lists
// and their index.
#include "scnNameIndex.h"

#include <atomic>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "CollidingNames.h"
#include "os.h"
#include "scnStore.h"

#include <gtest/gtest.h>

#include "support/ShowText.h"

namespace kestrova {
namespace {

using namespace std::string_literals;
using testshow::Show;
using testshow::SplitCase;

TEST(ScnUtilText, MatchingNamesHashAlike) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Amount", "AMOUNT"},
      {"events", "Events"},
      {"", ""},
      {"numbers(amount)", "Numbers(Amount)"},
      {"a-long-name-of-more-than-sixteen-bytes", "A-LONG-NAME-OF-MORE-THAN-SIXTEEN-BYTES"}};
  for (const auto& [a, b] : pairs) EXPECT_EQ(NameHash(a), NameHash(b)) << a;
  EXPECT_NE(NameHash("Amount"), NameHash("Amount "));
  EXPECT_NE(NameHash("12345678"), NameHash("123456789"));
}

// Names chosen to collide under a public, unkeyed hash (what a request's
// parameters or a scenario's sections could carry to make every lookup
// walk one long chain) do not collide under NameHash, whose key nobody
// outside the process knows.
TEST(ScnUtilText, NamesMadeToCollideUnderAPublicHashDoNotCollideUnderNameHash) {
  const std::vector<std::string> names = testsupport::CollidingNames(8);
  ASSERT_EQ(names.size(), 256u);
  for (const std::string& name : names) ASSERT_EQ(testsupport::FnvOfName(name), testsupport::FnvOfName(names[0]));
  std::set<std::uint64_t> hashes;
  for (const std::string& name : names) hashes.insert(NameHash(name));
  EXPECT_EQ(hashes.size(), names.size());

  // Indexed lists and the store still find each of them, the first of a
  // name winning in a list and the last one in the store.
  tItems items;
  std::string file;
  for (std::size_t i = 0; i < names.size(); ++i) {
    items.push_back(names[i] + "=" + std::to_string(i));
    file += "[" + names[i] + "]\nn=" + std::to_string(i) + "\n";
  }
  items.push_back(names[5] + "=again");
  file += "[" + names[5] + "]\nn=again\n";
  const tNameValueList list(items);
  const SectionStore store = SectionStore::Parse(file);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(list.ValueOf(names[i]), std::to_string(i));
    EXPECT_EQ(ValueOf(store.SectionLines(names[i]), "n"), i == 5 ? "again" : std::to_string(i));
  }
}

TEST(ScnUtilLists, FindNameAndValueOfTakeTheFirstMatchUntrimmed) {
  const tItems list = {"no equals", "A=1", "a=2", "Key=x=y", "=5", " b =3", "Empty="};
  const struct {
    std::string name;
    int index;
    std::string value;
  } cases[] = {
      {"a", 1, "1"}, {"A", 1, "1"},   {"a ", -1, ""},   {"key", 3, "x=y"},   {"", 4, "5"},
      {"b", -1, ""}, {" b ", 5, "3"}, {"Empty", 6, ""}, {"Missing", -1, ""}, {"no equals", -1, ""},
  };
  const tNameValueList nameValues(list);
  for (const auto& c : cases) {
    EXPECT_EQ(FindName(list, c.name), c.index) << Show(c.name);
    EXPECT_EQ(ValueOf(list, c.name), c.value) << Show(c.name);
    EXPECT_EQ(nameValues.FindName(c.name), c.index) << Show(c.name);
    EXPECT_EQ(nameValues.ValueOf(c.name), c.value) << Show(c.name);
  }
  EXPECT_EQ(tNameValueList().FindName("a"), -1);
  EXPECT_EQ(tNameValueList().ValueOf("a"), "");
}

// Long lists are looked up through an index; whichever way a list is built
// (at once, by Assign, item by item through every growth of the index), it
// must answer exactly as the scan over its items: the first match ignoring
// case, lines without "=" never found, names compared untrimmed.
TEST(ScnUtilLists, IndexedListsAnswerAsTheScan) {
  // Plain numbers too (found by their value below a bound), and names that
  // only look like them.
  const std::vector<std::string> names = {
      "a", "A", "b",  " b ", "",   "Key", "KEY", "key",  "\xE0\xE1",  "\xC0\xC1",   "x.1", "X.1.f", "t.s", "T.S",
      "0", "7", "07", "00",  "12", "799", "800", "4999", "999999999", "1000000000", "-1",  "+3",    "3 "};
  std::mt19937 random(5);
  tItems items;
  for (int i = 0; i < 400; ++i) {
    const std::string& name = names[random() % names.size()];
    switch (random() % 4) {
      case 0:
        items.push_back(name);
        break;  // no "=": not a name at all
      case 1:
        items.push_back(name + "=" + std::to_string(i) + "=x");
        break;
      default:
        items.push_back(name + "=" + std::to_string(i));
        break;
    }
  }
  std::vector<std::string> probes = names;
  for (const char* extra : {"missing", "a ", "=", "b", "\xE0\xC1", "1", "8", "0000", "5000"}) {
    probes.emplace_back(extra);
  }
  // Probes with "=" in them never match: an item's name ends at its first "=".
  for (int k = 0; k < 40; ++k)
    probes.push_back(names[static_cast<std::size_t>(k) % names.size()] + "=" + std::to_string(k));

  for (const std::size_t size : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{33}, items.size()}) {
    const tItems part(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(size));
    tNameValueList atOnce(part);
    tNameValueList assigned;
    assigned.Assign(part);
    tNameValueList added;
    for (const std::string& item : part) added.Add(item);
    for (const std::string& probe : probes) {
      const int expected = FindName(part, probe);
      // The rule itself: the first item whose text before its first "="
      // is the probe as the platform compares texts.
      int reference = -1;
      for (std::size_t i = 0; i < part.size() && reference < 0; ++i) {
        const std::size_t eq = part[i].find('=');
        if (eq != std::string::npos && os::SameText(std::string_view(part[i]).substr(0, eq), probe)) {
          reference = static_cast<int>(i);
        }
      }
      EXPECT_EQ(expected, reference) << Show(probe) << " size " << size;
      const std::string value = ValueOf(part, probe);
      for (const tNameValueList* list : {&atOnce, &assigned, &added}) {
        EXPECT_EQ(list->FindName(probe), expected) << Show(probe) << " size " << size;
        EXPECT_EQ(list->ValueOf(probe), value) << Show(probe) << " size " << size;
        EXPECT_EQ(list->ValueView(probe), value) << Show(probe) << " size " << size;
      }
    }
  }
  // A list emptied and refilled forgets its old index.
  tNameValueList list(items);
  list.Clear();
  EXPECT_EQ(list.FindName("a"), -1);
  list.Add("a=new");
  EXPECT_EQ(list.ValueOf("A"), "new");
}

TEST(ScnUtilLists, ListsAssignedFromViewsAgainAndAgainAnswerAsTheScan) {
  // One list refilled through shrinking and growing sizes, across the size
  // at which it is indexed: nothing of an earlier filling may remain.
  tItems items;
  for (int i = 0; i < 60; ++i) items.push_back("n" + std::to_string(i % 23) + "=" + std::to_string(i));
  tNameValueList list;
  for (const std::size_t size : {std::size_t{40}, std::size_t{3}, std::size_t{0}, std::size_t{9}, std::size_t{60},
                                 std::size_t{8}, std::size_t{7}}) {
    std::vector<std::string_view> views;
    // Offset by the size, so that each filling differs from the last.
    for (std::size_t i = 0; i < size; ++i) views.push_back(items[(i + size) % items.size()]);
    list.AssignViews(views.data(), views.size());
    const tItems expected(views.begin(), views.end());
    EXPECT_EQ(list.Items(), expected) << size;
    for (int k = 0; k < 25; ++k) {
      const std::string name = "N" + std::to_string(k);
      EXPECT_EQ(list.FindName(name), FindName(expected, name)) << name << " size " << size;
      EXPECT_EQ(list.ValueView(name), ValueOf(expected, name)) << name << " size " << size;
    }
  }
}

}  // namespace
}  // namespace kestrova
