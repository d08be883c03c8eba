// Languages imported from ICU's spellout rules, spoken by the real plug-in
// through its exports: the numbers that the number keys could not say
// (Hindi's lakh, Chinese's 零, Portuguese "mil e um" and the feminine "duas
// mil", Italian's elision, Hebrew's ve- before a group's count) say what ICU
// says. The scenario is the importer's output, as an author would paste it.
#include <cstdint>
#include <string>
#include <vector>

#include "PluginHarness.h"
#include "scnImportIcu.h"
#include "scnUtil.h"

namespace kestrova::testing {
namespace {

struct tLanguage {
  std::int32_t number;
  const char* locale;
  const char* name;
};
const tLanguage kLanguages[] = {
    {1, "hi", "Hindi"}, {2, "zh", "Chinese"}, {3, "pt", "Portuguese"}, {4, "it", "Italian"}, {5, "he", "Hebrew"}};

std::uint32_t BaseOf(std::int32_t language) { return static_cast<std::uint32_t>(language) * 0x10000; }

TEST(ImportedLanguages, ThePlugInSpeaksWhatIcuSpells) {
  std::string scenario = "[Languages]\n";
  for (const tLanguage& l : kLanguages) scenario += std::to_string(l.number) + "=" + l.name + "\n";
  std::vector<author::tIcuLanguage> imported;
  for (const tLanguage& l : kLanguages) {
    author::tIcuLanguage language;
    std::string error;
    ASSERT_TRUE(author::ImportIcuLanguage(l.locale, language, error)) << error;
    const std::string text = author::ImportedScenarioText(language, l.number, l.name, BaseOf(l.number));
    // The language's tables without the importer's own [Languages] section.
    scenario += text.substr(text.find("[Numbers(Amount)."));
    scenario += std::string("[Events.") + l.name + "]\n1=NUMBER(AMOUNT,%N)\n2=NUMBER(AMOUNT,%N,%Form)\n";
    imported.push_back(std::move(language));
  }
  PluginCopy plugin(&scenario);
  plugin.Start(RecordCallback);
  Asker asker(plugin);

  // The words of an answer's prompts, joined as ICU joins them once its
  // blanks, hyphens and soft hyphens are taken out.
  const auto words = [&](std::int32_t language, const std::string& answer) {
    const AnswerFields fields = SplitAnswer(answer);
    if (fields.status != "0") return "(" + answer + ")";
    std::string out;
    const author::tIcuLanguage& l = imported[static_cast<std::size_t>(language - 1)];
    for (const std::string& item : SplitCommaList(fields.result)) {
      const auto index = static_cast<std::int64_t>(static_cast<std::uint32_t>(IntegerOf(item, 0))) -
                         static_cast<std::int64_t>(BaseOf(language)) - 1;
      out += index >= 0 && index < static_cast<std::int64_t>(l.words.size()) ? l.words[static_cast<std::size_t>(index)]
                                                                              : "<" + item + ">";
    }
    return author::WithoutWordSeparators(out);
  };
  const struct {
    std::int32_t language;
    const char* number;
    const char* form;
    const char* icu;  // ICU 72's words
  } cases[] = {
      {1, "1100000", "", "ग्यारह लाख"},
      {2, "1010", "", "一千〇一十"},
      {3, "1001", "", "mil e um"},
      {3, "2000", "spellout-cardinal-feminine", "duas mil"},
      {4, "108", "", "cent\u00ADotto"},
      {5, "1003000", "", "מיליון ושלושת אלפים"},
  };
  int id = 0;
  for (const auto& c : cases) {
    const bool formed = c.form[0] != '\0';
    const std::string request = "ScnRequestID=" + std::to_string(++id) + "\r\nVoiceLanguage=" +
                                std::to_string(c.language) + "\r\nVoiceIdents=" + (formed ? "2" : "1") +
                                "\r\nVoiceParams=N=" + c.number + (formed ? std::string(",Form=") + c.form : "");
    const std::string answer = asker.Ask(request);
    EXPECT_NE(answer.find("VoiceStatus=0"), std::string::npos) << answer;
    EXPECT_EQ(words(c.language, answer), author::WithoutWordSeparators(c.icu)) << c.number << " " << answer;
  }
  FinalizeWithin(plugin);
}

}  // namespace
}  // namespace kestrova::testing
