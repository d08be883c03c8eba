// Reading and joining PCM WAV files.
#include "scnWav.h"

#include <fstream>

#include "os.h"
#include "scnAuthor.h"
#include "scnPhraseScanner.h"
#include "scnText.h"

namespace kestrova::author {

namespace {

// Little-endian, built from the highest byte down; bytes 10 00 00 00 give 16. The caller keeps at
// + 4 within the bytes.
std::uint32_t Le32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint16_t Le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Writes the lowest byte first, the inverse of Le32.
void Put32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void Put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

// The WAVE format tags for integer PCM and for the extensible header.
constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kExtensible = 0xFFFE;

}  // namespace

// Each sample is rounded up to whole bytes; 2 channels of 24 bits give 6, and 2 of 12 bits give 4.
// The product is cut to 16 bits.
std::uint16_t tWavFormat::BlockAlign() const {
  return static_cast<std::uint16_t>(channels * ((bitsPerSample + 7) / 8));
}

// For example "44100 Hz, 1 channel, 16-bit PCM".
std::string tWavFormat::Describe() const {
  return std::to_string(sampleRate) + " Hz, " + std::to_string(channels) +
         (channels == 1 ? " channel, " : " channels, ") + std::to_string(bitsPerSample) + "-bit PCM";
}

namespace {

// Reads the file as the plug-in reads its scenario: a regular file of a
// bounded size only. False with a message.
bool ReadRecording(const std::string& path, std::string& bytes, std::string& error) {
  os::ReadFailure failure = os::ReadFailure::kNone;
  std::string reason;
  if (os::ReadWholeFile(path, bytes, reason, kMaxRecordingBytes, &failure)) return true;
  // Windows refuses to open a directory for reading at all.
  if (failure == os::ReadFailure::kSystem && os::DirectoryExists(path)) failure = os::ReadFailure::kNotRegular;
  // Only the failure kind picks the message; a missing file gets the bare "cannot read" text.
  switch (failure) {
    case os::ReadFailure::kNotRegular:
      error = path + " is not a regular file (a pipe, a device or a directory): it is not read";
      break;
    case os::ReadFailure::kTooLarge:
      error = path + " is larger than " + std::to_string(kMaxRecordingBytes >> 20) +
              " MiB, the most a recording may be: it is not read";
      break;
    default:
      // A missing file is told by the caller, which knows what it is for.
      error = os::FileExists(path) ? "cannot read " + path + ": " + reason : "cannot read " + path;
      break;
  }
  return false;
}

// For example (1, "byte", "bytes") gives "1 byte", and 0 gives "0 bytes".
std::string Plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The format's fields checked before any of them is computed with: a block
// of 256 channels of 2048 bits would count as 0 bytes in 16 bits.
bool CheckFormat(const std::string& path, const tWavFormat& format, std::uint16_t blockAlign, std::string& error) {
  // Channels and bits are checked before BlockAlign is computed from them.
  if (format.channels == 0 || format.channels > kMaxWavChannels) {
    error = path + " declares " + Plural(format.channels, "channel", "channels") + "; a recording has 1 to " +
            std::to_string(kMaxWavChannels);
    return false;
  }
  const std::uint16_t bits = format.bitsPerSample;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    error = path + " declares " + std::to_string(bits) + "-bit samples; recordings of 8, 16, 24 or 32 bits are read";
    return false;
  }
  // The declared block size must match the computed one; 2 channels of 16 bits must declare 4.
  if (blockAlign != format.BlockAlign()) {
    error = path + " declares blocks of " + Plural(blockAlign, "byte", "bytes") + ", but a block of " +
            Plural(format.channels, "channel", "channels") + " of " + std::to_string(bits) + "-bit samples is " +
            std::to_string(format.BlockAlign());
    return false;
  }
  if (format.sampleRate == 0) {
    error = path + " declares a sample rate of 0 Hz";
    return false;
  }
  // The byte rate is computed in 64 bits, since the header field that WavBytes writes holds 32.
  if (std::uint64_t{format.sampleRate} * format.BlockAlign() > 0xFFFFFFFFu) {
    error = path + " declares " + std::to_string(format.sampleRate) + " Hz of " + std::to_string(format.BlockAlign()) +
            "-byte blocks: more bytes a second than a WAV header holds";
    return false;
  }
  return true;
}

}  // namespace

