// The rule-based number words: reading rule lines into rule sets and
// speaking a number by them, with ICU's selection of rules (the last rule
// whose base is not above the number, one rule back when the number is an
// exact multiple of a divisor that the rule's base is not).
#include "scnNumberRules.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "scnBounds.h"
#include "scnNumberText.h"
#include "scnPhraseScanner.h"
#include "scnText.h"

namespace kestrova {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The kinds of a rule: normal rules have a base value; the others are
// chosen by the number's sign and fraction.
enum tRuleKind : int { kNormal, kNegative, kImproper, kProper, kDefault, kInfinity, kNotANumber, kRuleKinds };

enum class tSubKind { kMultiplier, kModulus, kSame, kIntegral, kAbsolute, kFractional, kNumerator };

struct tSub {
  tSubKind kind = tSubKind::kSame;
  int set = -1;                // the rule set it speaks with (resolved after parsing); -1: the rule's own
  std::string setName;         // as written, "%name"; empty: the rule's own
  std::size_t line = 0;        // where it was written, for the message of a set that is not stated
  bool digits = false;         // a decimal format: digits, not words; says nothing
  bool triple = false;         // >>>: the preceding rule (modulus), no blanks between digits (fraction)
  bool byDenominator = false;  // a fraction said by a set of denominators, not digit by digit
  bool withZeros = false;      // "<%set<<" of a numerator: its leading zeros said too (0.05: zero five)
  int predecessor = -1;        // >>> of a modulus: index of the rule it speaks with
};

struct tPluralWords {
  bool ordinal = false;
  std::string words[kPluralCategories];
  bool has[kPluralCategories] = {};
  std::vector<std::pair<std::int64_t, std::string>> exact;  // =N{...}
};

struct tPiece {
  enum Kind { kText, kSub, kPlural } kind = kText;
  std::string text;       // kText: rendered
  std::size_t index = 0;  // kSub: into the rule's subs; kPlural: into the table's plurals
};

struct tRule {
  std::string descriptor;  // as written before the colon ("1000", "-x", "100000/100"), for the tools
  std::int64_t base = 0;
  tRuleKind kind = kNormal;
  std::int64_t radix = 10;
  int exponent = 0;
  std::int64_t divisor = 1;
  std::vector<tPiece> pieces;
  std::vector<tSub> subs;
  bool hasModulus = false;
  // For the memo (normal rules): the one piece that depends on more of the
  // number than its count of the divisor (the rest, or the number itself);
  // the pieces before and after it are kept by count. kNoMiddle: every
  // piece depends on the count only. kept: the rule has such pieces and at
  // most one middle one. memoIndex: the rule's place among the kept rules.
  static constexpr std::size_t kNoMiddle = SIZE_MAX;
  std::size_t middle = kNoMiddle;
  bool kept = false;
  std::size_t memoIndex = 0;
  // The set that a rule of one "=%set=" (or "==") and nothing else hands
  // the number to; -1: another rule.
  int forward = -1;
};

struct tRuleSet {
  std::string name;
  bool isPublic = true;
  std::vector<tRule> rules;                              // normal rules, ascending bases
  std::vector<tRule> special;                            // the others
  int kinds[kRuleKinds] = {-1, -1, -1, -1, -1, -1, -1};  // index into special by kind
  bool fractionSet = false;                              // a set of denominators ("10: << tenths"), for fractions
  int forwardAll = -1;              // the set that its one rule, "0: =%set=;", hands every number to
  std::vector<std::int64_t> bases;  // of `rules`, side by side, for choosing a rule
};

std::int64_t Power(std::int64_t radix, int exponent) {
  std::int64_t value = 1;
  for (int i = 0; i < exponent; ++i) {
    if (value > std::numeric_limits<std::int64_t>::max() / radix) return std::numeric_limits<std::int64_t>::max();
    value *= radix;
  }
  return value;
}

// The largest exponent whose power of the radix is not above the base.
int ExpectedExponent(std::int64_t base, std::int64_t radix) {
  if (radix < 2 || base < 1) return 0;
  int exponent = 0;
  std::int64_t power = 1;
  while (power <= base / radix) {
    power *= radix;
    ++exponent;
  }
  return exponent;
}

// The value of decimal digits after the point, without the locale's say in
// what a point is.
double FractionValue(std::string_view digits) {
  double value = 0;
  double scale = 0.1;
  for (const char d : digits) {
    value += (d - '0') * scale;
    scale /= 10;
  }
  return value;
}

}  // namespace

// ------------------------------------------------------------- plurals

tRulePlurals tRulePlurals::FromTable(const tNameValueList* numbersAmount) {
  tRulePlurals plurals;
  if (numbersAmount == nullptr) return plurals;
  std::string key;
  for (int ordinal = 0; ordinal < 2; ++ordinal) {
    for (int c = 0; c < kOther; ++c) {
      key.assign(ordinal != 0 ? "Ordinal." : "Cardinal.").append(kCategoryNames[c]);
      const std::string_view condition = numbersAmount->ValueView(key);
      if (!TrimView(condition).empty()) plurals.Set(ordinal != 0, static_cast<tPluralCategory>(c), condition);
    }
  }
  if (!plurals.declared_[0]) {
    plurals.fallback_ = tPluralRule::FromTable(numbersAmount);
    plurals.hasFallback_ = true;
  }
  return plurals;
}

void tRulePlurals::Set(bool ordinal, tPluralCategory category, std::string_view condition) {
  if (category < 0 || category >= kOther) return;
  const int o = ordinal ? 1 : 0;
  conditions_[o][category].Parse(condition);
  declared_[o] = true;
}

tPluralCategory tRulePlurals::Select(bool ordinal, std::int64_t count) const {
  const int o = ordinal ? 1 : 0;
  if (declared_[o]) {
    for (int c = 0; c < kOther; ++c) {
      if (!conditions_[o][c].Absent() && conditions_[o][c].Matches(count)) return static_cast<tPluralCategory>(c);
    }
    return kOther;
  }
  if (!ordinal && hasFallback_) {
    const char* form = fallback_.FormOf64(count);
    return form[0] == '1' ? kOne : form[0] == '4' ? kFew : kOther;
  }
  return kOther;
}

// ------------------------------------------------------------- numbers

bool tRuleNumber::Read(std::string_view text, tRuleNumber& number) {
  text = TrimView(text);
  number = tRuleNumber();
  std::size_t p = 0;
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) number.negative = text[p++] == '-';
  const std::size_t digits = p;
  std::int64_t whole = 0;
  while (p < text.size() && IsDigit(text[p])) {
    if (whole > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return false;
    whole = whole * 10 + (text[p] - '0');
    ++p;
  }
  if (p == digits) return false;
  number.whole = whole;
  if (p < text.size() && text[p] == '.') {
    ++p;
    const std::size_t start = p;
    while (p < text.size() && IsDigit(text[p])) ++p;
    if (p == start || p - start > 20) return false;
    number.fraction.assign(text.substr(start, p - start));
    while (!number.fraction.empty() && number.fraction.back() == '0') number.fraction.pop_back();
  }
  if (number.whole == 0 && number.fraction.empty()) number.negative = false;
  return p == text.size();
}

