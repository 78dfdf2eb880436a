/*
 * Checks the lenient UTF-8 decoder in two ways. A table of hand-written cases fixes the expected
 * bytes for valid text and for truncated, overlong, surrogate and out-of-range forms, and runs
 * each through both the returning and the piecewise call. A second test generates random byte
 * strings, writes them length-prefixed to a file, lets a script under node decode them all in one
 * run, and compares its answers with the decoder's by position. Without node on PATH that second
 * test is skipped, and only the table then speaks for the decoder.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vessaro::text {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// The name becomes the suffix of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores. The input is a std::string with a length of its own, since a
// plain literal with a NUL inside would be cut at it.
struct DecodeCase {
  const char* name;
  std::string input;
  std::string expected;
};

// Makes failures readable where the raw bytes would not print. The loop variable is unsigned
// because a signed char would turn 0xC3 into ffffffc3, and the zero pads to two digits: the bytes
// C3 0A give "[c3 0a]", an empty string "[]".
std::string hex(std::string_view bytes) {
  std::ostringstream out;
  out << std::hex;
  for (unsigned char byte : bytes) out << (byte < 0x10 ? "0" : "") << unsigned{byte} << ' ';
  std::string text = out.str();
  if (!text.empty()) text.pop_back();
  return "[" + text + "]";
}

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

// The number of replacements is the point of the table. E2 82 at the end is a good start of a
// character, so both bytes share one; in E0 80 80 the second byte may not follow E0, so each of
// the three bytes gets its own.
TEST_P(DecodeTable, ReplacesEachMaximalIllFormedSubpartOnce) {
  const DecodeCase& c = GetParam();
  const std::string decoded = lenientDecodeUtf8(c.input);
  EXPECT_EQ(hex(decoded), hex(c.expected)) << "input " << hex(c.input);
  std::string joined;
  // The piecewise form may cut its output anywhere, so only the joined pieces are compared; an
  // empty piece is a failure.
  lenientDecodeUtf8(c.input, [&](std::string_view piece) {
    EXPECT_FALSE(piece.empty());
    joined.append(piece);
  });
  EXPECT_EQ(hex(joined), hex(c.expected)) << "in pieces, input " << hex(c.input);
}

// Hex escapes swallow every hex digit after them, so literals are split before letters.
INSTANTIATE_TEST_SUITE_P(
    Utf8, DecodeTable,
    ::testing::Values(DecodeCase{"empty", "", ""},
                      DecodeCase{"ascii", "plain text\n", "plain text\n"},
                      DecodeCase{"nul_kept", std::string("a\0b", 3), std::string("a\0b", 3)},
                      DecodeCase{
                          "boundaries_valid",
                          "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
                          "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                          "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
                          "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
                      DecodeCase{"byte_order_mark_kept",
                                 "\xEF\xBB\xBF"
                                 "A",
                                 "\xEF\xBB\xBF"
                                 "A"},
                      DecodeCase{"two_byte_truncated_at_end", "ab\xC3", "ab" + R},
                      DecodeCase{"two_byte_truncated",
                                 "\xC3"
                                 "A",
                                 R + "A"},
                      DecodeCase{"three_byte_truncated_at_end", "\xE2\x82", R},
                      DecodeCase{"three_byte_missing_last",
                                 "\xE2\x82"
                                 "A",
                                 R + "A"},
                      DecodeCase{"three_byte_missing_two",
                                 "\xE2"
                                 "A",
                                 R + "A"},
                      DecodeCase{"four_byte_truncated_at_end", "\xF0\x9F\x98", R},
                      DecodeCase{"four_byte_missing_last",
                                 "\xF0\x9F\x98"
                                 "A",
                                 R + "A"},
                      DecodeCase{"four_byte_missing_two",
                                 "\xF0\x9F"
                                 "A",
                                 R + "A"},
                      DecodeCase{"lead_then_lead", "\xE2\xC3\xA9", R + "\xC3\xA9"},
                      DecodeCase{"overlong_two", "\xC0\x80", R + R},
                      DecodeCase{"overlong_two_c1", "\xC1\xBF", R + R},
                      DecodeCase{"overlong_three", "\xE0\x80\x80", R + R + R},
                      DecodeCase{"overlong_three_high", "\xE0\x9F\xBF", R + R + R},
                      DecodeCase{"overlong_four", "\xF0\x80\x80\x80", R + R + R + R},
                      DecodeCase{"overlong_four_high", "\xF0\x8F\xBF\xBF", R + R + R + R},
                      DecodeCase{"surrogate_high", "\xED\xA0\x80", R + R + R},
                      DecodeCase{"surrogate_low", "\xED\xBF\xBF", R + R + R},
                      DecodeCase{"above_max", "\xF4\x90\x80\x80", R + R + R + R},
                      DecodeCase{"lead_f5", "\xF5\x80\x80\x80", R + R + R + R},
                      DecodeCase{"bytes_f8_to_ff", "\xF8\xFC\xFE\xFF", R + R + R + R},
                      DecodeCase{"five_byte_form", "\xF8\x88\x80\x80\x80", R + R + R + R + R},
                      DecodeCase{"lone_continuation", "\x80", R},
                      DecodeCase{"continuations", "\x80\xBF\x80", R + R + R},
                      DecodeCase{"continuation_after_character", "\xC3\xA9\xA9", "\xC3\xA9" + R},
                      DecodeCase{"character_split_by_garbage", "\xE2\x82\xFF\xAC", R + R + R},
                      DecodeCase{"character_split_by_ascii",
                                 "\xE2\x82"
                                 "A"
                                 "\xAC",
                                 R + "A" + R},
                      // The example in the Unicode standard's discussion of maximal subparts.
                      DecodeCase{"standard_example",
                                 "a\xF1\x80\x80\xE1\x80\xC2"
                                 "b"
                                 "\x80"
                                 "c"
                                 "\x80\xBF"
                                 "d",
                                 "a" + R + R + R + "b" + R + "c" + R + R + "d"},
                      DecodeCase{"invalid_inside_long_ascii",
                                 "0123456789abcdefghijklmnopqrstuvwxyz0123456789\xFF"
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                 "0123456789abcdefghijklmnopqrstuvwxyz0123456789" + R +
                                     "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
                      DecodeCase{"truncated_after_long_ascii",
                                 "0123456789abcdefghijklmnopqrstuvwxyz0123456789\xF0\x9F\x98",
                                 "0123456789abcdefghijklmnopqrstuvwxyz0123456789" + R}),
    [](const auto& info) { return std::string(info.param.name); });

// Random byte strings that reach the decoder's interesting paths often.
class ByteStringGenerator {
 public:
  // Draws one of five kinds of string with roughly equal chance. Purely random bytes seldom form a
  // long valid sequence, so two of the kinds start from encoded characters, and one of these is
  // then damaged.
  std::string next() {
    switch (pick(5)) {
      case 0:
        return randomBytes();
      case 1:
        return interestingBytes(pick(17));
      case 2:
        return nearValid();
      case 3:
        return asciiWithIntruders();
      default:
        return mutate(nearValid());
    }
  }

 private:
  // The plain remainder, unlike a standard distribution, gives the same numbers with every
  // standard library. The bound must not be zero.
  std::size_t pick(std::size_t bound) { return rng_() % bound; }

  unsigned char interestingByte() {
    static constexpr unsigned char bytes[] = {0x00, 0x0A, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                              0xBB, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xDF, 0xE0, 0xE1,
                                              0xE2, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4,
                                              0xF5, 0xF7, 0xF8, 0xFB, 0xFC, 0xFE, 0xFF};
    return bytes[pick(sizeof bytes)];
  }

  std::string randomBytes() {
    std::string bytes(pick(25), '\0');
    for (char& byte : bytes) byte = static_cast<char>(rng_());
    return bytes;
  }

  std::string interestingBytes(std::size_t length) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(interestingByte()));
    return bytes;
  }

  // Writes the code point in the given number of bytes, overlong when it needs fewer and
  // without checking for surrogates or the upper limit.
  static std::string encode(std::uint32_t point, std::size_t length) {
    if (length == 1) return std::string(1, static_cast<char>(point));
    // Indexed by the length; entries 0 and 1 only fill the places before 2.
    static constexpr unsigned char leads[] = {0, 0, 0xC0, 0xE0, 0xF0};
    std::string bytes(length, '\0');
    // Fills from the end, six bits per byte, and leaves the top bits for the lead byte. 0x7FF in
    // two bytes gives BF and then the lead DF; 0x41 in two bytes gives the overlong C1 81.
    for (std::size_t i = length - 1; i > 0; --i) {
      bytes[i] = static_cast<char>(0x80 | (point & 0x3F));
      point >>= 6;
    }
    bytes[0] = static_cast<char>(leads[length] | point);
    return bytes;
  }

  static std::size_t naturalLength(std::uint32_t point) {
    return point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
  }

  std::string character() {
    static constexpr std::uint32_t boundaries[] = {
        0x00,    0x41,    0x7F,    0x80,     0x7FF,    0x800,    0xFFF,    0x1000,
        0xD7FF,  0xD800,  0xDFFF,  0xE000,   0xFEFF,   0xFFFD,   0xFFFF,   0x10000,
        0x3FFFF, 0x40000, 0xFFFFF, 0x100000, 0x10FFFF, 0x110000, 0x13FFFF, 0x1FFFFF};
    std::uint32_t point;
    // The smaller ranges are drawn on their own because a uniform draw below 0x110000 would fall
    // under 0x800 only about once in 544 times. Surrogates are not filtered out, and points above
    // 0x10FFFF come only from the boundary list.
    switch (pick(4)) {
      case 0:
        point = boundaries[pick(std::size(boundaries))];
        break;
      case 1:
        point = static_cast<std::uint32_t>(pick(0x800));
        break;
      case 2:
        point = static_cast<std::uint32_t>(pick(0x10000));
        break;
      default:
        point = static_cast<std::uint32_t>(pick(0x110000));
        break;
    }
    std::size_t length = naturalLength(point);
    if (length < 4 && pick(8) == 0) ++length;  // an overlong form now and then
    return encode(point, length);
  }

  std::string nearValid() {
    std::string text;
    for (std::size_t n = pick(8); n > 0; --n) text += character();
    return text;
  }

  std::string mutate(std::string text) {
    // Each edit hits a byte position, not a character, so it can split a sequence. An edit may
    // empty the text, and the loop must then stop because pick(0) would divide by zero.
    for (std::size_t n = 1 + pick(3); n > 0 && !text.empty(); --n) {
      const std::size_t at = pick(text.size());
      switch (pick(4)) {
        case 0:
          text[at] = static_cast<char>(interestingByte());
          break;
        case 1:
          text.erase(at, 1);
          break;
        case 2:
          text.insert(at, 1, static_cast<char>(interestingByte()));
          break;
        default:
          text.resize(at);
          break;
      }
    }
    return text;
  }

  std::string asciiWithIntruders() {
    std::string text(pick(80), 'a');
    for (char& byte : text) byte = static_cast<char>(0x20 + pick(0x5F));
    for (std::size_t n = pick(3); n > 0; --n) {
      const std::string intruder = pick(2) ? character() : interestingBytes(1 + pick(4));
      // The added 1 lets an intruder land at the very end and keeps the bound above zero when the
      // text is empty.
      text.insert(pick(text.size() + 1), intruder);
    }
    return text;
  }

  // The fixed seed gives the same strings on each run, so a reported index can be reproduced.
  // Adding or reordering draws changes the strings that follow.
  std::mt19937_64 rng_{20240305};
};

// Looks through PATH in order for a regular file, following links, that others may execute, and
// returns an empty path when there is none or PATH is unset. The permission bit is checked, not
// whether this user may run the file.
std::filesystem::path findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(folder) / program;
    std::error_code error;
    const auto status = std::filesystem::status(candidate, error);
    if (!error && std::filesystem::is_regular_file(status) &&
        (status.permissions() & std::filesystem::perms::others_exec) !=
            std::filesystem::perms::none) {
      return candidate;
    }
  }
  return {};
}

// Puts a four-byte length, lowest byte first, before each record, because the records may hold any
// byte and no separator would do. A record of 300 bytes starts with 2C 01 00 00; an empty one is
// four zero bytes.
std::string frame(const std::vector<std::string>& records) {
  std::string framed;
  for (const std::string& record : records) {
    const auto length = static_cast<std::uint32_t>(record.size());
    for (int shift = 0; shift < 32; shift += 8)
      framed.push_back(static_cast<char>(length >> shift));
    framed += record;
  }
  return framed;
}

std::vector<std::string> unframe(std::string_view framed) {
  std::vector<std::string> records;
  // Reading stops at a cut-off length or record and drops it, so incomplete output shows as a
  // smaller count.
  while (framed.size() >= 4) {
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(framed[i]);
    framed.remove_prefix(4);
    if (length > framed.size()) break;
    records.emplace_back(framed.substr(0, length));
    framed.remove_prefix(length);
  }
  return records;
}

// Keeps blanks and dollar signs in a path from the shell; the path itself must contain no single
// quote.
std::string quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

TEST(Utf8, AgreesWithTheTextDecoderOfNodeOnRandomBytes) {
  const std::filesystem::path node = findOnPath("node");
  if (node.empty()) GTEST_SKIP() << "node is not on PATH";

  constexpr std::size_t count = 120'000;
  ByteStringGenerator generator;
  std::vector<std::string> inputs;
  inputs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) inputs.push_back(generator.next());

  testing::TempDir dir;
  const auto inputFile = dir.path() / "bytes.bin";
  const auto outputFile = dir.path() / "decoded.bin";
  testing::writeFile(inputFile, frame(inputs));
  const std::string command =
      quoted(node) + " " +
      quoted(std::filesystem::path(VESSARO_FIXTURE_DIR) / "decode_reference.mjs") + " " +
      quoted(inputFile) + " " + quoted(outputFile);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<std::string> expected = unframe(testing::readFile(outputFile));
  // Must hold before the loop, which indexes both lists with the same position.
  ASSERT_EQ(expected.size(), inputs.size()) << "the reference output is incomplete";

  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string decoded = lenientDecodeUtf8(inputs[i]);
    if (decoded == expected[i]) continue;
    // Prints the first ten in full and only counts the rest, so that a broad failure stays
    // readable.
    if (++mismatches <= 10) {
      ADD_FAILURE() << "string " << i << ": input " << hex(inputs[i]) << "\n  node gives "
                    << hex(expected[i]) << "\n  we give   " << hex(decoded);
    }
  }
  EXPECT_EQ(mismatches, 0u) << "of " << count << " strings";
}

}  // namespace
}  // namespace vessaro::text
