#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vessaro {

// A failed platform operation. The description is written for a person: it names what failed
// and why ("No such file or directory: /opt/vessaro/node/bin/node").
struct Error {
  // Set where a caller acts differently on the kind of failure; most failures are `other`.
  enum class Cause {
    other,
    notRegularFile,  // something else sits at the path: a link, a pipe, a folder, ...
  };
  std::string description;
  Cause cause = Cause::other;
};

// The value of an operation or the error that prevented it. True means success, so that
// `if (!result)` always reads as "it failed".
template <class T>
class [[nodiscard]] Result {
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

// An operation with no value: default-constructed is success, made from an Error a failure.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace vessaro