// ------------------------------------------------------------- the parts of a rule

std::vector<tRulePart> SplitRuleText(std::string_view body, bool brackets) {
  std::vector<tRulePart> parts;
  std::size_t textStart = 0;
  std::size_t subs = 0;
  const std::size_t open = brackets ? body.find('[') : std::string_view::npos;
  const std::size_t close = open == std::string_view::npos ? open : body.find(']', open);
  const auto flush = [&](std::size_t end) {
    if (end > textStart) parts.push_back({tRulePart::kText, body.substr(textStart, end - textStart), textStart});
  };
  std::size_t p = 0;
  while (p < body.size()) {
    const char c = body[p];
    if (close != std::string_view::npos && (p == open || p == close)) {
      flush(p);
      parts.push_back({p == open ? tRulePart::kOpen : tRulePart::kClose, body.substr(p, 1), p});
      textStart = ++p;
      continue;
    }
    if (c == '$' && p + 1 < body.size() && body[p + 1] == '(') {
      flush(p);
      const std::size_t end = body.find(")$", p + 2);
      if (end == std::string_view::npos) {
        parts.push_back({tRulePart::kBroken, body.substr(p), p});
        return parts;
      }
      parts.push_back({tRulePart::kPlural, body.substr(p, end + 2 - p), p});
      textStart = p = end + 2;
      continue;
    }
    const bool subStart =
        (c == '<' || c == '>' || c == '=') && p + 1 < body.size() && subs < 2 &&
        ((c != '=' && body[p + 1] == c) || body[p + 1] == '%' || body[p + 1] == '#' || body[p + 1] == '0');
    if (!subStart) {
      ++p;
      continue;
    }
    std::size_t end;
    if (body.substr(p, 3) == ">>>") {
      end = p + 2;
    } else {
      end = body.find(c, p + 1);
      if (end != std::string_view::npos && c == '<' && end + 1 < body.size() && body[end + 1] == c) ++end;
    }
    flush(p);
    if (end == std::string_view::npos) {
      parts.push_back({tRulePart::kBroken, body.substr(p), p});
      return parts;
    }
    parts.push_back({tRulePart::kSubstitution, body.substr(p, end - p + 1), p});
    ++subs;
    textStart = p = end + 1;
  }
  flush(body.size());
  return parts;
}

// ------------------------------------------------------------- the rules

struct tNumberRules::tImpl {
  tRuleLiteral literal = tRuleLiteral::kPhrase;
  std::int32_t offset = 0;
  std::vector<tRuleSet> sets;
  std::vector<tPluralWords> plurals;
  std::size_t ruleCount = 0;
  std::size_t keptRules = 0;  // rules whose words the memo keeps by count

  // ---- reading
  std::vector<tRuleError>* errors = nullptr;
  std::size_t lineIndex = 0;

  void Error(std::size_t column, std::string message) {
    if (errors != nullptr) errors->push_back(tRuleError{lineIndex, column, std::move(message)});
  }
  std::string Literal(std::string_view text) const {
    if (literal == tRuleLiteral::kPlain) return std::string(text);
    return RenderPhrase(offset, text);
  }
  // First the names of all sets (namesOnly), then their rules: a rule may
  // name a set stated after it, and what it makes of that set (a set of
  // denominators) holds for all of that set's rules.
  void ReadLine(std::string_view raw, bool namesOnly);
  std::vector<int> headerSets;  // by line: the set that a header line states, -1: none
  int current = -1;
  bool ReadDescriptor(std::string_view descriptor, tRule& rule, std::size_t column);
  bool ReadBody(tRuleSet& set, tRule& rule, std::string_view body, std::size_t column);
  bool ReadPlural(std::string_view text, tPluralWords& plural);
  void AddRule(tRuleSet& set, tRule rule);
  void Resolve();

  // ---- speaking
  struct tCall {
    const tRulePlurals* plurals;
    tExpansionBounds* bounds;
    std::string* out;
    tRuleMemo* memo = nullptr;
    tRuleWitness* witness = nullptr;
    std::size_t steps = 0;
    // What the memo notes of a text it keeps: the units charged by Append
    // (counted with or without bounds) and the deepest level checked.
    std::size_t charged = 0;
    int deepest = 0;
    // tFractions::kExact: a fraction that the rules would round, or whose
    // sign they would drop, makes the call say nothing.
    bool exact = false;
  };
  const tRule* NormalRule(const tRuleSet& set, std::int64_t n) const;
  bool Append(tCall& call, std::string_view text) const;
  // Appends the literal words of `rule` of `set`, telling the witness.
  bool Say(tCall& call, std::size_t set, const tRule& rule, std::string_view text) const;
  bool SpeakInteger(tCall& call, std::size_t set, std::int64_t n, int depth) const;
  // SpeakWords of a number from kRuleMemoNumbers on, with the words around
  // its rule's middle piece from the memo.
  bool SpeakByCount(tCall& call, std::size_t set, std::int64_t n, int depth) const;
  bool ApplyPieces(tCall& call, std::size_t set, const tRule& rule, std::int64_t n, int depth, std::size_t from,
                   std::size_t to) const;
  // The words that `speak` says, from the memo's `slot` and `index` when
  // kept and within the call's limits, else spoken (and kept when they may
  // be); at `depth`.
  template <class tSpeak>
  bool Kept(tCall& call, std::size_t slot, std::int64_t index, int depth, const tSpeak& speak) const;
  // Appends a kept text when the call's limits take all of it.
  bool Serve(tCall& call, const tRuleMemo::tEntry& entry, int depth) const;
  // Speaks, and keeps what was said (kept out of line: the memo's hits
  // are the common path).
  template <class tSpeak>
  [[gnu::noinline]] bool Learn(tCall& call, tRuleMemo::tEntry* entry, int depth, const tSpeak& speak) const;
  bool SpeakWords(tCall& call, std::size_t set, std::int64_t n, int depth) const;
  bool SpeakDecimal(tCall& call, std::size_t set, const tRuleNumber& number, int depth) const;
  bool ApplyInteger(tCall& call, std::size_t set, const tRule& rule, std::int64_t n, int depth) const;
  bool ApplyDecimal(tCall& call, std::size_t set, const tRule& rule, const tRuleNumber& number, int depth) const;
  bool SpeakPlural(tCall& call, std::size_t set, const tRule& rule, const tPiece& piece, std::int64_t count) const;
  bool SpeakFraction(tCall& call, std::size_t set, double fraction, int depth) const;
};

bool IsNumberRuleLine(std::string_view raw) {
  const std::string_view line = TrimView(raw);
  if (line.empty() || line.front() == ';') return false;
  if (line.front() == '%' && line.back() == ':') return line.find('=') == std::string_view::npos;
  const std::size_t colon = line.find(':');
  return colon != std::string_view::npos && line.substr(0, colon).find('=') == std::string_view::npos;
}

