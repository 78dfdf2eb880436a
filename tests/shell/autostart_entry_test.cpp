/*
 * Checks the text that autostartEntryText makes from a program path, and how autostartEntryIsOn
 * reads an entry back. The first three tests work on strings alone: the exact Exec line, the
 * refusals and the on/off keys. The last two write entries into a temporary folder and hand them
 * to outside tools, and are skipped where the tool is missing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/autostart_entry.h"
#include "support/process_stats.h"
#include "support/temp_dir.h"

namespace vessaro::testing {
namespace {

namespace fs = std::filesystem;

TEST(AutostartEntry, QuotesEveryPathSoThatTheDesktopRunsExactlyIt) {
  struct Case {
    std::string path;
    std::string exec;
  };
  // Two layers of escaping add up here. Inside the quotes a double quote, backtick, dollar or
  // backslash gets a backslash, and the entry's string format then doubles each backslash. So a
  // dollar stands behind two backslashes in the file, and one backslash in the path becomes four.
  const Case cases[] = {
      {"/usr/bin/vessaro", "Exec=\"/usr/bin/vessaro\""},
      {"/opt/My Shows/bin/vessaro", "Exec=\"/opt/My Shows/bin/vessaro\""},
      {"/opt/a\"b`c$d/vessaro", "Exec=\"/opt/a\\\\\"b\\\\`c\\\\$d/vessaro\""},
      {"/opt/back\\slash/vessaro", "Exec=\"/opt/back\\\\\\\\slash/vessaro\""},
      {"/opt/caf\u00e9/vessaro", "Exec=\"/opt/caf\u00e9/vessaro\""},
  };
  for (const auto& [path, exec] : cases) {
    const auto text = autostartEntryText(path);
    ASSERT_TRUE(text.ok()) << path;
    // The newlines on both sides make this match a whole line, so anything after the closing quote
    // fails it.
    EXPECT_NE(text.value().find("\n" + exec + "\n"), std::string::npos) << text.value();
    EXPECT_TRUE(autostartEntryIsOn(text.value()));
  }
}

// What a desktop entry cannot hold, or GLib cannot start, is refused with the reason rather
// than written as an entry that no desktop runs.
TEST(AutostartEntry, APathNoDesktopCouldStartIsRefusedWithItsReason) {
  struct Case {
    std::string path;
    std::string reason;
  };
  // Each reason is a fragment of the message. The two invalid bytes are expected as two U+FFFD,
  // which keeps the message itself valid UTF-8.
  const Case cases[] = {
      {"", "cannot tell the path"},
      {"/opt/new\nline/vessaro", "holds a control character"},
      {"/opt/tab\there/vessaro", "holds a control character"},
      {"/opt/\xff\xfe/vessaro", "/opt/\ufffd\ufffd/vessaro, is not UTF-8 text"},
      {"/opt/100%/vessaro", "/opt/100%/vessaro, holds a '%' sign"},
      {"/opt/%f/vessaro", "holds a '%' sign"},
  };
  for (const auto& [path, reason] : cases) {
    const auto text = autostartEntryText(path);
    ASSERT_FALSE(text.ok()) << path;
    EXPECT_NE(text.error().description.find(reason), std::string::npos)
        << path << ": " << text.error().description;
  }
}

TEST(AutostartEntry, IsOnUnlessItsMainGroupTurnsItOffAsDesktopsReadIt) {
  const std::string head = "[Desktop Entry]\nType=Application\nExec=true\n";
  struct Case {
    std::string entry;
    bool on;
  };
  // Either key alone can turn the entry off, 1 and 0 count as true and false, and blanks around
  // key and value are ignored.
  const Case cases[] = {
      {head, true},
      {head + "Hidden=true\n", false},
      {head + "Hidden=1\n", false},
      {head + "X-GNOME-Autostart-enabled=false\n", false},
      {head + "X-GNOME-Autostart-enabled=0\n", false},
      {head + "  Hidden = true  \n", false},
      {head + "Hidden=false\nX-GNOME-Autostart-enabled=true\n", true},
      {head + "Hidden=true\nHidden=false\n", true},  // the last value counts
      {head + "X-GNOME-Autostart-enabled=true\nX-GNOME-Autostart-enabled=false\n", false},
      {head + "#Hidden=true\n", true},
      {head + "Hidden=yes\n", true},  // not a boolean: the default
      {head + "[Desktop Action Off]\nHidden=true\nX-GNOME-Autostart-enabled=false\n", true},
      {"Hidden=true\n" + head, true},  // before any group
      {"", true},
  };
  for (const auto& [entry, on] : cases) {
    EXPECT_EQ(autostartEntryIsOn(entry), on) << entry;
  }
}

TEST(AutostartEntry, PassesTheDesktopEntryValidator) {
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "desktop-file-validate is not installed";
  }
  TempDir dir;
  for (const std::string path : {"/usr/bin/vessaro", "/opt/a \"b\" `c` $d \\e/vessaro"}) {
    const fs::path file = dir.path() / "vessaro.desktop";
    writeFile(file, autostartEntryText(path).value());
    // std::system returns only the status, so the output goes to a file; requiring it empty also
    // catches warnings that leave the status at 0.
    const std::string command = "desktop-file-validate '" + file.string() + "' > '" +
                                (dir.path() / "said").string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << path << "\n" << readFile(dir.path() / "said");
    EXPECT_EQ(readFile(dir.path() / "said"), "") << path;
  }
}

// GLib is what GNOME's session reads autostart entries with: every entry written must start
// exactly its program there, whatever the quoting had to escape.
TEST(AutostartEntry, GLibStartsTheProgramOfEveryEntryWritten) {
  if (std::system("command -v gio >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
  }
  TempDir dir;
  const std::string folders[] = {"plain", "My Shows", "a \"b\" `c` $d \\e 'f' ~g #h =i ;j",
                                 "caf\u00e9"};
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder);
    const fs::path program = dir.path() / folder / "vessaro";
    fs::create_directories(program.parent_path());
    // The script touches a file named after its own path, so the marker proves that this very
    // program ran. A marker from an earlier folder cannot satisfy a later round.
    writeFile(program, "#!/bin/sh\ntouch \"$0.ran\"\n");
    fs::permissions(program, fs::perms(0755));
    const fs::path entry = dir.path() / "vessaro.desktop";
    writeFile(entry, autostartEntryText(program).value());
    const fs::path said = dir.path() / "said";
    // With the time limit a hanging gio fails the test instead of blocking it.
    const std::string command =
        "timeout 20 gio launch '" + entry.string() + "' > '" + said.string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(said);
    // The launch can return before the program has run, so the marker is waited for.
    EXPECT_TRUE(waitFor([&] { return fs::exists(program.string() + ".ran"); }));
  }
}
}  // namespace
}  // namespace vessaro::testing
