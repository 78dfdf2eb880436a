#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vessaro::platform {

// A failed platform operation. The description is written for a person: it names what failed
// and why ("No such file or directory: /opt/vessaro/node/bin/node").
struct Error {
  std::string description;
};

// A value or the error that prevented it.
template <class T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }

  T& value() { return std::get<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  const Error& error() const { return std::get<Error>(state_); }

 private:
  std::variant<T, Error> state_;
};

// For operations with no value: empty means success.
using Failure = std::optional<Error>;

}  // namespace vessaro::platform
