#pragma once

#include <concepts>
#include <ostream>
#include <string_view>
#include <type_traits>

namespace vessaro {

// Streams every enum of ours that has a `name()` beside it by that name, so that logs and test
// failures say "askingServices", not "2". Declared in the header of the enums it serves, so that
// every file that prints one sees it.
template <class Enum>
requires std::is_enum_v<Enum> && requires(Enum value) {
  { name(value) } -> std::convertible_to<std::string_view>;
}
std::ostream& operator<<(std::ostream& out, Enum value) {
  return out << name(value);
}

}  // namespace vessaro
