#include "tools/spi/progress.h"

#include "tools/spi/text.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#define SPI_ISATTY _isatty
#define SPI_FILENO _fileno
#else
#include <unistd.h>
#define SPI_ISATTY isatty
#define SPI_FILENO fileno
#endif

namespace spi::tool {

namespace {

constexpr int kBarWidth = 30;

// For the tests of Ctrl-C: SPI_SLOW_PROGRESS_MS makes every progress call
// (and every step of pack and encode) wait, so that an interrupt surely
// arrives while a command is at work.
int SlowProgressMilliseconds() {
  static const int milliseconds = [] {
    const char* value = std::getenv("SPI_SLOW_PROGRESS_MS");
    return value ? std::atoi(value) : 0;
  }();
  return milliseconds;
}

}  // namespace

bool Continuing() {
  if (int wait = SlowProgressMilliseconds(); wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  return !Interrupted();
}

ProgressBar::ProgressBar(std::string label) : label_(std::move(label)), shown_(SPI_ISATTY(SPI_FILENO(stderr)) != 0) {}

ProgressBar::~ProgressBar() {
  if (shown_ && lastPercent_ >= 0) Print(stderr, "\r%*s\r", static_cast<int>(label_.size()) + kBarWidth + 10, "");
}

int SPI_CALL ProgressBar::Callback(int step, int count, HostValue self) {
  reinterpret_cast<ProgressBar*>(self)->Draw(step, count);
  if (int wait = SlowProgressMilliseconds(); wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  return Interrupted() ? 1 : 0;
}

void ProgressBar::Draw(int step, int count) {
  if (!shown_ || count <= 0) return;
  long long clamped = step < 0 ? 0 : step > count ? count : step;
  int percent = static_cast<int>(clamped * 100 / count);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  int filled = percent * kBarWidth / 100;
  Print(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled, "##############################", kBarWidth - filled, "",
        percent);
  std::fflush(stderr);
}

}  // namespace spi::tool
