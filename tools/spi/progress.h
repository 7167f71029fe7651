// The progress callback that spi hands to the plug-ins: a bar on standard
// error when that is a terminal, and the way Ctrl-C reaches a plug-in (the
// callback then returns nonzero and the plug-in stops).
#pragma once

#include <string>

#include "common/host_contract.h"
#include "tools/spi/system.h"

namespace spi::tool {

// For commands that call no plug-in between their steps (pack, encode):
// false once Ctrl-C came, so that the command stops at its next step.
bool Continuing();

class ProgressBar {
 public:
  // label: shown before the bar as it is; names from archives come Shown().
  explicit ProgressBar(std::string label);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  ProgressCallback callback() const { return &ProgressBar::Callback; }
  HostValue value() { return reinterpret_cast<HostValue>(this); }

 private:
  static int SPI_CALL Callback(int step, int count, HostValue self);
  void Draw(int step, int count);

  std::string label_;
  bool shown_;
  int lastPercent_ = -1;
};

}  // namespace spi::tool
