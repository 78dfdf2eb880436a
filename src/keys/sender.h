#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "keys/key_way.h"
#include "keys/line_reader.h"

namespace vessaro::keys {

// What the sender answers: its first line once a way is chosen, then one answer a command.
// Without a way it keeps answering with the reason, so that whoever asks learns what to do.
class Sender {
 public:
  static Sender ready(std::unique_ptr<KeyWay> way, std::string_view wayName);
  static Sender unavailable(const std::string& reason);

  // "ready <way>" or "unavailable <reason>".
  const std::string& firstLine() const { return firstLine_; }
  bool isReady() const { return way_ != nullptr; }

  // "ok" once the key went down and up again, "error <sentence>" otherwise.
  std::string answer(const LineReader::Line& line);

 private:
  Sender(std::unique_ptr<KeyWay> way, std::string firstLine);

  std::unique_ptr<KeyWay> way_;
  std::string firstLine_;
};

}  // namespace vessaro::keys