bool IsNumberRulesKey(std::string_view key, bool numbersAmount) {
  key = TrimView(key);
  const auto startsWith = [&](std::string_view prefix) {
    return key.size() > prefix.size() && SameName(key.substr(0, prefix.size()), prefix);
  };
  if (SameName(key, "Rules") || startsWith("Rules.")) return true;
  if (!numbersAmount) return false;
  for (const std::string_view prefix : {std::string_view("Cardinal."), std::string_view("Ordinal.")}) {
    if (!startsWith(prefix)) continue;
    const std::string_view category = key.substr(prefix.size());
    for (int c = 0; c < kPluralCategories; ++c) {
      if (SameName(category, kCategoryNames[c])) return true;
    }
  }
  return false;
}

bool tNumberRules::StatesRules(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const std::string_view l = TrimView(line);
    if (l.size() >= 3 && l.front() == '%' && l.back() == ':' && l.find('=') == std::string_view::npos) return true;
  }
  return false;
}

bool tNumberRules::tImpl::ReadDescriptor(std::string_view d, tRule& rule, std::size_t column) {
  static constexpr std::pair<std::string_view, tRuleKind> kSpecial[] = {
      {"-x", kNegative}, {"x.x", kImproper}, {"x,x", kImproper}, {"0.x", kProper},    {"0,x", kProper},
      {"x.0", kDefault}, {"x,0", kDefault},  {"Inf", kInfinity}, {"NaN", kNotANumber}};
  for (const auto& [name, kind] : kSpecial) {
    if (d == name) {
      rule.kind = kind;
      rule.base = 0;
      rule.radix = 10;
      rule.exponent = 0;
      rule.divisor = 1;
      return true;
    }
  }
  std::size_t p = 0;
  const auto readNumber = [&](std::int64_t& value) {
    const std::size_t start = p;
    bool any = false;
    value = 0;
    while (p < d.size() && d[p] != '/' && d[p] != '>') {
      const char c = d[p];
      if (IsDigit(c)) {
        if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return false;
        value = value * 10 + (c - '0');
        any = true;
      } else if (!(c == ',' || c == '.' || c == ' ' || c == '\t')) {
        return false;
      }
      ++p;
    }
    return any && p > start;
  };
  if (!readNumber(rule.base)) {
    Error(column, "a rule starts with its base value, -x, x.x, 0.x or x.0 and a colon");
    return false;
  }
  rule.kind = kNormal;
  rule.radix = 10;
  if (p < d.size() && d[p] == '/') {
    ++p;
    if (!readNumber(rule.radix) || rule.radix < 2) {
      Error(column + p, "the radix after \"/\" is a number of at least 2");
      return false;
    }
  }
  rule.exponent = ExpectedExponent(rule.base, rule.radix);
  while (p < d.size() && d[p] == '>') {
    if (rule.exponent > 0) --rule.exponent;
    ++p;
  }
  if (p != d.size()) {
    Error(column + p, "unexpected text after the base value");
    return false;
  }
  rule.divisor = Power(rule.radix, rule.exponent);
  return true;
}

bool tNumberRules::tImpl::ReadPlural(std::string_view text, tPluralWords& plural) {
  // "cardinal,one{...}other{...}"
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  const std::string_view type = TrimView(text.substr(0, comma));
  if (type == "ordinal") {
    plural.ordinal = true;
  } else if (type != "cardinal") {
    return false;
  }
  std::size_t p = comma + 1;
  bool any = false;
  while (p < text.size()) {
    while (p < text.size() && IsTrimChar(text[p])) ++p;
    if (p >= text.size()) break;
    const std::size_t open = text.find('{', p);
    if (open == std::string_view::npos) return false;
    const std::size_t close = text.find('}', open);
    if (close == std::string_view::npos) return false;
    const std::string_view keyword = TrimView(text.substr(p, open - p));
    std::string words = Literal(text.substr(open + 1, close - open - 1));
    if (!keyword.empty() && keyword.front() == '=') {
      const std::int32_t value = IntegerOf(keyword.substr(1), -1);
      if (value < 0) return false;
      plural.exact.emplace_back(value, std::move(words));
    } else {
      int c = 0;
      while (c < kPluralCategories && keyword != kCategoryNames[c]) ++c;
      if (c == kPluralCategories) return false;
      plural.words[c] = std::move(words);
      plural.has[c] = true;
    }
    any = true;
    p = close + 1;
  }
  return any;
}

bool tNumberRules::tImpl::ReadBody(tRuleSet& set, tRule& rule, std::string_view body, std::size_t column) {
  rule.pieces.clear();
  rule.subs.clear();
  rule.hasModulus = false;
  std::string text;
  const auto flushText = [&] {
    if (text.empty()) return;
    tPiece piece;
    piece.kind = tPiece::kText;
    piece.text = Literal(text);
    text.clear();
    if (!piece.text.empty()) rule.pieces.push_back(std::move(piece));
  };
  for (const tRulePart& part : SplitRuleText(body, false)) {
    const std::size_t at = column + part.offset;
    if (part.kind == tRulePart::kText) {
      text.append(part.text);
      continue;
    }
    if (part.kind == tRulePart::kBroken) {
      Error(at, part.text.front() == '$'
                    ? "\"$(\" without its \")$\""
                    : std::string("a substitution that starts with \"") + part.text.front() + "\" ends with it too");
      return false;
    }
    if (part.kind == tRulePart::kPlural) {
      tPluralWords plural;
      if (!ReadPlural(part.text.substr(2, part.text.size() - 4), plural)) {
        Error(at, "a plural part is $(cardinal,<category>{words}...)$ or $(ordinal,...)$");
        return false;
      }
      flushText();
      tPiece piece;
      piece.kind = tPiece::kPlural;
      piece.index = plurals.size();
      plurals.push_back(std::move(plural));
      rule.pieces.push_back(std::move(piece));
      continue;
    }
    const std::string_view token = part.text;
    const char c = token.front();
    std::string_view description = token;
    if (description.size() >= 2 && description.front() == description.back()) {
      description = description.substr(1, description.size() - 2);
    }
    tSub sub;
    sub.line = lineIndex;
    if (token == ">>>") {
      sub.triple = true;
    } else if (!description.empty() && description.front() == '%') {
      sub.setName.assign(description);
      if (c == '<' && sub.setName.back() == '<') {
        sub.setName.pop_back();
        sub.withZeros = true;
      }
    } else if (!description.empty() && (description.front() == '#' || description.front() == '0')) {
      sub.digits = true;
    } else if (!description.empty()) {
      Error(at, "a substitution names a rule set (%name) or none");
      return false;
    }
    const bool special = rule.kind == kImproper || rule.kind == kProper || rule.kind == kDefault;
    if (c == '<') {
      if (rule.kind == kNegative) {
        Error(at, "the negative rule has no \"<\" substitution");
        return false;
      }
      sub.kind = special ? tSubKind::kIntegral : set.fractionSet ? tSubKind::kNumerator : tSubKind::kMultiplier;
    } else if (c == '>') {
      if (rule.kind == kNegative) {
        sub.kind = tSubKind::kAbsolute;
      } else if (special) {
        sub.kind = tSubKind::kFractional;
        // A fraction said by another set (not digit by digit) makes that
        // set a set of denominators, for the rules read after this one.
        if (!sub.triple && !sub.setName.empty() && sub.setName != set.name && !sub.digits) {
          for (tRuleSet& other : sets) {
            if (other.name == sub.setName) other.fractionSet = true;
          }
          sub.byDenominator = true;
        }
      } else {
        sub.kind = tSubKind::kModulus;
        rule.hasModulus = true;
        if (sub.triple) sub.predecessor = set.rules.empty() ? -2 : static_cast<int>(set.rules.size()) - 1;
      }
    } else {
      sub.kind = tSubKind::kSame;
    }
    flushText();
    tPiece piece;
    piece.kind = tPiece::kSub;
    piece.index = rule.subs.size();
    rule.subs.push_back(std::move(sub));
    rule.pieces.push_back(std::move(piece));
  }
  flushText();
  return true;
}

