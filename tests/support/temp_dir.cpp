/*
 * Gives tests a folder of their own and small helpers to fill and inspect files. The constructor
 * creates the folder and throws on failure; the destructor removes it and ignores errors.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace vessaro::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vessaro-test-XXXXXX").string();
  // mkdtemp replaces the six X in place, so it needs a writable, terminated copy of the pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them writable so they can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator opens a folder only on the next increment, so the folder gets its permissions
    // in time. Links are left out because changing one would change the folder it points to.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::size_t lineCount(const std::filesystem::path& file) {
  if (!std::filesystem::exists(file)) return 0;
  const auto text = readFile(file);
  return static_cast<std::size_t>(std::ranges::count(text, '\n'));
}

void writeFile(const std::filesystem::path& file, const std::string& contents) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << contents;
}

void writeExecutable(const std::filesystem::path& file, const std::string& contents) {
  writeFile(file, contents);
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                std::filesystem::perms::others_exec);
}

unsigned permissionBits(const std::filesystem::path& p) {
  // The mask keeps the nine access bits plus set-id and sticky. A missing path reports unknown
  // permissions, 0xFFFF, and so gives 07777 rather than 0.
  return static_cast<unsigned>(std::filesystem::status(p).permissions()) & 07777u;
}

}  // namespace vessaro::testing
