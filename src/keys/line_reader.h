#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vessaro::keys {

// Cuts the bytes read from the command pipe into lines without holding more than a bounded
// amount of any line: a line longer than `longest` bytes is delivered as its first `longest`
// bytes with `overlong` set, however long it goes on.
class LineReader {
 public:
  struct Line {
    std::string_view text;  // without its line break (and without a carriage return before it)
    bool overlong = false;
  };
  // Returns false to stop reading: the rest of the chunk is dropped.
  using Visitor = std::function<bool(const Line&)>;

  explicit LineReader(std::size_t longest) : longest_(longest) {}

  // Hands each line that ends in this chunk to the visitor, in order. Returns false when the
  // visitor stopped.
  bool feed(std::string_view chunk, const Visitor& visit);

  // Whether part of a line is waiting for its line break.
  bool holdsPartialLine() const { return !pending_.empty() || overlong_; }

 private:
  std::size_t longest_;
  std::string pending_;
  bool overlong_ = false;
};

}  // namespace vessaro::keys
