#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "supervision/supervision_fixture.h"

namespace vessaro::testing {
namespace {

// A deterministic mebibyte of log-like text with bytes that are not UTF-8 mixed in: line
// feeds, printable ASCII and lone bytes from 0x80 to 0xFF.
std::string mixedBlock() {
  std::string block(1 << 20, '\0');
  std::uint32_t seed = 2463534242u;
  for (char& byte : block) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    const unsigned kind = seed % 16;
    const unsigned value = seed >> 8;
    if (kind == 0) {
      byte = '\n';
    } else if (kind == 1) {
      byte = static_cast<char>(0x80 | (value & 0x7f));
    } else {
      byte = static_cast<char>(0x20 + value % 95);
    }
  }
  return block;
}

using SupervisionVolume = SupervisionTest;

// 1 GiB through the relay: every block carries its number, so a lost, doubled or reordered
// piece shows as well as a changed byte.
TEST_F(SupervisionVolume, AGibibyteOfMixedOutputReachesTheLogByteForByte) {
  constexpr int blocks = 1024;
  const std::string block = mixedBlock();
  const auto blockFile = install.root() / "block";
  writeFile(blockFile, block);
  install.setLaunchScript("i=0\nwhile [ $i -lt " + std::to_string(blocks) +
                          " ]; do printf '%08d' $i; cat '" + blockFile.string() +
                          "'; i=$((i+1)); done\nexit 0\n");

  Access::startServices(app());
  ASSERT_TRUE(desktop.runUntil([&] { return launcher() == nullptr; }, std::chrono::minutes(10)));
  EXPECT_EQ(state(), titleStopped);
  EXPECT_TRUE(desktop.alerts.empty());

  const std::size_t pieceSize = 8 + block.size();
  ASSERT_EQ(std::filesystem::file_size(logFile()), blocks * pieceSize);
  std::ifstream in(logFile(), std::ios::binary);
  std::string piece(pieceSize, '\0');
  for (int i = 0; i < blocks; ++i) {
    ASSERT_TRUE(in.read(piece.data(), static_cast<std::streamsize>(pieceSize)));
    char number[9];
    std::snprintf(number, sizeof number, "%08d", i);
    ASSERT_EQ(piece.compare(0, 8, number), 0) << "block " << i;
    ASSERT_EQ(piece.compare(8, block.size(), block), 0) << "block " << i;
  }
}

}  // namespace
}  // namespace vessaro::testing
