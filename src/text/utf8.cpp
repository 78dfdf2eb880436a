#include "text/utf8.h"

#include <bit>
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

// Index, within a word, of the first byte whose high bit is set (one is).
std::size_t firstHighByte(std::uint64_t highBitsOfWord) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(highBitsOfWord)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(highBitsOfWord)) / 8;
  }
}

// Steps over bytes below 0x80 a word at a time; returns the position of the next other byte
// or the end.
std::size_t skipAscii(const unsigned char* p, std::size_t i, std::size_t size) {
  while (i + 8 <= size) {
    const std::uint64_t high = loadWord(p + i) & highBits;
    if (high != 0) return i + firstHighByte(high);
    i += 8;
    // A long run: four words per step until one of them holds another byte.
    while (i + 32 <= size &&
           ((loadWord(p + i) | loadWord(p + i + 8) | loadWord(p + i + 16) | loadWord(p + i + 24)) &
            highBits) == 0) {
      i += 32;
    }
  }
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

// Length of the well-formed beginning of the bytes.
std::size_t wellFormedPrefix(const unsigned char* p, std::size_t size) {
  std::size_t i = 0;
  while (true) {
    i = skipAscii(p, i, size);
    if (i == size) return i;
    const Sequence sequence = classify(p + i, size - i);
    if (!sequence.wellFormed) return i;
    i += sequence.length;
  }
}

// Hands `piece` the text from `from` on (everything before it is well-formed and told by the
// caller): well-formed runs whole, each ill-formed subpart as one U+FFFD.
template <class Piece>
void decodeFrom(std::string_view bytes, std::size_t from, Piece&& piece) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t runStart = from;
  std::size_t i = skipAscii(p, from, size);
  while (i < size) {
    const Sequence sequence = classify(p + i, size - i);
    if (!sequence.wellFormed) {
      if (i > runStart) piece(bytes.substr(runStart, i - runStart));
      piece(replacementCharacter);
      runStart = i + sequence.length;
    }
    i = skipAscii(p, i + sequence.length, size);
  }
  if (size > runStart) piece(bytes.substr(runStart));
}

}  // namespace

std::string lenientDecodeUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t i = wellFormedPrefix(p, bytes.size());
  if (i == bytes.size()) return std::string(bytes);  // the usual case: one scan and one copy

  // Room for the worst case, every remaining byte replaced by three; cut to size at the end.
  std::string decoded(i + replacementCharacter.size() * (bytes.size() - i), '\0');
  char* out = decoded.data();
  std::memcpy(out, p, i);
  out += i;
  decodeFrom(bytes, i, [&out](std::string_view piece) {
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  });
  decoded.resize(static_cast<std::size_t>(out - decoded.data()));
  return decoded;
}

void lenientDecodeUtf8(std::string_view bytes, const std::function<void(std::string_view)>& piece) {
  decodeFrom(bytes, 0, piece);
}

}  // namespace vessaro::text
