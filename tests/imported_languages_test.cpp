// Languages imported from ICU's spellout rules, and the demo's Arabic, spoken
// by the real plug-in through its exports. The numbers that the number keys
// could not say (Hindi's lakh, Chinese's 零, Portuguese "mil e um" and the
// feminine "duas mil", Italian's elision, Hebrew's ve- before a group's
// count) say what ICU says. The scenario is the importer's output, as an
// author would paste it; then the demo scenario, whose languages 7 to 11
// were written that way and finished by hand, says the same numbers in its
// events. Arabic's money and durations take every category.
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PluginHarness.h"
#include "scnCatalogue.h"
#include "scnCommaList.h"
#include "scnImportIcu.h"
#include "scnNumberText.h"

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
      {1, "1100000", "", "ग्यारह लाख"},  {2, "1010", "", "一千〇一十"},
      {3, "1001", "", "mil e um"},      {3, "2000", "spellout-cardinal-feminine", "duas mil"},
      {4, "108", "", "cent\u00ADotto"}, {5, "1003000", "", "מיליון ושלושת אלפים"},
  };
  int id = 0;
  for (const auto& c : cases) {
    const bool formed = c.form[0] != '\0';
    const std::string request = "ScnRequestID=" + std::to_string(++id) +
                                "\r\nVoiceLanguage=" + std::to_string(c.language) +
                                "\r\nVoiceIdents=" + (formed ? "2" : "1") + "\r\nVoiceParams=N=" + c.number +
                                (formed ? std::string(",Form=") + c.form : "");
    const std::string answer = asker.Ask(request);
    EXPECT_NE(answer.find("VoiceStatus=0"), std::string::npos) << answer;
    EXPECT_EQ(words(c.language, answer), author::WithoutWordSeparators(c.icu)) << c.number << " " << answer;
  }
  FinalizeWithin(plugin);
}

TEST(ImportedLanguages, TheDemoSpeaksWhatIcuSpells) {
  const std::string examples = std::string(KESTROVA_SOURCE_DIR) + "/examples/";
  const std::string scenario = ReadFileText(examples + "Common Scenario.snr");
  cli::tCatalogue catalogue;
  std::string error;
  ASSERT_TRUE(catalogue.Load(examples + "prompts.tsv", error)) << error;
  PluginCopy plugin(&scenario);
  plugin.Start(RecordCallback);
  Asker asker(plugin);
  const struct {
    const char* language;
    const char* idents;
    const char* params;
    const char* words;  // the event's phrase, then ICU 72's words
  } cases[] = {
      // the order number (event 10)
      {"7", "10", "Order=1100000", "आपका ऑर्डर नंबर है ग्यारह लाख"},
      {"9", "10", "Order=1010", "您的订单号是一千〇一十"},
      {"10", "10", "Order=1001", "o número do seu pedido é mil e um"},
      {"11", "10", "Order=108", "il numero del suo ordine è il cent\u00ADotto"},
      // a call of 2000 hours (event 7): the hours in the feminine
      {"10", "7", "Seconds=7200000", "a sua chamada durou duas mil horas"},
  };
  int id = 0;
  for (const auto& c : cases) {
    const std::string request = "ScnRequestID=" + std::to_string(++id) + "\r\nVoiceLanguage=" + c.language +
                                "\r\nVoiceIdents=" + c.idents + "\r\nVoiceParams=" + c.params;
    const std::string answer = asker.Ask(request);
    EXPECT_NE(answer.find("VoiceStatus=0"), std::string::npos) << answer;
    const std::string prefix = "VoiceResult=";
    const std::size_t at = answer.find(prefix);
    ASSERT_NE(at, std::string::npos) << answer;
    std::string result = answer.substr(at + prefix.size());
    result = result.substr(0, result.find_first_of("\r\n"));
    EXPECT_EQ(author::WithoutWordSeparators(catalogue.Say(result)), author::WithoutWordSeparators(c.words))
        << c.language << " " << c.params << " " << answer;
  }
  FinalizeWithin(plugin);
}

