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

// For the tests of interrupts and signals: SPI_SLOW_PROGRESS_MS makes every
// progress call and every step check (between the steps of pack and encode,
// and before an output is renamed into place) wait, so that a signal surely
// arrives while a command is at work; SPI_TEST_TRACE names a file that gets
// a 'p' for each progress call and a 'c' for each step check as it begins
// waiting, so that a test sees where the run stands.
void TestHook(char what) {
  static const int milliseconds = [] {
    const char* value = std::getenv("SPI_SLOW_PROGRESS_MS");
    return value ? std::atoi(value) : 0;
  }();
  static std::FILE* const trace = [] {
    const char* path = std::getenv("SPI_TEST_TRACE");
    return path ? std::fopen(path, "ab") : nullptr;
  }();
  if (trace != nullptr) {
    std::fputc(what, trace);
    std::fflush(trace);
  }
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

bool Continuing() {
  TestHook('c');
  return !Interrupted();
}

ProgressBar::ProgressBar(std::string label) : label_(std::move(label)), shown_(SPI_ISATTY(SPI_FILENO(stderr)) != 0) {}

ProgressBar::~ProgressBar() {
  if (shown_ && lastPercent_ >= 0) Print(stderr, "\r%*s\r", static_cast<int>(label_.size()) + kBarWidth + 10, "");
}

int SPI_CALL ProgressBar::Callback(int step, int count, HostValue self) {
  reinterpret_cast<ProgressBar*>(self)->Draw(step, count);
  TestHook('p');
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
