// The importer of ICU's spellout rules: ICU gives the rules' text and the
// plural rules; the rules are read with the engine's own reader of a rule's
// parts (SplitRuleText), and their words become prompts.
#include "scnImportIcu.h"

#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/rbnf.h>
#include <unicode/strenum.h>
#include <unicode/unistr.h>

#include "scnNumberRules.h"
#include "scnPhraseScanner.h"
#include "scnText.h"

namespace kestrova::author {

namespace {

std::string Utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// The words of a run of literal text as prompt numbers, each new word a new
// prompt; `glued` tells whether the run's ends touch a substitution.
class tWordPrompts {
 public:
  explicit tWordPrompts(tIcuLanguage& language) : language_(language) {
    for (std::size_t i = 0; i < language_.words.size(); ++i) numbers_[language_.words[i]] = i + 1;
  }
  std::size_t NumberOf(const std::string& word) {
    const auto [it, added] = numbers_.emplace(word, language_.words.size() + 1);
    if (added) language_.words.push_back(word);
    return it->second;
  }
  // " 12 13 " for the words of `text`; the words that touch a neighbour
  // without a separator are noted as fragments when `gluedBefore` or
  // `gluedAfter` says a substitution is there.
  std::string Phrase(std::string_view text, bool gluedBefore, bool gluedAfter) {
    std::string out;
    std::string word;
    bool first = true;
    const auto flush = [&](bool last) {
      if (word.empty()) return;
      if ((first && gluedBefore) || (last && gluedAfter)) NoteFragment(word);
      out += ' ';
      out += std::to_string(NumberOf(word));
      word.clear();
      first = false;
    };
    for (std::size_t p = 0; p < text.size();) {
      const std::size_t separator = WordSeparatorAt(text, p);
      if (separator > 0) {
        if (!word.empty()) flush(false);
        first = false;
        p += separator;
        continue;
      }
      word += text[p++];
    }
    flush(true);
    return out.empty() ? out : out + ' ';
  }
  // How many glued words were met so far.
  std::size_t Glued() const { return glued_; }

