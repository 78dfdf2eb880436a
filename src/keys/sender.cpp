#include "keys/sender.h"

#include "keys/commands.h"

namespace vessaro::keys {

Sender::Sender(std::unique_ptr<KeyWay> way, std::string firstLine, std::string reason)
    : way_(std::move(way)), firstLine_(std::move(firstLine)), reason_(std::move(reason)) {}

Sender Sender::ready(std::unique_ptr<KeyWay> way, std::string_view wayName) {
  return Sender(std::move(way), "ready " + std::string(wayName), "");
}

Sender Sender::unavailable(std::string reason) {
  std::string firstLine = "unavailable " + reason;
  return Sender(nullptr, std::move(firstLine), std::move(reason));
}

std::string Sender::answer(const LineReader::Line& line) {
  const auto key = line.overlong ? std::nullopt : keyForCommand(line.text);
  if (!key) return unknownCommandAnswer(line.text);
  if (!way_) return "error " + reason_;
  const auto pressed = way_->press(*key);
  if (!pressed) return "error " + pressed.error().description;
  return "ok";
}

}  // namespace vessaro::keys