// The demo's Arabic through the plug-in: money and durations with counts
// in each of the categories that whole counts reach, the dual said alone
// and one said before its count, and no empty item in any answer. The words
// are the catalogue's.
TEST(DemoArabic, ThePlugInSaysEveryCategory) {
  const std::string source = KESTROVA_SOURCE_DIR;
  const std::string scenario = ReadFileText(source + "/examples/Common Scenario.snr");
  std::map<std::string, std::string> catalogue;
  std::istringstream lines(ReadFileText(source + "/examples/prompts.tsv"));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    if (!line.empty() && line[0] == '$' && tab != std::string::npos)
      catalogue[line.substr(0, tab)] = line.substr(tab + 1);
  }
  PluginCopy plugin(&scenario);
  plugin.Start(RecordCallback);
  Asker asker(plugin);
  const struct {
    const char* ident;
    const char* param;
    const char* words;
  } cases[] = {
      // zero (outside AMOUNT the demo's zero phrase says it too), one, two,
      // few, many, other.
      {"1", "Amount=0", "مبلغ دفعتك هو|صفر|دولار"},
      {"1", "Amount=1", "مبلغ دفعتك هو|دولار|واحد"},
      {"1", "Amount=2", "مبلغ دفعتك هو|دولاران"},
      {"1", "Amount=3", "مبلغ دفعتك هو|ثلاثة|دولارات"},
      {"1", "Amount=11", "مبلغ دفعتك هو|أحد|عَشَر|دولارًا"},
      {"1", "Amount=100", "مبلغ دفعتك هو|مئة|دولار"},
      {"1", "Amount=102", "مبلغ دفعتك هو|مئة|و|اثنان|دولار"},
      {"1", "Amount=2.02", "مبلغ دفعتك هو|دولاران|سنتان"},
      {"1", "Amount=1.01", "مبلغ دفعتك هو|دولار|واحد|سنت|واحد"},
      {"2", "BalanceUsd=21.05", "رصيدك هو|واحد|و|عشرون|دولارًا|خمسة|سنتات"},
      {"7", "Seconds=0", "استغرقت مكالمتك|صفر|ثانية"},
      {"7", "Seconds=3661", "استغرقت مكالمتك|ساعة|واحدة|دقيقة|واحدة|ثانية|واحدة"},
      {"7", "Seconds=7322", "استغرقت مكالمتك|ساعتان|دقيقتان|ثانيتان"},
      {"7", "Seconds=11103", "استغرقت مكالمتك|ثلاث|ساعات|خمس|دقائق|ثلاث|ثوانٍ"},
      {"7", "Seconds=40271", "استغرقت مكالمتك|إحدى|عَشْرَة|ساعةً|إحدى|عَشْرَة|دقيقةً|إحدى|عَشْرَة|ثانيةً"},
      {"7", "Seconds=360000", "استغرقت مكالمتك|مئة|ساعة"},
  };
  int id = 0;
  for (const auto& c : cases) {
    const std::string answer =
        asker.Ask("ScnRequestID=" + std::to_string(++id) + "\r\nVoiceLanguage=12\r\nVoiceIdents=" + c.ident +
                  "\r\nVoiceParams=" + c.param);
    const std::string prefix = "VoiceResult=";
    const std::size_t at = answer.find(prefix);
    ASSERT_NE(at, std::string::npos) << answer;
    EXPECT_NE(answer.find("VoiceStatus=0"), std::string::npos) << answer;
    std::string words;
    for (const std::string& item : SplitCommaList(answer.substr(at + prefix.size()))) {
      EXPECT_FALSE(item.empty()) << c.param << ": an empty item in " << answer;
      const auto word = catalogue.find(item);
      words += (words.empty() ? "" : "|") + (word == catalogue.end() ? "<" + item + ">" : word->second);
    }
    EXPECT_EQ(words, c.words) << c.param;
  }
  FinalizeWithin(plugin);
}

}  // namespace
}  // namespace kestrova::testing
