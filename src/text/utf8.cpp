#include "text/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vessaro::text {
namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::uint64_t highBits = 0x8080808080808080ULL;

std::uint64_t loadWord(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Steps over bytes below 0x80, eight at a time while whole words are ASCII.
std::size_t skipAscii(const unsigned char* p, std::size_t i, std::size_t size) {
  if (i < size && p[i] >= 0x80) return i;  // text like CJK: no word loads per character
  while (i + 32 <= size) {
    std::uint64_t any =
        loadWord(p + i) | loadWord(p + i + 8) | loadWord(p + i + 16) | loadWord(p + i + 24);
    if (any & highBits) break;
    i += 32;
  }
  while (i + 8 <= size && (loadWord(p + i) & highBits) == 0) i += 8;
  while (i < size && p[i] < 0x80) ++i;
  return i;
}

struct Sequence {
  std::size_t length;  // bytes used: the whole character, or the ill-formed subpart
  bool wellFormed;
};

// Classifies the sequence that starts at a byte of 0x80 or above. The second byte's range
// depends on the lead (it excludes overlongs, surrogates and code points above U+10FFFF);
// every later byte is 80..BF. The subpart ends before the first byte outside its range.
Sequence classify(const unsigned char* p, std::size_t available) {
  const unsigned char lead = p[0];
  std::size_t continuations;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};  // a continuation byte, C0, C1 or F5..FF: never starts a character
  }
  for (std::size_t k = 1; k <= continuations; ++k) {
    if (k >= available || p[k] < low || p[k] > high) return {k, false};
    low = 0x80;
    high = 0xBF;
  }
  return {continuations + 1, true};
}

}  // namespace

std::string lenientDecodeUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::string decoded;
  decoded.reserve(size);
  // Well-formed runs are copied whole; only ill-formed subparts break them.
  std::size_t runStart = 0;
  std::size_t i = 0;
  while (true) {
    i = skipAscii(p, i, size);
    if (i == size) break;
    const Sequence sequence = classify(p + i, size - i);
    if (!sequence.wellFormed) {
      decoded.append(bytes.data() + runStart, i - runStart);
      decoded.append(replacementCharacter);
      runStart = i + sequence.length;
    }
    i += sequence.length;
  }
  decoded.append(bytes.data() + runStart, size - runStart);
  return decoded;
}

}  // namespace vessaro::text
