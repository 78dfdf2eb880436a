#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace vessaro::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& file);
// How many lines the file holds (its newlines), 0 when nothing is there.
std::size_t lineCount(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& contents);
void writeExecutable(const std::filesystem::path& file, const std::string& contents);
unsigned permissionBits(const std::filesystem::path& p);

}  // namespace vessaro::testing