void tNumberRules::tImpl::AddRule(tRuleSet& set, tRule rule) {
  if (ruleCount >= kMaxNumberRules) {
    Error(1, "too many rules");
    return;
  }
  ++ruleCount;
  if (rule.kind == kNormal) {
    if (!set.rules.empty() &&
        (rule.base < set.rules.back().base || (rule.base == set.rules.back().base && !set.fractionSet))) {
      // Equal bases come from [...] only; anything else is out of order.
      Error(1, "rules of a set ascend by their base values");
      --ruleCount;
      return;
    }
    set.rules.push_back(std::move(rule));
  } else {
    // Of two rules of a kind (x.x and x,x) the first serves: which one a
    // language uses is its author's choice, not the engine's.
    const tRuleKind kind = rule.kind;
    if (set.kinds[kind] >= 0) {
      --ruleCount;
    } else {
      set.kinds[kind] = static_cast<int>(set.special.size());
      set.special.push_back(std::move(rule));
    }
  }
}

void tNumberRules::tImpl::ReadLine(std::string_view raw, bool namesOnly) {
  if (raw.size() > kMaxRuleLineLength) {
    if (namesOnly) Error(1, "the line is longer than " + std::to_string(kMaxRuleLineLength) + " bytes");
    return;
  }
  const std::string_view line = TrimView(raw);
  const std::size_t lineColumn = static_cast<std::size_t>(line.data() - raw.data()) + 1;
  if (line.empty() || line.front() == ';') return;
  if (line.front() == '%' && line.back() == ':' && line.find('=') == std::string_view::npos) {
    if (!namesOnly) {
      current = lineIndex < headerSets.size() ? headerSets[lineIndex] : -1;
      return;
    }
    std::string name(TrimView(line.substr(0, line.size() - 1)));
    const bool isPrivate = name.rfind("%%", 0) == 0;
    if (name.size() < (isPrivate ? 3u : 2u)) {
      Error(lineColumn, "a rule set has a name after its \"%\"");
      return;
    }
    for (const tRuleSet& s : sets) {
      if (s.name == name) {
        Error(lineColumn, "rule set " + name + " is stated twice");
        break;
      }
    }
    tRuleSet set;
    set.name = std::move(name);
    set.isPublic = !isPrivate;
    if (headerSets.size() <= lineIndex) headerSets.resize(lineIndex + 1, -1);
    headerSets[lineIndex] = static_cast<int>(sets.size());
    sets.push_back(std::move(set));
    return;
  }
  if (namesOnly) return;
  if (!IsNumberRuleLine(line)) return;  // a key of the table, not a rule
  const std::size_t colon = line.find(':');
  const std::string_view descriptor = TrimView(line.substr(0, colon));
  if (current < 0) {
    Error(lineColumn, "a rule before the first rule set (\"%name:\")");
    return;
  }
  tRuleSet& set = sets[static_cast<std::size_t>(current)];
  tRule rule;
  if (!ReadDescriptor(descriptor, rule, lineColumn)) return;
  rule.descriptor.assign(descriptor);
  std::string_view body = line.substr(colon + 1);
  std::size_t bodyColumn = lineColumn + colon + 1;
  while (!body.empty() && IsTrimChar(body.front())) {
    body.remove_prefix(1);
    ++bodyColumn;
  }
  if (!body.empty() && body.front() == '\'') {
    body.remove_prefix(1);
    ++bodyColumn;
  }
  // The rule ends at its ";" (ICU's own text puts one rule on a line).
  const std::size_t semicolon = body.rfind(';');
  if (semicolon != std::string_view::npos) {
    if (!TrimView(body.substr(semicolon + 1)).empty()) {
      Error(bodyColumn + semicolon, "text after the rule's \";\"");
      return;
    }
    body = body.substr(0, semicolon);
  }
  if (rule.kind == kNormal && !set.rules.empty() &&
      (rule.base < set.rules.back().base || (rule.base == set.rules.back().base && !set.fractionSet))) {
    Error(lineColumn, "rules of a set ascend by their base values");
    return;
  }
  // [...]: two rules, the one without the bracketed text for the exact
  // multiple of the divisor and the one with it from there on.
  const std::size_t open = body.find('[');
  const std::size_t close = open == std::string_view::npos ? open : body.find(']', open);
  const bool bracketed = close != std::string_view::npos && rule.kind != kNegative && rule.kind != kProper &&
                         rule.kind != kInfinity && rule.kind != kNotANumber;
  if (!bracketed) {
    if (ReadBody(set, rule, body, bodyColumn)) AddRule(set, std::move(rule));
    return;
  }
  std::string without(body.substr(0, open));
  without.append(body.substr(close + 1));
  std::string with(body.substr(0, open));
  with.append(body.substr(open + 1, close - open - 1)).append(body.substr(close + 1));
  const bool split = (rule.kind == kNormal && rule.base > 0 && rule.base % rule.divisor == 0) ||
                     rule.kind == kImproper || rule.kind == kDefault;
  if (split) {
    tRule first = rule;
    if (rule.kind == kNormal) {
      // In a set of denominators both rules have the base; the one without
      // the text serves a numerator of one.
      if (!set.fractionSet) ++rule.base;
    } else if (rule.kind == kImproper) {
      first.kind = kProper;
    } else {
      rule.kind = kImproper;
    }
    if (!ReadBody(set, first, without, bodyColumn)) return;
    tRule second = rule;
    if (!ReadBody(set, second, with, bodyColumn)) return;
    // Both substitutions of ">>>" speak with the rule before the pair.
    for (tSub& sub : second.subs) {
      if (sub.triple && sub.kind == tSubKind::kModulus)
        sub.predecessor = set.rules.empty() ? -2 : static_cast<int>(set.rules.size()) - 1;
    }
    AddRule(set, std::move(first));
    AddRule(set, std::move(second));
  } else {
    if (ReadBody(set, rule, with, bodyColumn)) AddRule(set, std::move(rule));
  }
}