 private:
  void NoteFragment(const std::string& word) {
    ++glued_;
    if (fragments_.insert(word).second) language_.fragments.push_back(word);
  }
  tIcuLanguage& language_;
  std::size_t glued_ = 0;
  std::map<std::string, std::size_t> numbers_;
  std::set<std::string> fragments_;
};

// "$(cardinal,one{тысяча}other{тысяч})$" with each message's words as
// prompt numbers.
std::string PluralPhrase(std::string_view part, tWordPrompts& prompts, bool gluedBefore, bool gluedAfter) {
  const std::string_view inner = part.substr(2, part.size() - 4);
  const std::size_t comma = inner.find(',');
  if (comma == std::string_view::npos) return std::string(part);
  std::string out = "$(";
  out.append(inner.substr(0, comma + 1));
  std::size_t p = comma + 1;
  while (p < inner.size()) {
    const std::size_t open = inner.find('{', p);
    const std::size_t close = open == std::string_view::npos ? open : inner.find('}', open);
    if (close == std::string_view::npos) break;
    out.append(TrimView(inner.substr(p, open - p)));
    out += '{';
    out += prompts.Phrase(inner.substr(open + 1, close - open - 1), gluedBefore, gluedAfter);
    out += '}';
    p = close + 1;
  }
  out += ")$";
  return out;
}

// The divisor of a rule: the largest power of its radix not above its
// base, one power less for each ">".
std::int64_t DivisorOf(std::string_view descriptor, std::int64_t base) {
  std::int64_t radix = 10;
  const std::size_t slash = descriptor.find('/');
  if (slash != std::string_view::npos) {
    radix = 0;
    for (std::size_t p = slash + 1; p < descriptor.size() && descriptor[p] >= '0' && descriptor[p] <= '9'; ++p) {
      radix = radix * 10 + (descriptor[p] - '0');
    }
    if (radix < 2) radix = 10;
  }
  std::int64_t divisor = 1;
  while (divisor <= base / radix) divisor *= radix;
  for (const char c : descriptor) {
    if (c == '>' && divisor >= radix) divisor /= radix;
  }
  return divisor;
}

bool HasModulus(std::string_view body) {
  for (const tRulePart& part : SplitRuleText(body, true)) {
    if (part.kind == tRulePart::kSubstitution && part.text.front() == '>') return true;
  }
  return false;
}

bool StartsWithSeparator(std::string_view text) { return !text.empty() && WordSeparatorAt(text, 0) > 0; }
bool EndsWithSeparator(std::string_view text) {
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    if (WordSeparatorAt(text, text.size() - n) == n) return true;
  }
  return false;
}

// One rule's text (after "<base>:") over prompt numbers.
std::string RulePhrase(std::string_view body, tWordPrompts& prompts) {
  const std::vector<tRulePart> parts = SplitRuleText(body, true);
  // Whether part i touches a substitution or plural part on either side
  // (brackets are no separators: "twenty[-one]" joins what they hold).
  const auto isWords = [&](std::size_t i) {
    return i < parts.size() && (parts[i].kind == tRulePart::kSubstitution || parts[i].kind == tRulePart::kPlural);
  };
  const auto neighbour = [&](std::size_t i, int step) -> std::size_t {
    std::size_t j = i;
    while (true) {
      if (step < 0 && j == 0) return parts.size();
      j = step < 0 ? j - 1 : j + 1;
      if (j >= parts.size()) return parts.size();
      if (parts[j].kind != tRulePart::kOpen && parts[j].kind != tRulePart::kClose) return j;
    }
  };
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const tRulePart& part = parts[i];
    const bool before = isWords(neighbour(i, -1));
    const bool after = isWords(neighbour(i, 1));
    switch (part.kind) {
      case tRulePart::kText:
        out += prompts.Phrase(part.text, before && !StartsWithSeparator(part.text),
                              after && !EndsWithSeparator(part.text));
        break;
      case tRulePart::kPlural:
        out += PluralPhrase(part.text, prompts, false, false);
        break;
      default:
        out.append(part.text);
        break;
    }
  }
  return std::string(TrimView(out));
}

void ImportPlurals(const icu::Locale& locale, tIcuLanguage& language) {
  std::string one;
  std::string few;
  std::string many;
  for (const bool ordinal : {false, true}) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(
        icu::PluralRules::forLocale(locale, ordinal ? UPLURAL_TYPE_ORDINAL : UPLURAL_TYPE_CARDINAL, status));
    if (U_FAILURE(status) || rules == nullptr) continue;
    const std::string text = Utf8(rules->getRules());
    // "one: i = 1 and v = 0; few: ..."
    std::size_t p = 0;
    while (p < text.size()) {
      std::size_t end = text.find(';', p);
      if (end == std::string::npos) end = text.size();
      const std::string_view entry = TrimView(std::string_view(text).substr(p, end - p));
      p = end + 1;
      const std::size_t colon = entry.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string keyword(TrimView(entry.substr(0, colon)));
      const std::string condition = EnginePluralCondition(entry.substr(colon + 1));
      // Other takes what the rest leave; its line, CLDR's samples, says that
      // the language names its categories even when other is the only one.
      if (keyword == "other" && !ordinal) {
        const std::string_view samples = TrimView(entry.substr(colon + 1));
        language.keys.push_back("Cardinal.other=" + std::string(samples.empty() ? "@integer" : samples));
      }
      if (keyword == "other" || condition.empty()) continue;
      language.keys.push_back((ordinal ? "Ordinal." : "Cardinal.") + keyword + "=" + condition);
      if (!ordinal && keyword == "one") one = condition;
      if (!ordinal && keyword == "few") few = condition;
      if (!ordinal && keyword == "many") many = condition;
    }
  }
  // The three word forms of the tables: one, and few (else many).
  if (!one.empty()) language.keys.push_back("Plural.1=" + one);
  if (!few.empty() || !many.empty()) language.keys.push_back("Plural.4=" + (few.empty() ? many : few));
}

}  // namespace

