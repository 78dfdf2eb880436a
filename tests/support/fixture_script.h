#pragma once

#include <string>

namespace vessaro::testing {

// Shell text for a fixture script: wait until the test creates dataDir/<name>.
inline std::string waitForFile(const std::string& name) {
  return "while [ ! -e \"$HALVEXO_DATA_DIR/" + name + "\" ]; do sleep 0.01; done\n";
}

}  // namespace vessaro::testing
