// A voice request, read one way for everybody: the plug-in reads every
// request the host sends with it, kestrova-host reads the requests it sent
// again with it to tell what an answer cannot, and kestrova-scn trace reads
// its options with it, so that the three agree on every input.
//
// It holds how a request's text is read (the keys, the section, the
// language, the identifier selection with its ranges and its bounds, the
// parameters), whether a selected language lets the request compose, and
// in which order its identifiers are composed and joined into the answer's
// result. Composing itself is the engine's; the caller passes it in.
//
// Threads: one tVoiceRequest is used by one thread at a time (the plug-in's
// worker keeps one for all its requests, so that its buffers are reused).
// RequestText may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scnTypes.h"
#include "uRequestConst.h"

namespace kestrova {

class tVoiceRequest {
 public:
  // Reads a request's text (a NUL byte ends it). True when the request can
  // be served. False with `error` set to the answer's error text when it
  // cannot: RequestID is then what was read (0 when nothing usable), and
  // the parameters hold the request's own lines (at most
  // kMaxRequestParams of them, and no more bytes than kMaxRequestWork).
  bool Read(std::string_view text, std::string& error);

  // Whether the request may compose after the engine's SelectLanguage gave
  // `selected` for its language: a language that is ready, or no language
  // at all for the default section only (the engine's language-free
  // tables).
  bool LanguageServes(std::int32_t selected) const {
    return selected == 0 || (Language_ == kRequestNoLanguage && Section_ == kDefaultSection);
  }

  // Composes the selected identifiers into `result` (appended), joined as
  // the answer joins them, until `cut()` says the request's composition is
  // over. `compose(ident, stop, out)` appends one identifier's message to
  // `out` and sets `stop` when the section has no line for it.
  //
  // List mode composes every listed identifier: an empty message before
  // the first non-empty one leaves no trace, a later one an empty item.
  // Range mode goes up from FirstIdent to LastIdent: an empty message
  // leaves nothing, and one without a line ends the range.
  template <typename Compose, typename Cut>
  void ComposeSelection(Compose&& compose, Cut&& cut, std::string& result) const;

  std::int32_t RequestID() const { return RequestID_; }
  const std::string& Section() const { return Section_; }
  std::int32_t Language() const { return Language_; }
  bool ListMode() const { return ListMode_; }
  std::int32_t FirstIdent() const { return FirstIdent_; }
  std::int32_t LastIdent() const { return LastIdent_; }
  const std::vector<std::int32_t>& IdentList() const { return IdentList_; }
  const tNameValueList& Params() const { return Params_; }
  // True when VoiceParams held more than kMaxRequestParams items: only the
  // first ones were kept.
  bool ParamsCut() const { return paramsCut_; }
  // Gives back the parameters' storage when it holds more than `keep`
  // bytes, so that one request of megabytes does not stay with the worker.
  void ReleaseLargeParams(std::size_t keep) {
    std::size_t kept = 0;
    for (const std::string& item : Params_.Items()) kept += item.capacity();
    if (kept > keep) Params_ = tNameValueList();
  }

 private:
  // The open range (also for an empty value), one identifier, or a list.
  bool ReadIdents(std::string_view idents, std::string& error);
  bool ReadIdentList(std::string_view value, std::string& error);
  // The usual list, decimal numbers between commas and nothing else, in
  // one pass; false (the list half read) for anything else, or a list too
  // long.
  bool ReadPlainIdentList(std::string_view value);
  bool AddIdent(std::int32_t ident, std::string& error);
  void ReadParams(std::string_view list);
  // Keeps the request's lines as its parameters; always false.
  bool Refuse(std::string_view request);

  std::int32_t RequestID_ = 0;
  std::string Section_;
  std::int32_t Language_ = kRequestNoLanguage;
  bool ListMode_ = false;
  std::int32_t FirstIdent_ = 0;
  std::int32_t LastIdent_ = 0;
  std::vector<std::int32_t> IdentList_;
  tNameValueList Params_;
  bool paramsCut_ = false;
};

// What a host program puts in a request; a value that is absent gives no
// line, and the request reads it as its default.
struct tRequestFields {
  std::string id = "1";
  std::optional<std::string> section;
  std::optional<std::string> language;
  std::optional<std::string> idents;
  tItems params;  // name=value, one parameter each
};

// The request's text, lines joined by CR LF; the parameters are joined so
// that each reads back as one item (quoted when it holds a blank, a comma
// or a quote).
std::string RequestText(const tRequestFields& fields);

template <typename Compose, typename Cut>
void tVoiceRequest::ComposeSelection(Compose&& compose, Cut&& cut, std::string& result) const {
  const std::size_t start = result.size();
  if (ListMode_) {
    for (const std::int32_t ident : IdentList_) {
      if (cut()) break;
      if (result.size() != start) result += ',';
      bool stop = false;
      compose(ident, stop, result);
    }
    return;
  }
  for (std::int64_t ident = FirstIdent_; ident <= LastIdent_ && !cut(); ++ident) {
    const std::size_t mark = result.size();
    const bool joined = mark != start;
    if (joined) result += ',';
    bool stop = false;
    compose(static_cast<std::int32_t>(ident), stop, result);
    if (result.size() == mark + (joined ? 1 : 0)) {
      result.resize(mark);
      if (stop) break;
    }
  }
}

}  // namespace kestrova
