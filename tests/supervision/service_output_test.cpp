/*
 * Checks that ServiceOutput, which may hold only a bounded part of what it is given, answers as if
 * it had kept everything: the last three non-empty lines, each cut at quotedLineCap, and whether
 * "already running" ever appeared. Two tables spell out the line, marker and cutting cases with
 * their expected answers. Random texts are then split in several ways and compared with
 * ReferenceOutput, which does keep the whole text. The last two tests feed many megabytes and put
 * a ceiling on retainedBytes().
 */
#include "supervision/service_output.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "supervision/exit_drain.h"
#include "supervision/service_output.h"

namespace vessaro {
namespace {

// Three bytes in UTF-8, added after the cut, so a shortened line can take up to quotedLineCap + 3
// bytes.
const std::string ellipsis = "\u2026";

// Everything appended, kept whole, and the two answers taken from it the plain way.
class ReferenceOutput {
 public:
  void append(std::string_view text) { all_ += text; }
  bool containsAlreadyRunning() const { return all_.find("already running") != std::string::npos; }
  // Empty lines are dropped before the last three are chosen, and text after the last line feed
  // counts as a line. "a\n\nb" gives the pieces "a" and "b": the empty stretch between the two
  // line feeds has end equal to start.
  std::string lastLines() const {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= all_.size()) {
      std::size_t end = all_.find('\n', start);
      // An unfinished last line ends at the end of the text; start then becomes size() + 1, which
      // is what ends the loop.
      if (end == std::string::npos) end = all_.size();
      if (end > start) pieces.push_back(capped(all_.substr(start, end - start)));
      start = end + 1;
    }
    std::string joined;
    // The sizes are unsigned, so subtracting 3 from fewer than three pieces would wrap round to a
    // huge index. Five pieces start at index 2.
    for (std::size_t i = pieces.size() > 3 ? pieces.size() - 3 : 0; i < pieces.size(); ++i) {
      if (!joined.empty()) joined += '\n';
      joined += pieces[i];
    }
    return joined;
  }

 private:
  static std::string capped(std::string line) {
    if (line.size() <= quotedLineCap) return line;
    // line[end] is the first byte to be dropped. While it is a UTF-8 continuation byte (10xxxxxx),
    // the cut moves back to the character's first byte, so that the character goes as a whole.
    // With cap - 1 letters and a two-byte character, line[cap] is its second byte and the cut
    // lands at cap - 1.
    std::size_t end = quotedLineCap;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    return line.substr(0, end) + ellipsis;
  }

