// The words and bounds of a voice request: its keys, the error texts that
// refuse it (part of the host contract, used byte for byte, "requiered"
// included), the defaults of its values and the bounds of one request.
// Constants only: any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova {

// Keys of a request.
inline constexpr char kKeyRequestId[] = "ScnRequestID";
inline constexpr char kKeySection[] = "VoiceSection";
inline constexpr char kKeyLanguage[] = "VoiceLanguage";
inline constexpr char kKeyIdents[] = "VoiceIdents";
inline constexpr char kKeyParams[] = "VoiceParams";

// The texts of a request that cannot be served.
inline constexpr char kErrNoParameters[] = "There are not requiered parameters!";
inline constexpr char kErrBadIdentList[] = "Bad Ident list!";
inline constexpr char kErrTooBigIdentList[] = "Too big Ident list!";
// A request whose language the scenario cannot compose in.
inline constexpr char kErrSetLanguage[] = "Error set language!";

// The section composed when a request names none.
inline constexpr char kDefaultSection[] = "Events";
// The language number of a request that names none (or none readable).
inline constexpr std::int32_t kRequestNoLanguage = -1;
// The exact text that selects the open range 0 to kOpenRangeLast.
inline constexpr char kOpenRange[] = "0-";
inline constexpr std::int32_t kOpenRangeLast = 4999;
// A list-mode request may select at most 4999 identifiers: the addition
// that brings the list to this count fails.
inline constexpr std::size_t kIdentListLimit = 5000;

// One request's budget: what it composes and the work of composing it
// (bytes read and written) together stay within this; the rest of its
// answer is then empty, and the log says so.
inline constexpr std::size_t kMaxRequestWork = std::size_t{4} << 20;
// A request keeps at most this many parameters (or, when refused, lines);
// the rest are dropped and the log says so.
inline constexpr std::size_t kMaxRequestParams = 65536;

}  // namespace kestrova
