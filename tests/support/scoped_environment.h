#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vessaro::testing {

// Sets or unsets environment variables of this process for a scope, and gives each back what
// it was (a value, or its absence) at the end, also when an assertion leaves the scope early.
class ScopedEnvironment {
 public:
  using Change = std::pair<std::string, std::optional<std::string>>;  // none: unset

  ScopedEnvironment(std::initializer_list<Change> changes) {
    for (const auto& [name, value] : changes) {
      const char* before = std::getenv(name.c_str());
      saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
      apply(name, value);
    }
  }
  ScopedEnvironment(const std::string& name, const std::optional<std::string>& value)
      : ScopedEnvironment({Change{name, value}}) {}
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  std::vector<Change> saved_;
};

}  // namespace vessaro::testing
