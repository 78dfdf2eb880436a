#pragma once

#include <memory>
#include <string>

#include "keys/xtest_way.h"

struct _XDisplay;

namespace vessaro::keys {

// A connection to an X display with the XTest extension. Losing the display later does not end
// the program (as Xlib would by default): each press then fails with the reason.
class XDisplay final : public XKeyOutput {
 public:
  // `name` is the display's name (DISPLAY); the reason on failure is one sentence.
  static Result<std::unique_ptr<XDisplay>> open(const std::string& name);
  explicit XDisplay(_XDisplay* display, std::string name);
  ~XDisplay() override;
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  Result<unsigned> keyCode(unsigned long symbol) override;
  void fakeKey(unsigned keyCode, bool down) override;
  Result<void> flush() override;

 private:
  static void connectionLost(_XDisplay* display, void* self);
  Error lostError() const;
  // Reads what the server sent since the last press (a new keyboard map, its going away).
  void catchUp();

  _XDisplay* display_;
  std::string name_;
  bool lost_ = false;
};

}  // namespace vessaro::keys