std::size_t WordSeparatorAt(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c == ' ' || c == '\t' || c == '-') return 1;
  if (pos + 1 < text.size() && c == 0xC2) {
    const auto d = static_cast<unsigned char>(text[pos + 1]);
    if (d == 0xAD || d == 0xA0) return 2;  // soft hyphen, no-break space
  }
  if (pos + 2 < text.size() && c == 0xE2 && static_cast<unsigned char>(text[pos + 1]) == 0x80) {
    const auto d = static_cast<unsigned char>(text[pos + 2]);
    if (d == 0x8B || d == 0x90 || d == 0x91 || d == 0xAF) return 3;  // zero-width space, hyphens, narrow no-break space
  }
  return 0;
}

std::string WithoutWordSeparators(std::string_view text) {
  std::string out;
  for (std::size_t p = 0; p < text.size();) {
    const std::size_t separator = WordSeparatorAt(text, p);
    if (separator > 0) {
      p += separator;
    } else {
      out += text[p++];
    }
  }
  return out;
}

std::string EnginePluralCondition(std::string_view icu) {
  std::string text(TrimView(icu.substr(0, icu.find('@'))));
  const auto replace = [&](std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  replace(" not within ", " != ");
  replace(" not in ", " != ");
  replace(" is not ", " != ");
  replace(" within ", " = ");
  replace(" in ", " = ");
  replace(" is ", " = ");
  replace(" mod ", " % ");
  replace("  ", " ");
  return text;
}

std::vector<std::string> IcuSpelloutLocales() {
  std::vector<std::string> locales;
  std::int32_t count = 0;
  const icu::Locale* available = icu::NumberFormat::getAvailableLocales(count);
  for (std::int32_t i = 0; i < count; ++i) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::RuleBasedNumberFormat format(icu::URBNF_SPELLOUT, available[i], status);
    if (U_FAILURE(status)) continue;
    status = U_ZERO_ERROR;
    const icu::Locale actual = format.getLocale(ULOC_ACTUAL_LOCALE, status);
    if (U_FAILURE(status) || std::string_view(actual.getName()) != available[i].getName()) continue;
    locales.emplace_back(available[i].getName());
  }
  return locales;
}