void tNumberRules::tImpl::Resolve() {
  for (tRuleSet& set : sets) {
    const auto resolve = [&](tRule& rule) {
      for (tSub& sub : rule.subs) {
        if (sub.setName.empty()) continue;
        sub.set = -3;  // a set that does not exist: says nothing
        for (std::size_t i = 0; i < sets.size(); ++i) {
          if (sets[i].name == sub.setName) sub.set = static_cast<int>(i);
        }
        if (sub.set == -3) {
          lineIndex = sub.line;
          Error(1, "rule set " + sub.setName + " is not stated");
        }
      }
    };
    for (tRule& rule : set.rules) resolve(rule);
    for (tRule& rule : set.special) resolve(rule);
  }
  // Which rules the memo keeps by count: a piece says the count of the
  // divisor (plural words, "<<"), nothing that depends on the number (text,
  // a fraction of a whole number), or depends on more of it (">>", ">>>",
  // "==", the absolute value); at most one of the last kind, and something
  // besides it.
  for (tRuleSet& set : sets) {
    for (tRule& rule : set.rules) {
      std::size_t middles = 0;
      for (std::size_t i = 0; i < rule.pieces.size(); ++i) {
        const tPiece& piece = rule.pieces[i];
        if (piece.kind != tPiece::kSub) continue;
        const tSubKind kind = rule.subs[piece.index].kind;
        if (kind == tSubKind::kModulus || kind == tSubKind::kSame || kind == tSubKind::kIntegral ||
            kind == tSubKind::kAbsolute) {
          rule.middle = i;
          ++middles;
        }
      }
      if (middles == 0) rule.middle = tRule::kNoMiddle;
      rule.kept = !set.fractionSet && middles <= 1 && rule.pieces.size() > middles;
      if (rule.kept) rule.memoIndex = keptRules++;
      if (rule.pieces.size() == 1 && rule.pieces[0].kind == tPiece::kSub) {
        const tSub& sub = rule.subs[rule.pieces[0].index];
        if (sub.kind == tSubKind::kSame && !sub.digits && sub.set != -3) {
          rule.forward = sub.set >= 0 ? sub.set : static_cast<int>(&set - sets.data());
        }
      }
    }
    if (!set.fractionSet && set.rules.size() == 1 && set.rules[0].base == 0) set.forwardAll = set.rules[0].forward;
    set.bases.clear();
    for (const tRule& rule : set.rules) set.bases.push_back(rule.base);
  }
}

tNumberRules::tNumberRules() : impl_(std::make_unique<tImpl>()) {}
tNumberRules::~tNumberRules() = default;
tNumberRules::tNumberRules(tNumberRules&&) noexcept = default;
tNumberRules& tNumberRules::operator=(tNumberRules&&) noexcept = default;

void tNumberRules::Parse(const std::vector<std::string>& lines, tRuleLiteral literal, std::int32_t offset,
                         std::vector<tRuleError>* errors) {
  impl_ = std::make_unique<tImpl>();
  impl_->literal = literal;
  impl_->offset = offset;
  impl_->errors = errors;
  for (const bool namesOnly : {true, false}) {
    impl_->current = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      impl_->lineIndex = i;
      impl_->ReadLine(lines[i], namesOnly);
    }
  }
  impl_->Resolve();
  impl_->errors = nullptr;
}

void tNumberRules::ParseText(std::string_view text, tRuleLiteral literal, std::int32_t offset,
                             std::vector<tRuleError>* errors) {
  std::vector<std::string> lines;
  ForEachLineView(text, [&](std::string_view line) { lines.emplace_back(line); });
  Parse(lines, literal, offset, errors);
}

bool tNumberRules::Empty() const { return impl_->sets.empty(); }

void tNumberRules::ForEachWords(tRuleWitness& witness) const {
  for (const tRuleSet& set : impl_->sets) {
    for (const std::vector<tRule>* rules : {&set.rules, &set.special}) {
      for (const tRule& rule : *rules) {
        for (const tPiece& piece : rule.pieces) {
          if (piece.kind == tPiece::kText && !piece.text.empty()) {
            witness.OnRuleWords(set.name, rule.descriptor, piece.text);
          } else if (piece.kind == tPiece::kPlural && piece.index < impl_->plurals.size()) {
            const tPluralWords& plural = impl_->plurals[piece.index];
            for (int c = 0; c < kPluralCategories; ++c) {
              if (plural.has[c] && !plural.words[c].empty())
                witness.OnRuleWords(set.name, rule.descriptor, plural.words[c]);
            }
            for (const auto& exact : plural.exact) {
              if (!exact.second.empty()) witness.OnRuleWords(set.name, rule.descriptor, exact.second);
            }
          }
        }
      }
    }
  }
}
std::size_t tNumberRules::RuleSetCount() const { return impl_->sets.size(); }
const std::string& tNumberRules::RuleSetName(std::size_t set) const { return impl_->sets[set].name; }
bool tNumberRules::IsPublic(std::size_t set) const { return impl_->sets[set].isPublic; }

