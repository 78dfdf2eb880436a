/*
 * Pairs a way of pressing keys with the first line that reports it, and turns each command line
 * into one answer. A null way_ marks the unavailable state, in which firstLine_ also serves as the
 * store of the reason.
 */
#include "keys/sender.h"

#include "keys/commands.h"

namespace vessaro::keys {
namespace {

// answer() cuts this prefix off by its length, so the trailing space belongs to it.
constexpr std::string_view unavailableWord = "unavailable ";

}  // namespace

Sender::Sender(std::unique_ptr<KeyWay> way, std::string firstLine)
    : way_(std::move(way)), firstLine_(std::move(firstLine)) {}

Sender Sender::ready(std::unique_ptr<KeyWay> way, std::string_view wayName) {
  return Sender(std::move(way), "ready " + std::string(wayName));
}

Sender Sender::unavailable(const std::string& reason) {
  return Sender(nullptr, std::string(unavailableWord) + reason);
}

std::string Sender::answer(const LineReader::Line& line) {
  // Looked up before way_ is tested, so an unknown command is reported as such even when no key
  // can be pressed.
  const auto key = line.overlong ? std::nullopt : keyForCommand(line.text);
  if (!key) return unknownCommandAnswer(line.text);
  // Without a way, the first line holds the reason.
  if (!way_) return "error " + firstLine_.substr(unavailableWord.size());
  const auto pressed = way_->press(*key);
  if (!pressed) return "error " + pressed.error().description;
  return "ok";
}

}  // namespace vessaro::keys