  std::string all_;
};

// Each element of appends is one call of append(), so the list fixes where the text is split. The
// name becomes part of the test's name and must be unique and made of letters, digits and
// underscores.
struct OutputCase {
  const char* name;
  std::vector<std::string> appends;
  std::string lastLines;
  bool alreadyRunning;
};

class ServiceOutputTable : public ::testing::TestWithParam<OutputCase> {};

TEST_P(ServiceOutputTable, AnswersAsForTheWholeText) {
  const OutputCase& c = GetParam();
  ServiceOutput output;
  for (const std::string& text : c.appends) output.append(text);
  EXPECT_EQ(output.lastLines(), c.lastLines);
  EXPECT_EQ(output.containsAlreadyRunning(), c.alreadyRunning);
}

// Puts a split between every two bytes, so the 15 bytes of the marker arrive in 15 separate calls.
std::vector<std::string> oneBytePerAppend(std::string_view text) {
  std::vector<std::string> appends;
  for (char byte : text) appends.emplace_back(1, byte);
  return appends;
}

// A carriage return or blanks alone make a line; only a line feed separates lines. The marker must
// match exactly, in lower case and without a line feed inside, and once seen it stays reported
// however much follows. In the near miss, "already runnin" is a partial match that the "x" must
// cancel, or the later "g" would complete it.
INSTANTIATE_TEST_SUITE_P(
    Output, ServiceOutputTable,
    ::testing::Values(
        OutputCase{"nothing", {}, "", false}, OutputCase{"empty_appends", {"", ""}, "", false},
        OutputCase{"only_line_feeds", {"\n\n", "\n"}, "", false},
        OutputCase{"five_lines", {"one\ntwo\nthree\nfour\nfive\n"}, "three\nfour\nfive", false},
        OutputCase{
            "two_lines_then_blank_lines", {"first\nsecond\n\n\n", "\n"}, "first\nsecond", false},
        OutputCase{"blank_lines_between", {"a\n\n\nb\n\nc\n\n\nd\n\n"}, "b\nc\nd", false},
        OutputCase{"unfinished_line_counts", {"a\nb\nc\nd"}, "b\nc\nd", false},
        OutputCase{"blanks_and_carriage_return_are_lines", {"a\n  \n\r\n\n"}, "a\n  \n\r", false},
        OutputCase{"lines_across_appends",
                   {"fir", "st\nsec", "ond\n", "\nthi", "rd"},
                   "first\nsecond\nthird",
                   false},
        OutputCase{"marker_in_one_append",
                   {"Error: already running on port 4000\n"},
                   "Error: already running on port 4000",
                   true},
        OutputCase{"marker_over_two_appends",
                   {"show services already run", "ning\nbye\n"},
                   "show services already running\nbye",
                   true},
        OutputCase{
            "marker_over_three_appends", {"alr", "eady runn", "ing"}, "already running", true},
        OutputCase{"marker_one_byte_per_append", oneBytePerAppend("xalready runningx"),
                   "xalready runningx", true},
        OutputCase{"marker_then_much_more",
                   {"already running\n", std::string(100000, 'z')},
                   "already running\n" + std::string(quotedLineCap, 'z') + ellipsis,
                   true},
        OutputCase{"other_letter_cases",
                   {"Already running\nALREADY RUNNING\n", "already Running\n"},
                   "Already running\nALREADY RUNNING\nalready Running",
                   false},
        OutputCase{"marker_broken_by_line_feed", {"already\nrunning"}, "already\nrunning", false},
        OutputCase{
            "near_miss_over_appends", {"already runnin", "x", "g"}, "already runninxg", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct CapCase {
  const char* name;
  std::string line;
  std::string kept;
};

class LineCap : public ::testing::TestWithParam<CapCase> {};

// The same line is asked for while unfinished, after it is finished, and after arriving bytewise,
// where a character at the cap comes in parts. The second line feed adds only an empty line, which
// must not change the answer.
TEST_P(LineCap, KeepsTheBeginningCutBetweenCharacters) {
  const CapCase& c = GetParam();
  ServiceOutput whole;
  whole.append(c.line);
  EXPECT_EQ(whole.lastLines(), c.kept) << "as the unfinished line";
  whole.append("\n\n");
  EXPECT_EQ(whole.lastLines(), c.kept) << "as a finished line";

  ServiceOutput bytewise;
  // The view points at the loop variable, so append() has to take what it needs before it returns.
  for (char byte : c.line) bytewise.append(std::string_view(&byte, 1));
  bytewise.append("\nnext");
  EXPECT_EQ(bytewise.lastLines(), c.kept + "\nnext") << "appended one byte at a time";
}

const std::string as(std::size_t count) {
  return std::string(count, 'a');
}

// The characters take two, three or four bytes. Four bytes after cap - 3 letters end one byte past
// the cap, so the whole character is dropped and cap - 3 letters remain. One that ends exactly at
// the cap is kept, and a line of exactly the cap gets no ellipsis.
INSTANTIATE_TEST_SUITE_P(
    Output, LineCap,
    ::testing::Values(
        CapCase{"exactly_the_cap", as(quotedLineCap), as(quotedLineCap)},
        CapCase{"one_byte_over", as(quotedLineCap + 1), as(quotedLineCap) + ellipsis},
        CapCase{"two_byte_character_across_the_cap", as(quotedLineCap - 1) + "\u00e9tail",
                as(quotedLineCap - 1) + ellipsis},
        CapCase{"two_byte_character_ending_at_the_cap", as(quotedLineCap - 2) + "\u00e9x",
                as(quotedLineCap - 2) + "\u00e9" + ellipsis},
        CapCase{"three_byte_character_across_the_cap", as(quotedLineCap - 1) + "\u20ac",
                as(quotedLineCap - 1) + ellipsis},
        CapCase{"three_byte_character_ending_at_the_cap", as(quotedLineCap - 3) + "\u20ac\u20ac",
                as(quotedLineCap - 3) + "\u20ac" + ellipsis},
        CapCase{"four_byte_character_across_the_cap", as(quotedLineCap - 3) + "\U0001F600",
                as(quotedLineCap - 3) + ellipsis},
        CapCase{"megabytes_of_one_line", std::string(3 << 20, 'q'),
                std::string(quotedLineCap, 'q') + ellipsis}),
    [](const auto& info) { return std::string(info.param.name); });

// Random texts built from pieces that matter here: line feeds, marker fragments, blanks,
// multi-byte characters and lines longer than the cap.
class TextGenerator {
 public:
  // Joins 0 to 39 pieces, so the text can be empty.
  std::string next() {
    static const std::vector<std::string> tokens = {
        "\n",  "\n\n",           "already running", "alr",        "eady",        " runn",
        "ing", "already runnin", "Already running", "\r",         "  ",          "word",
        "x",   "\u00e9",         "\u20ac",          "\U0001F600", "\u4e2d\u6587"};
    static const std::vector<std::string> longPieces = {"a", "\u00e9", "\u20ac", "\U0001F600"};
    std::string text;
    for (std::size_t n = pick(40); n > 0; --n) {
      if (pick(30) == 0) {
        // A line that ends somewhere around the cap.
        const std::size_t target = quotedLineCap - 8 + pick(16);
        // Whole characters are added until the target is reached, so the piece can pass it by up
        // to three bytes. Neighbouring pieces without a line feed lengthen the line further.
        std::string line;
        while (line.size() < target) line += longPieces[pick(longPieces.size())];
        text += line;
      } else {
        text += tokens[pick(tokens.size())];
      }
    }
    return text;
  }

  // Gives 0 to bound - 1; bound must not be zero. Each call advances the shared generator, so an
  // extra call anywhere changes all later texts.
  std::size_t pick(std::size_t bound) { return rng_() % bound; }

 private:
  // The fixed seed makes every run produce the same texts, so a failing round can be repeated by
  // its number.
  std::mt19937_64 rng_{4096};
};

TEST(ServiceOutput, AnyWayOfSplittingGivesTheAnswersOfTheWholeText) {
  TextGenerator generator;
  for (int round = 0; round < 400; ++round) {
    const std::string text = generator.next();
    ReferenceOutput reference;
    reference.append(text);
    SCOPED_TRACE("round " + std::to_string(round) + ", text of " + std::to_string(text.size()) +
                 " bytes");

    ServiceOutput whole;
    whole.append(text);
    ASSERT_EQ(whole.lastLines(), reference.lastLines());
    ASSERT_EQ(whole.containsAlreadyRunning(), reference.containsAlreadyRunning());

    ServiceOutput bytewise;
    for (char byte : text) bytewise.append(std::string_view(&byte, 1));
    ASSERT_EQ(bytewise.lastLines(), reference.lastLines());
    ASSERT_EQ(bytewise.containsAlreadyRunning(), reference.containsAlreadyRunning());

    // Random pieces, checked after each one against the text so far.
    ServiceOutput pieces;
    ReferenceOutput prefix;
    for (std::size_t at = 0; at < text.size();) {
      // Adding 1 keeps the loop moving forward. One piece in four may be up to 3000 bytes, the
      // others at most 20. substr() shortens the last piece, which is why the position advances by
      // the piece's size and not by this length.
      const std::size_t length =
          generator.pick(4) == 0 ? 1 + generator.pick(3000) : 1 + generator.pick(20);
      const std::string_view piece = std::string_view(text).substr(at, length);
      pieces.append(piece);
      prefix.append(piece);
      at += piece.size();
      ASSERT_EQ(pieces.lastLines(), prefix.lastLines()) << "after " << at << " bytes";
      ASSERT_EQ(pieces.containsAlreadyRunning(), prefix.containsAlreadyRunning())
          << "after " << at << " bytes";
    }
  }
}

TEST(ServiceOutput, KeepsAFewKibibytesAfterAHundredMebibytesOfLines) {
  std::string chunk;
  // The chunk ends with a line feed, so repeating it never joins two lines.
  for (int line = 0; chunk.size() < (64u << 10); ++line) {
    chunk += "2024-03-05T14:07:09Z info request " + std::to_string(line) +
             " served in 3 ms \u2013 r\u00e9sum\u00e9 \u4e2d\u6587\n";
  }
  ServiceOutput output;
  for (std::size_t appended = 0; appended < (100u << 20); appended += chunk.size()) {
    output.append(chunk);
  }
  output.append("the last line\n\n");
  EXPECT_LT(output.retainedBytes(), 4u << 10);
  // The answers still come from the end of the output: the whole stream ends as one chunk
  // followed by the last line does.
  ReferenceOutput end;
  end.append(chunk);
  end.append("the last line\n\n");
  EXPECT_EQ(output.lastLines(), end.lastLines());
  EXPECT_TRUE(output.lastLines().ends_with("\nthe last line"));
  EXPECT_FALSE(output.containsAlreadyRunning());
}

TEST(ServiceOutput, StaysBoundedWithLinesOfMegabytes) {
  ServiceOutput output;
  const std::string piece(1 << 20, 'w');
  for (int line = 0; line < 6; ++line) {
    for (int i = 0; i < 5; ++i) output.append(piece);
    output.append("\n");
  }
  // Leaves a line unfinished after six finished ones of 5 MiB each. It takes the third place in
  // the answer, so only two finished lines appear beside it.
  output.append(piece);
  // Four lines (three finished, one being written) of at most the cap and "…", each in a
  // buffer that grew at most to twice that, and the object itself.
  EXPECT_LE(output.retainedBytes(),
            sizeof(ServiceOutput) + 4 * 2 * (quotedLineCap + ellipsis.size()));
  const std::string line = std::string(quotedLineCap, 'w') + ellipsis;
  EXPECT_EQ(output.lastLines(), line + "\n" + line + "\n" + line);
}

}  // namespace
}  // namespace vessaro