int tNumberRules::FindRuleSet(std::string_view name) const {
  const bool marked = !name.empty() && name.front() == '%';
  for (std::size_t i = 0; i < impl_->sets.size(); ++i) {
    const tRuleSet& set = impl_->sets[i];
    if (marked ? set.name == name : (set.isPublic && std::string_view(set.name).substr(1) == name)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int tNumberRules::DefaultRuleSet() const {
  for (std::size_t i = 0; i < impl_->sets.size(); ++i) {
    if (impl_->sets[i].isPublic) return static_cast<int>(i);
  }
  return -1;
}

bool tNumberRules::HasNegativeRule(std::size_t set) const { return impl_->sets[set].kinds[kNegative] >= 0; }
bool tNumberRules::HasFractionRule(std::size_t set) const {
  return impl_->sets[set].kinds[kImproper] >= 0 || impl_->sets[set].kinds[kProper] >= 0;
}

// ------------------------------------------------------------- speaking

const tRule* tNumberRules::tImpl::NormalRule(const tRuleSet& set, std::int64_t n) const {
  // The first rule whose base is above n: most numbers spoken are large,
  // and few rules are larger still, so a few steps back from the end find
  // it; else a binary search.
  const std::vector<std::int64_t>& bases = set.bases;
  std::size_t after = bases.size();
  std::size_t steps = 0;
  while (after > 0 && bases[after - 1] > n && steps < 16) {
    --after;
    ++steps;
  }
  if (steps == 16) {
    after = static_cast<std::size_t>(
        std::upper_bound(bases.begin(), bases.begin() + static_cast<std::ptrdiff_t>(after), n) - bases.begin());
  }
  if (after == 0) return nullptr;
  const tRule* rule = &set.rules[after - 1];
  // The rollback: 200 by "100: << hundred[ >>]" is the rule of 100, not 101.
  if (rule->hasModulus && n % rule->divisor == 0 && rule->base % rule->divisor != 0) {
    if (after == 1) return nullptr;
    rule = &set.rules[after - 2];
  }
  return rule;
}

bool tNumberRules::tImpl::Append(tCall& call, std::string_view text) const {
  if (text.empty()) return true;
  call.charged += text.size() + 1;
  if (call.bounds != nullptr) {
    if (call.bounds->Stopped() || !call.bounds->Charge(text.size() + 1)) return false;
  }
  if (call.out->size() + text.size() > kMaxComposedSize) return false;
  if (literal == tRuleLiteral::kPhrase && !call.out->empty() && call.out->back() != ',') *call.out += ',';
  call.out->append(text);
  return true;
}

bool tNumberRules::tImpl::Say(tCall& call, std::size_t set, const tRule& rule, std::string_view text) const {
  if (!Append(call, text)) return false;
  if (call.witness != nullptr && !text.empty()) call.witness->OnRuleWords(sets[set].name, rule.descriptor, text);
  return true;
}

bool tNumberRules::tImpl::SpeakPlural(tCall& call, std::size_t set, const tRule& rule, const tPiece& piece,
                                      std::int64_t count) const {
  const tPluralWords& plural = plurals[piece.index];
  for (const auto& [value, words] : plural.exact) {
    if (value == count) return Say(call, set, rule, words);
  }
  const tPluralCategory category = call.plurals->Select(plural.ordinal, count);
  if (plural.has[category]) return Say(call, set, rule, plural.words[category]);
  return Say(call, set, rule, plural.words[kOther]);
}

bool tNumberRules::tImpl::SpeakInteger(tCall& call, std::size_t set, std::int64_t n, int depth) const {
  if (depth >= kMaxRuleDepth || set >= sets.size()) return false;
  call.deepest = std::max(call.deepest, depth);
  if (call.memo != nullptr && n >= 0) {
    if (n >= kRuleMemoNumbers) return SpeakByCount(call, set, n, depth);
    return Kept(call, set, n, depth, [&] { return SpeakWords(call, set, n, depth); });
  }
  return SpeakWords(call, set, n, depth);
}

template <class tSpeak>
bool tNumberRules::tImpl::Kept(tCall& call, std::size_t slot, std::int64_t index, int depth,
                               const tSpeak& speak) const {
  tRuleMemo::tEntry* const entry = call.memo->EntryOf(slot, index);
  if (entry == nullptr) return speak();
  if (entry->at != tRuleMemo::kUnknown && Serve(call, *entry, depth)) return true;
  return Learn(call, entry, depth, speak);
}

bool tNumberRules::tImpl::Serve(tCall& call, const tRuleMemo::tEntry& entry, int depth) const {
  // Served only where every limit that the words met when spoken would let
  // them through again; else spoken, to stop where they would stop.
  std::string& out = *call.out;
  const bool comma = literal == tRuleLiteral::kPhrase && entry.size != 0 && !out.empty() && out.back() != ',';
  const std::size_t size = entry.size + (comma ? 1 : 0);
  if (depth + static_cast<int>(entry.depth) >= kMaxRuleDepth || call.steps + entry.steps > kMaxRuleSteps ||
      out.size() + size > kMaxComposedSize) {
    return false;
  }
  if (call.bounds != nullptr && entry.charge > 0) {
    if (call.bounds->Exhausted() || entry.charge > call.bounds->Left()) return false;
    if (call.bounds->Stopped()) return false;
    call.bounds->Charge(entry.charge);
  }
  call.steps += entry.steps;
  call.charged += entry.charge;
  call.deepest = std::max(call.deepest, depth + static_cast<int>(entry.depth));
  out.append(call.memo->TextAt(entry) - (comma ? 1 : 0), size);
  return true;
}

template <class tSpeak>
bool tNumberRules::tImpl::Learn(tCall& call, tRuleMemo::tEntry* entry, int depth, const tSpeak& speak) const {
  // Kept words that the call's limits would not take are spoken, not
  // learnt again.
  if (entry->at != tRuleMemo::kUnknown) return speak();
  const std::size_t before = call.out->size();
  const bool comma = literal == tRuleLiteral::kPhrase && before > 0 && call.out->back() != ',';
  const std::size_t steps = call.steps;
  const std::size_t charged = call.charged;
  const int deepest = call.deepest;
  call.deepest = depth;
  const bool spoken = speak();
  if (spoken) {
    std::string_view words = std::string_view(*call.out).substr(before);
    // Append put a comma before the first word it added.
    if (comma && !words.empty()) words.remove_prefix(1);
    tRuleMemo::tEntry cost;
    cost.charge = static_cast<std::uint32_t>(std::min<std::size_t>(call.charged - charged, UINT32_MAX));
    cost.steps = static_cast<std::uint32_t>(call.steps - steps);
    cost.depth = static_cast<std::uint32_t>(call.deepest - depth);
    call.memo->Keep(*entry, words, cost);
  }
  call.deepest = std::max(deepest, call.deepest);
  return spoken;
}

bool tNumberRules::tImpl::SpeakByCount(tCall& call, std::size_t set, std::int64_t n, int depth) const {
  // SpeakWords and ApplyInteger for a number that is not negative, with the
  // pieces of the rule around its middle one kept by the count.
  const tRuleSet& s = sets[set];
  if (s.forwardAll >= 0) {
    // ApplyInteger of its one rule.
    if (++call.steps > kMaxRuleSteps || depth + 1 >= kMaxRuleDepth) return false;
    if (call.bounds != nullptr && call.bounds->Exhausted()) return false;
    call.deepest = std::max(call.deepest, depth + 1);
    return SpeakInteger(call, static_cast<std::size_t>(s.forwardAll), n, depth + 1);
  }
  if (s.fractionSet) return false;
  const tRule* const rule = NormalRule(s, n);
  if (rule == nullptr) return false;
  const std::int64_t count = n / rule->divisor;
  if (!rule->kept || count >= kRuleMemoNumbers) {
    if (rule->forward < 0) return ApplyInteger(call, set, *rule, n, depth + 1);
    // ApplyInteger of a rule that only hands the number to another set.
    if (++call.steps > kMaxRuleSteps || depth + 1 >= kMaxRuleDepth) return false;
    if (call.bounds != nullptr && call.bounds->Exhausted()) return false;
    call.deepest = std::max(call.deepest, depth + 1);
    return SpeakInteger(call, static_cast<std::size_t>(rule->forward), n, depth + 1);
  }
  const int inner = depth + 1;
  if (++call.steps > kMaxRuleSteps || inner >= kMaxRuleDepth) return false;
  if (call.bounds != nullptr && call.bounds->Exhausted()) return false;
  call.deepest = std::max(call.deepest, inner);
  const std::size_t end = rule->pieces.size();
  const std::size_t middle = rule->middle == tRule::kNoMiddle ? end : rule->middle;
  const std::size_t slot = sets.size() + rule->memoIndex * 2;
  if (middle > 0 &&
      !Kept(call, slot, count, inner, [&] { return ApplyPieces(call, set, *rule, n, inner, 0, middle); })) {
    return false;
  }
  if (middle == end) return true;
  const tPiece& piece = rule->pieces[middle];
  const tSub& sub = rule->subs[piece.index];
  if (sub.kind == tSubKind::kModulus && !sub.triple && !sub.digits && sub.set != -3) {
    // ApplyPieces of ">>" or ">%set>".
    if (!SpeakInteger(call, sub.set >= 0 ? static_cast<std::size_t>(sub.set) : set, n % rule->divisor, inner)) {
      return false;
    }
  } else if (!ApplyPieces(call, set, *rule, n, inner, middle, middle + 1)) {
    return false;
  }
  if (middle + 1 == end) return true;
  return Kept(call, slot + 1, count, inner, [&] { return ApplyPieces(call, set, *rule, n, inner, middle + 1, end); });
}

bool tNumberRules::tImpl::SpeakWords(tCall& call, std::size_t set, std::int64_t n, int depth) const {
  const tRuleSet& s = sets[set];
  if (s.fractionSet) return false;
  if (n < 0) {
    if (s.kinds[kNegative] >= 0)
      return ApplyInteger(call, set, s.special[static_cast<std::size_t>(s.kinds[kNegative])], n, depth + 1);
    if (n == std::numeric_limits<std::int64_t>::min()) return false;
  }
  // Without a negative rule the rule is chosen by the number's size, and
  // speaks the number itself (a "=%set=" of it passes the sign on).
  const tRule* rule = NormalRule(s, n < 0 ? -n : n);
  if (rule == nullptr) return false;
  return ApplyInteger(call, set, *rule, n, depth + 1);
}

bool tNumberRules::tImpl::ApplyInteger(tCall& call, std::size_t set, const tRule& rule, std::int64_t n,
                                       int depth) const {
  if (++call.steps > kMaxRuleSteps || depth >= kMaxRuleDepth) return false;
  if (call.bounds != nullptr && call.bounds->Exhausted()) return false;
  call.deepest = std::max(call.deepest, depth);
  return ApplyPieces(call, set, rule, n, depth, 0, rule.pieces.size());
}

bool tNumberRules::tImpl::ApplyPieces(tCall& call, std::size_t set, const tRule& rule, std::int64_t n, int depth,
                                      std::size_t from, std::size_t to) const {
  for (std::size_t p = from; p < to; ++p) {
    const tPiece& piece = rule.pieces[p];
    if (piece.kind == tPiece::kText) {
      if (!Say(call, set, rule, piece.text)) return false;
      continue;
    }
    if (piece.kind == tPiece::kPlural) {
      if (!SpeakPlural(call, set, rule, piece, rule.divisor > 0 ? n / rule.divisor : n)) return false;
      continue;
    }
    const tSub& sub = rule.subs[piece.index];
    if (sub.digits || sub.set == -3) return false;
    const std::size_t target = sub.set >= 0 ? static_cast<std::size_t>(sub.set) : set;
    bool spoken = false;
    switch (sub.kind) {
      case tSubKind::kMultiplier:
        spoken = SpeakInteger(call, target, n / rule.divisor, depth);
        break;
      case tSubKind::kModulus:
        if (sub.triple) {
          if (sub.predecessor < 0) return false;
          spoken = ApplyInteger(call, set, sets[set].rules[static_cast<std::size_t>(sub.predecessor)], n % rule.divisor,
                                depth + 1);
        } else {
          spoken = SpeakInteger(call, target, n % rule.divisor, depth);
        }
        break;
      case tSubKind::kSame:
      case tSubKind::kIntegral:
        spoken = SpeakInteger(call, target, n, depth);
        break;
      case tSubKind::kAbsolute:
        if (n == std::numeric_limits<std::int64_t>::min()) return false;
        spoken = SpeakInteger(call, target, n < 0 ? -n : n, depth);
        break;
      case tSubKind::kFractional:
        spoken = sub.byDenominator ? SpeakFraction(call, target, 0.0, depth) : SpeakInteger(call, target, 0, depth);
        break;
      case tSubKind::kNumerator:
        return false;
    }
    if (!spoken) return false;
  }
  return true;
}

bool tNumberRules::tImpl::SpeakDecimal(tCall& call, std::size_t set, const tRuleNumber& number, int depth) const {
  if (number.fraction.empty()) {
    if (number.whole < 0) return false;
    return SpeakInteger(call, set, number.negative ? -number.whole : number.whole, depth);
  }
  if (depth >= kMaxRuleDepth || set >= sets.size()) return false;
  const tRuleSet& s = sets[set];
  if (s.fractionSet) return false;
  const auto special = [&](tRuleKind kind) -> const tRule* {
    return s.kinds[kind] >= 0 ? &s.special[static_cast<std::size_t>(s.kinds[kind])] : nullptr;
  };
  if (number.negative && special(kNegative) != nullptr) {
    return ApplyDecimal(call, set, *special(kNegative), number, depth + 1);
  }
  const tRule* rule = nullptr;
  if (number.whole == 0) rule = special(kProper);
  if (rule == nullptr) rule = special(kImproper);
  if (rule != nullptr) {
    // Without a negative rule the fraction rule says the number without
    // its sign (ICU: its floor, -3.25 as "minus four point two five").
    if (number.negative && call.exact) return false;
    return ApplyDecimal(call, set, *rule, number, depth + 1);
  }
  // No fraction rules: the rule of the number rounded, as ICU chooses. One
  // that only hands the number on (=%set=) hands on its fraction too, as
  // ICU does; any other says the number rounded.
  std::int64_t rounded = number.whole + (number.fraction[0] >= '5' ? 1 : 0);
  rule = NormalRule(s, rounded);
  if (rule == nullptr) return false;
  bool handsOn = !rule->subs.empty();
  for (const tSub& sub : rule->subs) handsOn = handsOn && sub.kind == tSubKind::kSame;
  if (handsOn) return ApplyDecimal(call, set, *rule, number, depth + 1);
  if (call.exact) return false;
  return ApplyInteger(call, set, *rule, rounded, depth + 1);
}

bool tNumberRules::tImpl::ApplyDecimal(tCall& call, std::size_t set, const tRule& rule, const tRuleNumber& number,
                                       int depth) const {
  if (++call.steps > kMaxRuleSteps || depth >= kMaxRuleDepth) return false;
  for (const tPiece& piece : rule.pieces) {
    if (piece.kind == tPiece::kText) {
      if (!Say(call, set, rule, piece.text)) return false;
      continue;
    }
    if (piece.kind == tPiece::kPlural) {
      if (!SpeakPlural(call, set, rule, piece, number.whole / rule.divisor)) return false;
      continue;
    }
    const tSub& sub = rule.subs[piece.index];
    if (sub.digits || sub.set == -3) return false;
    const std::size_t target = sub.set >= 0 ? static_cast<std::size_t>(sub.set) : set;
    bool spoken = false;
    switch (sub.kind) {
      case tSubKind::kAbsolute: {
        tRuleNumber positive = number;
        positive.negative = false;
        spoken = SpeakDecimal(call, target, positive, depth);
        break;
      }
      case tSubKind::kIntegral:
        spoken = SpeakInteger(call, target, number.whole, depth);
        break;
      case tSubKind::kFractional: {
        if (sub.byDenominator) {
          spoken = SpeakFraction(call, target, FractionValue(number.fraction), depth);
          break;
        }
        // Digit by digit, each said by the set.
        spoken = true;
        bool first = true;
        for (const char digit : number.fraction) {
          if (!first && !sub.triple && literal == tRuleLiteral::kPlain && !Append(call, " ")) return false;
          first = false;
          if (!SpeakInteger(call, target, digit - '0', depth)) return false;
        }
        if (first) spoken = SpeakInteger(call, target, 0, depth);
        break;
      }
      case tSubKind::kSame:
        spoken = SpeakDecimal(call, target, number, depth);
        break;
      case tSubKind::kMultiplier:
        spoken = SpeakInteger(call, target, number.whole / rule.divisor, depth);
        break;
      case tSubKind::kModulus:
        spoken = SpeakInteger(call, target, number.whole % rule.divisor, depth);
        break;
      case tSubKind::kNumerator:
        return false;
    }
    if (!spoken) return false;
  }
  return true;
}

// A fraction by a set of denominators, as ICU chooses: the rule whose base,
// as the denominator, gives the numerator nearest a whole number (through
// the least common multiple of the bases); of two rules with that base the
// first for a numerator of one, the second otherwise.
bool tNumberRules::tImpl::SpeakFraction(tCall& call, std::size_t set, double fraction, int depth) const {
  if (depth >= kMaxRuleDepth || set >= sets.size() || ++call.steps > kMaxRuleSteps) return false;
  call.deepest = std::max(call.deepest, depth + 1);
  const tRuleSet& s = sets[set];
  if (!s.fractionSet || s.rules.empty()) return false;
  std::int64_t lcm = s.rules[0].base;
  for (const tRule& rule : s.rules) {
    const std::int64_t b = rule.base;
    if (b <= 0 || lcm <= 0) return false;
    std::int64_t x = lcm;
    std::int64_t y = b;
    while (y != 0) {
      const std::int64_t t = x % y;
      x = y;
      y = t;
    }
    if (lcm / x > std::numeric_limits<std::int64_t>::max() / b) return false;
    lcm = lcm / x * b;
  }
  if (static_cast<double>(lcm) > 1e15) return false;
  const auto numerator = static_cast<std::int64_t>(fraction * static_cast<double>(lcm) + 0.5);
  std::size_t winner = 0;
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < s.rules.size(); ++i) {
    const std::int64_t b = s.rules[i].base;
    if (numerator != 0 && b > std::numeric_limits<std::int64_t>::max() / numerator) return false;
    std::int64_t difference = numerator * b % lcm;
    if (lcm - difference < difference) difference = lcm - difference;
    if (difference < best) {
      best = difference;
      winner = i;
      if (difference == 0) break;
    }
  }
  if (winner + 1 < s.rules.size() && s.rules[winner + 1].base == s.rules[winner].base) {
    const double n = static_cast<double>(s.rules[winner].base) * fraction;
    if (n < 0.5 || n >= 2) ++winner;
  }
  const tRule& rule = s.rules[winner];
  for (const tPiece& piece : rule.pieces) {
    if (piece.kind == tPiece::kText) {
      if (!Say(call, set, rule, piece.text)) return false;
      continue;
    }
    if (piece.kind == tPiece::kPlural) {
      const double count = fraction * static_cast<double>(Power(rule.radix, rule.exponent)) + 0.5;
      if (!SpeakPlural(call, set, rule, piece, static_cast<std::int64_t>(count))) return false;
      continue;
    }
    const tSub& sub = rule.subs[piece.index];
    if (sub.digits || sub.set == -3 || sub.kind != tSubKind::kNumerator) return false;
    const std::size_t target = sub.set >= 0 ? static_cast<std::size_t>(sub.set) : set;
    const double value = fraction * static_cast<double>(rule.base);
    const auto whole = static_cast<std::int64_t>(value + 0.5);
    if (sub.withZeros) {
      for (std::int64_t shifted = whole * 10; shifted > 0 && shifted < rule.base; shifted *= 10) {
        if (!SpeakInteger(call, target, 0, depth + 1)) return false;
        if (literal == tRuleLiteral::kPlain && !Append(call, " ")) return false;
      }
    }
    if (!SpeakInteger(call, target, whole, depth + 1)) return false;
  }
  return true;
}

tRuleMemo::tRuleMemo() = default;
tRuleMemo::~tRuleMemo() = default;

void tRuleMemo::Prepare(std::size_t sets, std::size_t rules) {
  if (sets == sets_ && rules == rules_ && !blockOf_.empty()) return;
  // Other rules than the memo knew (a caller's mistake): start afresh
  // rather than say their words.
  sets_ = sets;
  rules_ = rules;
  blockOf_.assign(sets + rules * 2, nullptr);
  blocks_.clear();
  blocks_.reserve(kRuleMemoBlocks);
  text_.clear();
  kept_ = 0;
}

tRuleMemo::tEntry* tRuleMemo::NewBlock(std::size_t slot, std::int64_t n) {
  if (blocks_.size() >= kRuleMemoBlocks) return nullptr;
  blocks_.push_back(std::make_unique<tEntry[]>(static_cast<std::size_t>(kRuleMemoNumbers)));
  blockOf_[slot] = blocks_.back().get();
  return blockOf_[slot] + n;
}

void tRuleMemo::Keep(tEntry& entry, std::string_view words, const tEntry& cost) {
  if (text_.size() + 1 + words.size() > kRuleMemoBytes) return;
  // One buffer for all texts, never grown past it.
  if (text_.capacity() < kRuleMemoBytes) text_.reserve(kRuleMemoBytes);
  entry.charge = cost.charge;
  entry.steps = cost.steps;
  entry.depth = cost.depth;
  entry.size = static_cast<std::uint32_t>(words.size());
  text_ += ',';
  entry.at = static_cast<std::uint32_t>(text_.size());
  text_.append(words);
  ++kept_;
}

bool tRuleMemo::Find(std::size_t set, std::int64_t n, std::string_view& words) const {
  if (set >= sets_ || n < 0 || n >= kRuleMemoNumbers || blockOf_[set] == nullptr) return false;
  const tEntry& entry = blockOf_[set][n];
  if (entry.at == kUnknown) return false;
  words = Text(entry, false);
  return true;
}

bool tNumberRules::Format(std::size_t set, const tRuleNumber& number, const tRulePlurals& plurals, std::string& out,
                          tExpansionBounds* bounds, tRuleMemo* memo, tRuleWitness* witness,
                          tFractions fractions) const {
  if (set >= impl_->sets.size()) return false;
  const std::size_t before = out.size();
  // Kept words would hide the rules that speak them from a witness.
  tImpl::tCall call{&plurals, bounds, &out, witness != nullptr ? nullptr : memo, witness};
  if (call.memo != nullptr && !call.memo->PreparedFor(impl_->sets.size(), impl_->keptRules)) {
    call.memo->Prepare(impl_->sets.size(), impl_->keptRules);
  }
  call.exact = fractions == tFractions::kExact;
  if (impl_->SpeakDecimal(call, set, number, 0)) return true;
  out.resize(before);
  return false;
}

bool tNumberRules::Format(std::size_t set, std::int64_t number, const tRulePlurals& plurals, std::string& out,
                          tExpansionBounds* bounds, tRuleMemo* memo, tRuleWitness* witness) const {
  if (set >= impl_->sets.size()) return false;
  const std::size_t before = out.size();
  tImpl::tCall call{&plurals, bounds, &out, witness != nullptr ? nullptr : memo, witness};
  if (call.memo != nullptr && !call.memo->PreparedFor(impl_->sets.size(), impl_->keptRules)) {
    call.memo->Prepare(impl_->sets.size(), impl_->keptRules);
  }
  if (impl_->SpeakInteger(call, set, number, 0)) return true;
  out.resize(before);
  return false;
}

}  // namespace kestrova
