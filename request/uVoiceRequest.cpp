// Reading a voice request.
#include "uVoiceRequest.h"

#include <limits>
#include <utility>

#include "scnCommaList.h"
#include "scnNameIndex.h"
#include "scnNumberText.h"
#include "scnText.h"

namespace kestrova {

namespace {

// The lines of a request that are read, in the order of kRequestKeys.
enum tRequestKey : std::size_t { kRequestIdLine, kSectionLine, kLanguageLine, kIdentsLine, kParamsLine };
constexpr const char* kRequestKeys[] = {kKeyRequestId, kKeySection, kKeyLanguage, kKeyIdents, kKeyParams};
constexpr std::size_t kRequestKeyCount = sizeof kRequestKeys / sizeof kRequestKeys[0];

// The values of those lines, empty for a line that is not there.
struct tRequestValues {
  std::string_view value[kRequestKeyCount];
  std::string_view operator[](tRequestKey key) const { return value[key]; }
};

// The lines are read in place (SplitLines would stop at the first NUL as
// well, which hides everything behind it); the first line of a name wins.
tRequestValues ReadRequestValues(std::string_view text) {
  tRequestValues values;
  bool found[kRequestKeyCount] = {};
  ForEachLineView(text, [&](std::string_view line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view name = line.substr(0, eq);
    for (std::size_t k = 0; k < kRequestKeyCount; ++k) {
      if (!found[k] && SameName(name, kRequestKeys[k])) {
        found[k] = true;
        values.value[k] = line.substr(eq + 1);
        break;
      }
    }
  });
  return values;
}

}  // namespace

bool tVoiceRequest::Read(std::string_view text, std::string& error) {
  RequestID_ = 0;
  paramsCut_ = false;
  if (text.empty()) {
    error = kErrNoParameters;
    return false;
  }
  const tRequestValues values = ReadRequestValues(text);

  RequestID_ = IntegerOf(values[kRequestIdLine], 0);
  if (RequestID_ == 0) {
    error = kErrNoParameters;
    return Refuse(text);
  }
  Section_.assign(values[kSectionLine]);
  if (Section_.empty()) Section_ = kDefaultSection;
  Language_ = IntegerOf(values[kLanguageLine], kRequestNoLanguage);
  if (!ReadIdents(values[kIdentsLine], error)) return Refuse(text);
  ReadParams(values[kParamsLine]);
  return true;
}

bool tVoiceRequest::Refuse(std::string_view request) {
  tItems lines;
  std::size_t bytes = 0;
  ForEachLineView(request, [&](std::string_view line) {
    if (lines.size() == kMaxRequestParams || line.size() > kMaxRequestWork - bytes) {
      bytes = kMaxRequestWork;
      return;
    }
    bytes += line.size();
    lines.emplace_back(line);
  });
  Params_.Assign(std::move(lines));
  return false;
}

bool tVoiceRequest::ReadIdents(std::string_view idents, std::string& error) {
  if (idents.empty()) idents = kOpenRange;
  ListMode_ = false;
  if (idents == kOpenRange) {
    FirstIdent_ = 0;
    LastIdent_ = kOpenRangeLast;
  } else if (const std::int32_t single = IntegerOf(idents, -1); single != -1) {
    FirstIdent_ = single;
    LastIdent_ = single;
  } else {
    ListMode_ = true;
    return ReadIdentList(idents, error);
  }
  return true;
}

void tVoiceRequest::ReadParams(std::string_view list) {
  // A few quote-free parameters (the usual case) are cut in place into the
  // list's own strings, which keep their storage from one request to the
  // next. The list is read only as far as that needs.
  constexpr std::size_t kPlainParams = 32;
  std::string_view plain[kPlainParams];
  std::size_t count = 0;
  bool inPlace = true;
  ForEachCommaListItem(list, [&](std::string_view item) {
    // A quoted item is not a view into the list: it goes the general way.
    const bool inList = item.empty() || (item.data() >= list.data() && item.data() < list.data() + list.size());
    if (count == kPlainParams || !inList) {
      inPlace = false;
      return false;
    }
    plain[count++] = item;
    return true;
  });
  if (inPlace) {
    Params_.AssignViews(plain, count);
    return;
  }
  // Items are taken one by one, and no more than a request may have: a
  // list of millions of commas costs no more than its first items.
  tItems items;
  const bool all = ForEachCommaListItem(list, [&items](std::string_view item) {
    if (items.size() == kMaxRequestParams) return false;
    items.emplace_back(item);
    return true;
  });
  Params_.Assign(std::move(items));
  paramsCut_ = !all;
}

bool tVoiceRequest::ReadPlainIdentList(std::string_view value) {
  constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
  std::int64_t ident = 0;
  bool digits = false;
  for (const char c : value) {
    if (c >= '0' && c <= '9') {
      ident = ident * 10 + (c - '0');
      if (ident > kLargest) return false;
      digits = true;
    } else if (c == ',' && digits) {
      IdentList_.push_back(static_cast<std::int32_t>(ident));
      // Too many: the general way finds where the limit is reached.
      if (IdentList_.size() >= kIdentListLimit) return false;
      ident = 0;
      digits = false;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  IdentList_.push_back(static_cast<std::int32_t>(ident));
  return IdentList_.size() < kIdentListLimit;
}

bool tVoiceRequest::AddIdent(std::int32_t ident, std::string& error) {
  IdentList_.push_back(ident);
  if (IdentList_.size() >= kIdentListLimit) {
    IdentList_.clear();
    error = kErrTooBigIdentList;
    return false;
  }
  return true;
}

bool tVoiceRequest::ReadIdentList(std::string_view value, std::string& error) {
  IdentList_.clear();
  if (ReadPlainIdentList(value)) return true;
  IdentList_.clear();
  const auto take = [&](std::string_view raw) {
    const std::string_view item = TrimView(raw);
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) {
      // -1 is the "unreadable" mark of IntegerOf, so it cannot be listed.
      const std::int32_t ident = IntegerOf(item, -1);
      if (ident == -1) {
        error = kErrBadIdentList;
        return false;
      }
      return AddIdent(ident, error);
    }
    // A leading "-" is a range dash, so negative identifiers cannot be
    // listed; both sides are needed, so "3-" is no open range.
    const std::int32_t first = IntegerOf(item.substr(0, dash), -1);
    const std::int32_t last = IntegerOf(item.substr(dash + 1), -1);
    if (first == -1 || last == -1) {
      error = kErrBadIdentList;
      return false;
    }
    // Counted in 64 bits: a range may end at the largest identifier.
    for (std::int64_t ident = first; ident <= last; ++ident) {
      if (!AddIdent(static_cast<std::int32_t>(ident), error)) return false;
    }
    return true;
  };
  // Items are read one at a time and the first bad one ends the list: a
  // malformed list is refused without its items ever being kept.
  return ForEachCommaListItem(value, take);
}

std::string RequestText(const tRequestFields& fields) {
  std::string request = std::string(kKeyRequestId) + "=" + fields.id;
  const auto line = [&request](const char* key, const std::string& value) {
    request.append("\r\n").append(key).append("=").append(value);
  };
  if (fields.section) line(kKeySection, *fields.section);
  if (fields.language) line(kKeyLanguage, *fields.language);
  if (fields.idents) line(kKeyIdents, *fields.idents);
  if (!fields.params.empty()) line(kKeyParams, JoinCommaList(fields.params));
  return request;
}

}  // namespace kestrova