bool ReadWav(const std::string& path, tWavSound& sound, std::string& error) {
  std::string bytes;
  if (!ReadRecording(path, bytes, error)) return false;
  // A RIFF header is 12 bytes: "RIFF", a size that is not checked, and "WAVE".
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    error = path + " is not a RIFF WAVE file";
    return false;
  }
  bool haveFormat = false;
  bool haveData = false;
  std::uint16_t blockAlign = 0;
  std::size_t at = 12;
  // Trailing bytes too few for a chunk header are ignored. A later "fmt " or "data" chunk replaces
  // an earlier one.
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    const std::size_t size = Le32(bytes, at + 4);
    const std::size_t body = at + 8;
    // Compared with the bytes left after the header, which cannot underflow since at + 8 fits,
    // instead of adding size to body.
    if (size > bytes.size() - body) {
      error = path + " is cut short inside its \"" + id + "\" chunk";
      return false;
    }
    if (id == "fmt ") {
      if (size < 16) {
        error = path + " has a \"fmt \" chunk that is too short";
        return false;
      }
      std::uint16_t encoding = Le16(bytes, body);
      // An extensible header of integer PCM names PCM in its sub-format.
      if (encoding == kExtensible && size >= 26) encoding = Le16(bytes, body + 24);
      if (encoding != kPcm) {
        error = path + " is not integer PCM (format " + std::to_string(encoding) + ")";
        return false;
      }
      sound.format.encoding = kPcm;
      // Channels are at 2, the rate at 4, the block size at 12 and the bits at 14; the byte rate
      // at 8 is not read.
      sound.format.channels = Le16(bytes, body + 2);
      sound.format.sampleRate = Le32(bytes, body + 4);
      blockAlign = Le16(bytes, body + 12);
      sound.format.bitsPerSample = Le16(bytes, body + 14);
      if (!CheckFormat(path, sound.format, blockAlign, error)) return false;
      haveFormat = true;
    } else if (id == "data") {
      sound.samples = bytes.substr(body, size);
      haveData = true;
    }
    at = body + size + (size % 2);  // chunks are padded to even sizes
  }
  if (!haveFormat || !haveData) {
    error = path + (haveFormat ? " has no \"data\" chunk" : " has no \"fmt \" chunk");
    return false;
  }
  // blockAlign is not zero here, because the format passed CheckFormat.
  if (sound.samples.size() % blockAlign != 0) {
    error = path + " has a \"data\" chunk of " + Plural(sound.samples.size(), "byte", "bytes") +
            ", not a whole number of " + std::to_string(blockAlign) + "-byte blocks";
    return false;
  }
  return true;
}

// A 44-byte header with a 16-byte "fmt " chunk. The RIFF size of 36 + samples counts "WAVE", the
// fmt chunk with its header (24) and the data header (8). An odd sample count gets a pad byte.
std::string WavBytes(const tWavFormat& format, std::string_view samples) {
  std::string out = "RIFF";
  Put32(out, static_cast<std::uint32_t>(36 + samples.size()));
  out += "WAVEfmt ";
  Put32(out, 16);
  Put16(out, format.encoding);
  Put16(out, format.channels);
  Put32(out, format.sampleRate);
  Put32(out, format.sampleRate * format.BlockAlign());
  Put16(out, format.BlockAlign());
  Put16(out, format.bitsPerSample);
  out += "data";
  Put32(out, static_cast<std::uint32_t>(samples.size()));
  out.append(samples);
  if (samples.size() % 2 != 0) out += '\0';
  return out;
}

// Each argument may start with "VoiceResult=" and is split on commas; every item PromptNumberOf
// accepts is written back by PromptIdent. Because pos may reach the end, an empty argument or a
// trailing comma yields an empty item, which is rejected.
std::vector<std::string> PromptsToPlay(const std::vector<std::string>& args) {
  std::vector<std::string> idents;
  for (std::string_view arg : args) {
    constexpr std::string_view kResultKey = "VoiceResult=";
    if (arg.substr(0, kResultKey.size()) == kResultKey) arg.remove_prefix(kResultKey.size());
    std::size_t pos = 0;
    while (pos <= arg.size()) {
      std::size_t comma = arg.find(',', pos);
      if (comma == std::string_view::npos) comma = arg.size();
      const std::string item = Trim(arg.substr(pos, comma - pos));
      std::uint32_t number = 0;
      if (PromptNumberOf(item, number)) idents.push_back(PromptIdent(number));
      pos = comma + 1;
    }
  }
  return idents;
}

// Reads directory/ident.wav for each identifier in order, requires the first file's format
// throughout, and concatenates the samples.
bool JoinRecordings(const std::string& directory, const std::vector<std::string>& idents, const std::string& out,
                    std::string& error) {
  if (idents.empty()) {
    error = "no prompt identifiers to play";
    return false;
  }
  std::string separator;
  // A separator is added only when the directory does not already end in one, and never for an
  // empty directory.
  if (!directory.empty() && directory.back() != '/' && directory.back() != '\\') separator = "/";
  tWavFormat format;
  std::string first;
  std::string samples;
  for (const std::string& ident : idents) {
    const std::string path = directory + separator + ident + ".wav";
    tWavSound sound;
    if (!ReadWav(path, sound, error)) {
      // Only the bare message of a missing file is replaced, to name the prompt it was wanted for.
      if (error == "cannot read " + path) error = "no recording " + path + " for " + ident;
      return false;
    }
    if (first.empty()) {
      first = path;
      format = sound.format;
    } else if (!(sound.format == format)) {
      error = path + " is " + sound.format.Describe() + ", but " + first + " is " + format.Describe();
      return false;
    }
    samples += sound.samples;
    // The RIFF size field, 36 plus the samples, must fit in 32 bits.
    if (samples.size() > 0xFFFFFFFFull - 36) {
      error = "the joined recording passes the 4 GiB limit of a WAV file";
      return false;
    }
  }
  // The output is opened only after every recording has been read and checked, so a failed join
  // leaves out untouched.
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  const std::string bytes = WavBytes(format, samples);
  if (!file || !file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    error = "cannot write " + out;
    return false;
  }
  return true;
}

}  // namespace kestrova::author
