// What the fuzzers run their inputs against and how they read them: the
// fixed pathological scenarios, the offsets and sample parameters, the
// table of macro handlers, and the reader that takes an input apart. The
// differential check's transcript program replays the corpora with these
// same definitions, also when it is built against an older commit's engine,
// so this header uses nothing of the engine but its public contract. One
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "scnEngineTesting.h"
#include "scnVoices.h"

namespace kestrova::fuzz {

// Reads the fuzz input front to back; past the end every read gives zero
// or empty, so any input is a valid one.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : text_(reinterpret_cast<const char*>(data), size) {}
  explicit Reader(std::string_view text) : text_(text) {}

  std::uint8_t Byte() {
    if (pos_ >= text_.size()) return 0;
    return static_cast<std::uint8_t>(text_[pos_++]);
  }
  // Up to `count` bytes.
  std::string_view Take(std::size_t count) {
    const std::string_view piece = text_.substr(pos_, count);
    pos_ += piece.size();
    return piece;
  }
  // The bytes up to the next `delimiter` (which is consumed), or the rest.
  std::string_view Until(char delimiter) {
    const std::size_t at = text_.find(delimiter, pos_);
    const std::size_t end = at == std::string_view::npos ? text_.size() : at;
    const std::string_view piece = text_.substr(pos_, end - pos_);
    pos_ = at == std::string_view::npos ? text_.size() : at + 1;
    return piece;
  }
  std::string_view Rest() {
    const std::string_view piece = text_.substr(pos_);
    pos_ = text_.size();
    return piece;
  }
  bool AtEnd() const { return pos_ >= text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Every line is something the engine must survive without help; the
// corpus inputs named pathological-* are made for it.
inline constexpr std::string_view kExpandPathological =
    "[Languages]\n"
    "1=One\n"
    "2=Two\n"
    "-1=Minus\n"
    "[Macro]\n"
    "Self=@Self\n"
    "PingA=1,@PingB\n"
    "PingB=2,@PingA\n"
    "Deep=IF(T,IF(T,IF(T,IF(T,@Deep))))\n"
    "Fan=@F1,@F1,@F1,@F1,@F1,@F1,@F1,@F1\n"
    "F1=@F2,@F2,@F2,@F2,@F2,@F2,@F2,@F2\n"
    "F2=@F3,@F3,@F3,@F3,@F3,@F3,@F3,@F3\n"
    "F3=ASIS(%Long),ASIS(%Long),ASIS(%Long),ASIS(%Long)\n"
    "Calls=NUMBER(@Calls)\n"
    "Values=CURRENCY(@Calls),DATE(@Calls),DURATION(@Calls),PHONE(@Calls)\n"
    "Unclosed=IF(T,(((((\n"
    "Param=%Param,%Amount,%\n"
    "[Events]\n"
    "Base=$FFFFFFFF\n"
    "Key=%Empty,,%Missing,Fixed\n"
    "Fixed.0=@Self\n"
    "Fixed.1=@PingA\n"
    "Fixed.2=@Fan\n"
    "Fixed.3=@Deep,@Values\n"
    "Fixed.4=2147483647,$7FFFFFFF,$FFFFFFFF,4294967295,$,1.,@Unclosed\n"
    "Fixed.5=IFELSE(%Flag,@Param,ELSE,@Fan)\n"
    "Fixed.4294967291=NUMBER(%Amount)\n"
    "[Events.1]\n"
    "Base=x7FFFFFFF\n"
    "0=1,2,3,NUMBER(%Amount),@Fan\n"
    "1=@PingB\n"
    "[Events.Two]\n"
    "Key=%Lang\n"
    "RU.0=@Self\n"
    "[Numbers(Amount)]\n"
    "m.s=@Self\n"
    "t.s=NUMBER(1)\n"
    "1=@Fan\n"
    "h.s=\n"
    "d.s=1,2\n"
    "[Currency]\n"
    "Base=-1\n"
    "1=NUMBER(1)\n"
    "[TimeUnits]\n"
    "Hour.1=$FFFFFFFF\n"
    "[.1]\n"
    "0=1\n";

// Pathological, yet every identifier composes in a small bounded time: a
// request may select up to 4999 identifiers, so no line here fans out.
inline constexpr std::string_view kRequestPathological =
    "[Languages]\n"
    "1=One\n"
    "2=Two\n"
    "-1=Minus\n"
    "0=Zero\n"
    "[Macro]\n"
    "Self=@Self\n"
    "PingA=1,@PingB\n"
    "PingB=2,@PingA\n"
    "Deep=IF(T,IF(T,IF(T,IF(T,@Deep))))\n"
    "Calls=NUMBER(@Calls)\n"
    "Unclosed=IF(T,(((((\n"
    "Param=%Param,%Amount,%\n"
    "[Events]\n"
    "Base=$FFFFFFFF\n"
    "0=1,2,3\n"
    "1=@Self\n"
    "2=@PingA,@Deep\n"
    "3=2147483647,$7FFFFFFF,$FFFFFFFF,4294967295,$,1.,@Unclosed\n"
    "4=IFELSE(%Flag,@Param,ELSE,NUMBER(AMOUNT,%Amount))\n"
    "5=CURRENCY(%Sum),DATE(%Date),DURATION(%Seconds),PHONE(%Phone)\n"
    "6=INRANGE(%Amount,0.0,5000.0),NEGATIVE(%Neg),AND(%A,%B),OR(%A),NOT(%A),EMPTY(%X)\n"
    "7=\n"
    "8=%Missing\n"
    "10=after a gap\n"
    "-5=minus five\n"
    "[Events.1]\n"
    "Base=x7FFFFFFF\n"
    "0=1,2,3,NUMBER(AMOUNT,%Amount)\n"
    "1=@PingB\n"
    "2=@Calls\n"
    "[Events.Two]\n"
    "Key=%Lang,%Empty\n"
    "RU.0=@Self\n"
    "RU.1=%Lang\n"
    "[Other.1]\n"
    "Key=Fixed\n"
    "Fixed.0=ASIS(%Name)\n"
    "[Numbers(Amount).1]\n"
    "m.s=@Self\n"
    "t.s=NUMBER(1)\n"
    "h.s=\n"
    "d.s=1,2\n"
    "1=1\n"
    "[Currency.1]\n"
    "Base=-1\n"
    "1=NUMBER(1)\n"
    "[TimeUnits.1]\n"
    "Hour.1=$FFFFFFFF\n"
    "[.1]\n"
    "0=1\n";

// The offsets an expansion is tried with: the extremes and both signs.
inline constexpr std::int32_t kOffsets[8] = {
    0, 256, -1, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(), 0x7FFF, 16, -256};

// Parameters with the shapes that requests carry: numbers, decimals, names
// with blanks, truth values, dates, an empty and a comma-holding value.
inline tNameValueList SampleParameters() {
  return tNameValueList(tItems{"Amount=1234", "Sum=12.50", "Name=J Smith", "Lang=RU", "Flag=T",
                               "Date=01.02.2024 10:20:30", "Seconds=3725", "Phone=+7 495 123-45-67",
                               "Empty=", "List=1,2,3", "Neg=-5"});
}

// The macro handlers by name, as a fuzz input picks one.
using tHandler = std::string (tTestVoiceHolder::*)(std::string_view);
struct tHandlerEntry {
  const char* name;
  tHandler handler;
};
inline constexpr tHandlerEntry kHandlers[] = {
    {"CURRENCY", &tTestVoiceHolder::MacroCurrency},
    {"DATE", &tTestVoiceHolder::MacroDate},
    {"DURATION", &tTestVoiceHolder::MacroDuration},
    {"NUMBER", &tTestVoiceHolder::MacroNumber},
    {"PHONE", &tTestVoiceHolder::MacroPhone},
    {"ASIS", &tTestVoiceHolder::MacroAsIs},
    {"IF", &tTestVoiceHolder::MacroIf},
    {"EMPTY", &tTestVoiceHolder::MacroEmpty},
    {"NOT", &tTestVoiceHolder::MacroNot},
    {"OR", &tTestVoiceHolder::MacroOr},
    {"AND", &tTestVoiceHolder::MacroAnd},
    {"INRANGE", &tTestVoiceHolder::MacroInRange},
    {"NEGATIVE", &tTestVoiceHolder::MacroNegative},
    {"IFELSE", &tTestVoiceHolder::MacroIfElse},
};

}  // namespace kestrova::fuzz
