#include <cstdint>
#include <cstdio>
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

using SupervisionVolume = ServicesTest;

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

  services->startServices();
  ASSERT_TRUE(desktop.runUntil([&] { return !services->holdsChild(); }, std::chrono::minutes(10)));
  EXPECT_EQ(services->state(), State::stopped);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].kind, ShowServices::End::Kind::onTheirOwn);

  // The log rotates as it grows: app.log.5 (oldest) to app.log hold the newest part of the
  // output, back to back, and it must be exactly the end of what was written.
  const std::size_t pieceSize = 8 + block.size();
  const std::uint64_t total = static_cast<std::uint64_t>(blocks) * pieceSize;
  std::string kept;
  for (int generation = 5; generation >= 0; --generation) {
    const auto file =
        dataDir() / (generation == 0 ? "app.log" : "app.log." + std::to_string(generation));
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    kept += readFile(file);
  }
  EXPECT_FALSE(std::filesystem::exists(dataDir() / "app.log.6"));
  ASSERT_GE(kept.size(), 50u << 20);
  ASSERT_LE(kept.size(), total);
  const std::uint64_t start = total - kept.size();
  for (std::uint64_t offset = start; offset < total;) {
    const auto index = static_cast<int>(offset / pieceSize);
    char number[9];
    std::snprintf(number, sizeof number, "%08d", index);
    const std::string piece = std::string(number, 8) + block;
    const std::size_t within = offset % pieceSize;
    const std::size_t length = pieceSize - within;
    ASSERT_EQ(kept.compare(offset - start, length, piece, within, length), 0) << "block " << index;
    offset += length;
  }
}

}  // namespace
}  // namespace vessaro::testing
