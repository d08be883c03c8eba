// Reading and joining PCM WAV files.
#include "scnWav.h"

#include <fstream>
#include <sstream>

#include "scnAuthor.h"
#include "scnUtil.h"

namespace kestrova::author {

namespace {

std::uint32_t Le32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint16_t Le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

void Put32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void Put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kExtensible = 0xFFFE;

}  // namespace

std::uint16_t tWavFormat::BlockAlign() const {
  return static_cast<std::uint16_t>(channels * ((bitsPerSample + 7) / 8));
}

std::string tWavFormat::Describe() const {
  return std::to_string(sampleRate) + " Hz, " + std::to_string(channels) + (channels == 1 ? " channel, " : " channels, ") +
         std::to_string(bitsPerSample) + "-bit PCM";
}

bool ReadWav(const std::string& path, tWavSound& sound, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string bytes = buffer.str();
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    error = path + " is not a RIFF WAVE file";
    return false;
  }
  bool haveFormat = false;
  bool haveData = false;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    const std::size_t size = Le32(bytes, at + 4);
    const std::size_t body = at + 8;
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
      sound.format.channels = Le16(bytes, body + 2);
      sound.format.sampleRate = Le32(bytes, body + 4);
      sound.format.bitsPerSample = Le16(bytes, body + 14);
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
  if (sound.format.channels == 0 || sound.format.bitsPerSample == 0 ||
      sound.samples.size() % sound.format.BlockAlign() != 0) {
    error = path + " has a malformed PCM layout";
    return false;
  }
  return true;
}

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

bool JoinRecordings(const std::string& directory, const std::vector<std::string>& idents, const std::string& out,
                    std::string& error) {
  if (idents.empty()) {
    error = "no prompt identifiers to play";
    return false;
  }
  std::string separator;
  if (!directory.empty() && directory.back() != '/' && directory.back() != '\\') separator = "/";
  tWavFormat format;
  std::string first;
  std::string samples;
  for (const std::string& ident : idents) {
    const std::string path = directory + separator + ident + ".wav";
    tWavSound sound;
    if (!ReadWav(path, sound, error)) {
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
    if (samples.size() > 0xFFFFFFFFull - 36) {
      error = "the joined recording passes the 4 GiB limit of a WAV file";
      return false;
    }
  }
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  const std::string bytes = WavBytes(format, samples);
  if (!file || !file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    error = "cannot write " + out;
    return false;
  }
  return true;
}

}  // namespace kestrova::author
