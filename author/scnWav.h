// kestrova-scn wav: joins the recordings of a composed answer into one WAV
// file so that an author can hear the message. Every prompt identifier has
// a PCM WAV file named after it ($1001.wav); all must share one format.
// Plain functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::author {

struct tWavFormat {
  std::uint16_t encoding = 1;  // 1: integer PCM
  std::uint16_t channels = 1;
  std::uint32_t sampleRate = 8000;
  std::uint16_t bitsPerSample = 16;

  std::uint16_t BlockAlign() const;
  // "8000 Hz, 1 channel, 16-bit PCM".
  std::string Describe() const;
  bool operator==(const tWavFormat& other) const = default;
};

struct tWavSound {
  tWavFormat format;
  std::string samples;  // the bytes of the "data" chunk
};

// The largest recording read, in bytes: a prompt lasts seconds, and a file
// of this size holds minutes even of stereo at 48 kHz.
inline constexpr std::uint64_t kMaxRecordingBytes = std::uint64_t{64} << 20;
// The most channels a recording may have.
inline constexpr std::uint16_t kMaxWavChannels = 64;

// Reads a RIFF WAVE file with a "fmt " chunk of integer PCM and a "data"
// chunk (other chunks are skipped). Only a regular file of at most
// kMaxRecordingBytes is read (a pipe or a device is neither waited on nor
// read); its format must be 1 to kMaxWavChannels channels of 8, 16, 24 or
// 32-bit samples in blocks of the size they take, at a sample rate whose
// bytes a second a WAV header can hold, and its "data" chunk whole blocks.
// False with a message otherwise.
bool ReadWav(const std::string& path, tWavSound& sound, std::string& error);
// The bytes of a canonical 44-byte-header WAV file.
std::string WavBytes(const tWavFormat& format, std::string_view samples);

// The prompt identifiers named by the arguments: identifiers, comma lists
// of them, or a VoiceResult= line of an answer. Items that are no prompt
// identifier (T, F, words, empty items) are left out.
std::vector<std::string> PromptsToPlay(const std::vector<std::string>& args);

// Writes `out` as the recordings <directory>/<identifier>.wav one after the
// other. False with a message naming the file that is missing, unreadable
// or in a different format from the first.
bool JoinRecordings(const std::string& directory, const std::vector<std::string>& idents, const std::string& out,
                    std::string& error);

}  // namespace kestrova::author
