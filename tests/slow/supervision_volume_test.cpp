#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "supervision/supervision_fixture.h"
#include "support/flood_text.h"

namespace vessaro::testing {
namespace {

using SupervisionVolume = ServicesTest;

// 1 GiB through the relay: every block carries its number, so a lost, doubled or reordered
// piece shows as well as a changed byte.
TEST_F(SupervisionVolume, AGibibyteOfMixedOutputReachesTheLogByteForByte) {
  constexpr int blocks = 1024;
  // Dense in line feeds and bytes that are not UTF-8: one in 16 each.
  const std::string block = floodBlock(16, 2463534242u);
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