bool ImportIcuLanguage(const std::string& localeName, tIcuLanguage& language, std::string& error) {
  language = tIcuLanguage();
  language.locale = localeName;
  const icu::Locale locale(localeName.c_str());
  UErrorCode status = U_ZERO_ERROR;
  const icu::RuleBasedNumberFormat format(icu::URBNF_SPELLOUT, locale, status);
  if (U_FAILURE(status)) {
    error = "ICU has no spellout rules for " + localeName + ": " + u_errorName(status);
    return false;
  }
  // A locale ICU has no rules for gets another language's (the default
  // locale's, or the root's): that is no import.
  status = U_ZERO_ERROR;
  const icu::Locale actual = format.getLocale(ULOC_ACTUAL_LOCALE, status);
  if (U_FAILURE(status) || std::string_view(actual.getLanguage()) != locale.getLanguage() ||
      std::string_view(actual.getName()) == "root") {
    error = "ICU has no spellout rules for " + localeName;
    return false;
  }
  language.defaultSet = Utf8(format.getDefaultRuleSetName());
  for (std::int32_t i = 0; i < format.getNumberOfRuleSetNames(); ++i) {
    language.publicSets.push_back(Utf8(format.getRuleSetName(i)));
  }
  ImportPlurals(locale, language);

  // A set may state a fraction rule with either decimal mark (x.x, x,x);
  // ICU takes the first unless a later one has the locale's mark, and the
  // rules keep the first: the other is left out.
  status = U_ZERO_ERROR;
  const icu::DecimalFormatSymbols symbols(locale, status);
  const std::string mark =
      U_SUCCESS(status) ? Utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol)) : ".";
  const auto markOf = [](std::string_view descriptor) -> char {
    if (descriptor == "x.x" || descriptor == "0.x" || descriptor == "x.0") return '.';
    if (descriptor == "x,x" || descriptor == "0,x" || descriptor == "x,0") return ',';
    return 0;
  };
  const auto kindOf = [](std::string_view descriptor) { return std::string{descriptor.front(), descriptor.back()}; };
  std::vector<std::string_view> lines;
  const std::string text = Utf8(format.getRules());
  ForEachLineView(text, [&](std::string_view raw) {
    if (!TrimView(raw).empty()) lines.push_back(TrimView(raw));
  });
  std::vector<bool> dropped(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view d = TrimView(lines[i].substr(0, lines[i].find(':')));
    if (markOf(d) == 0) continue;
    for (std::size_t j = i + 1; j < lines.size() && lines[j].front() != '%'; ++j) {
      const std::string_view e = TrimView(lines[j].substr(0, lines[j].find(':')));
      if (markOf(e) == 0 || kindOf(e) != kindOf(d) || dropped[j]) continue;
      const bool laterMatches = mark.size() == 1 && markOf(e) == mark[0];
      dropped[laterMatches ? i : j] = true;
      if (laterMatches) break;
    }
  }
  // The rules as ICU wrote them, in plain text: what each set says for a
  // number, for the rules written out number by number.
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!dropped[i]) kept.emplace_back(lines[i]);
  }
  tNumberRules plain;
  plain.Parse(kept, tRuleLiteral::kPlain, 0);
  tRulePlurals plurals;
  {
    tNameValueList keys(tItems(language.keys.begin(), language.keys.end()));
    plurals = tRulePlurals::FromTable(&keys);
  }
  const auto bodyOf = [](std::string_view line, std::size_t colon) {
    std::string_view body = line.substr(colon + 1);
    while (!body.empty() && IsTrimChar(body.front())) body.remove_prefix(1);
    if (!body.empty() && body.front() == '\'') body.remove_prefix(1);
    const std::size_t semicolon = body.rfind(';');
    if (semicolon != std::string_view::npos) body = body.substr(0, semicolon);
    return body;
  };
  // The base of a normal rule ("1010/100" and "100>" included); -1 else.
  const auto baseOf = [](std::string_view descriptor) -> std::int64_t {
    std::int64_t base = 0;
    bool any = false;
    for (const char c : descriptor) {
      if (c == '/' || c == '>') break;
      if (c < '0' || c > '9') return -1;
      if (base > 100000000000000000) return -1;
      base = base * 10 + (c - '0');
      any = true;
    }
    return any ? base : -1;
  };

  // The sets that negative numbers reach without a negative rule of their
  // own: there the rules speak them with the number's sign passed on, so a
  // rule written out number by number would lose them. Public sets are asked
  // for anything; a set without -x passes negative numbers on through every
  // substitution, one with -x through those of its -x rule.
  std::set<std::string> negativeReached;
  {
    struct tSetInfo {
      bool negativeRule = false;
      std::vector<std::pair<bool, std::string>> targets;  // (in the -x rule, set name)
    };
    std::map<std::string, tSetInfo> info;
    std::string current;
    for (const std::string& line : kept) {
      if (line.front() == '%' && line.back() == ':') {
        current = line.substr(0, line.size() - 1);
        info[current];
        if (current.rfind("%%", 0) != 0) negativeReached.insert(current);
        continue;
      }
      const std::size_t colon = line.find(':');
      if (current.empty() || colon == std::string::npos) continue;
      const bool negative = TrimView(std::string_view(line).substr(0, colon)) == "-x";
      if (negative) info[current].negativeRule = true;
      for (const tRulePart& part : SplitRuleText(bodyOf(line, colon), true)) {
        if (part.kind != tRulePart::kSubstitution) continue;
        const std::string_view token = part.text;
        const std::size_t percent = token.find('%');
        std::string target = current;
        if (percent != std::string_view::npos) {
          std::size_t end = token.size() - 1;
          while (end > percent && token[end - 1] == token.front()) --end;
          target.assign(token.substr(percent, end - percent));
        }
        // Only "=" passes the sign through a -x rule; ">>" there is the
        // number without it.
        if (!negative || token.front() == '=') info[current].targets.emplace_back(negative, target);
      }
    }
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [name, set] : info) {
        if (negativeReached.count(name) == 0) continue;
        for (const auto& [inNegativeRule, target] : set.targets) {
          if ((set.negativeRule && !inNegativeRule) || negativeReached.count(target) != 0) continue;
          negativeReached.insert(target);
          grew = true;
        }
      }
    }
    for (auto it = negativeReached.begin(); it != negativeReached.end();) {
      it = info[*it].negativeRule ? negativeReached.erase(it) : std::next(it);
    }
  }

  tWordPrompts prompts(language);
  tIcuLanguage scratchLanguage;
  tWordPrompts scratch(scratchLanguage);
  int set = -1;
  bool spellable = false;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::string_view line = kept[i];
    if (line.front() == '%' && line.back() == ':') {
      language.rules.emplace_back(line);
      set = plain.FindRuleSet(line.substr(0, line.size() - 1));
      spellable = negativeReached.count(std::string(line.substr(0, line.size() - 1))) == 0;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view descriptor = TrimView(line.substr(0, colon));
    const std::string_view body = bodyOf(line, colon);
    // A rule that glues words to its substitutions, over few numbers, is
    // written out number by number in whole words.
    const std::size_t gluedBefore = scratch.Glued();
    RulePhrase(body, scratch);
    const std::int64_t base = baseOf(descriptor);
    if (scratch.Glued() > gluedBefore && base >= 0 && set >= 0 && spellable) {
      std::int64_t next = -1;
      bool predecessor = false;
      for (std::size_t j = i + 1; j < kept.size() && kept[j].front() != '%'; ++j) {
        const std::size_t c = kept[j].find(':');
        if (c == std::string::npos) continue;
        const std::int64_t b = baseOf(TrimView(std::string_view(kept[j]).substr(0, c)));
        if (b < 0) continue;
        next = b;
        // The next rule leans on this one: ">>>" speaks with it, and an
        // exact multiple of the next rule's divisor rolls back to it.
        const std::string_view nextDescriptor = TrimView(std::string_view(kept[j]).substr(0, c));
        predecessor = kept[j].find(">>>") != std::string::npos ||
                      (HasModulus(bodyOf(kept[j], c)) && b % DivisorOf(nextDescriptor, b) != 0);
        break;
      }
      std::vector<std::string> spelled;
      if (next > base && next - base <= kMaxSpelledRange && !predecessor) {
        for (std::int64_t n = base; n < next; ++n) {
          std::string words;
          if (!plain.Format(static_cast<std::size_t>(set), n, plurals, words)) {
            spelled.clear();
            break;
          }
          spelled.push_back(std::to_string(n) + ": " + std::string(TrimView(prompts.Phrase(words, false, false))) +
                            ";");
        }
      }
      if (!spelled.empty()) {
        language.rules.insert(language.rules.end(), spelled.begin(), spelled.end());
        continue;
      }
    }
    language.rules.push_back(std::string(descriptor) + ": " + RulePhrase(body, prompts) + ";");
  }
  return true;
}

std::string ImportedScenarioText(const tIcuLanguage& language, int number, const std::string& name,
                                 std::uint32_t base) {
  std::string out;
  out += "; " + name + " (" + language.locale + "): number words from ICU's spellout rules.\n";
  out += "[Languages]\n" + std::to_string(number) + "=" + name + "\n\n";
  out += "[Numbers(Amount)." + name + "]\n";
  out += "Base=" + PromptIdent(base) + "\n";
  if (!language.defaultSet.empty()) out += "Rules=" + language.defaultSet.substr(1) + "\n";
  for (const std::string& key : language.keys) out += key + "\n";
  for (const std::string& rule : language.rules) out += rule + "\n";
  return out;
}

std::string ImportedCatalogueText(const tIcuLanguage& language, int number, const std::string& name,
                                  std::uint32_t base) {
  std::string out = "# " + name + " (VoiceLanguage=" + std::to_string(number) + ")\n";
  for (std::size_t i = 0; i < language.words.size(); ++i) {
    out += PromptIdent(base + static_cast<std::uint32_t>(i + 1)) + "\t" + language.words[i] + "\n";
  }
  return out;
}

}  // namespace kestrova::author
