#include "tools/spi/progress.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tools/spi/text.h"

namespace spi::tool {

namespace {

Verbosity verbosity = Verbosity::kNormal;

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

using Clock = std::chrono::steady_clock;

// A redraw at most this often: a terminal shows ten a second as motion, and
// more would only cost the run (a console under Wine takes milliseconds a line).
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// The status line's state for the run.
struct Status {
  bool shown = false;  // a terminal, and not -q
  std::size_t items = 0, current = 0;
  std::string name;
  std::string detail;  // "45%", "12.5 of 583.0 MB"
  Clock::time_point lastDraw;
  bool drawnOnce = false;
};
Status status;

std::string Megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
  return text;
}

void Draw(bool now) {
  if (!status.shown) return;
  const Clock::time_point time = Clock::now();
  if (!now && status.drawnOnce && time - status.lastDraw < kRedrawInterval) return;
  status.lastDraw = time;
  status.drawnOnce = true;
  std::string line;
  if (status.items > 1) line = "[" + std::to_string(status.current) + "/" + std::to_string(status.items) + "] ";
  line += status.name;
  if (!status.detail.empty()) line += "  " + status.detail;
  ShowStatus(line);
}

}  // namespace

void SetVerbosity(Verbosity level) { verbosity = level; }
Verbosity CurrentVerbosity() { return verbosity; }

bool Continuing() {
  TestHook('c');
  return !Interrupted();
}

namespace progress {

void Begin(std::size_t items) {
  status = Status();
  status.shown = verbosity != Verbosity::kQuiet && ErrorIsTerminal();
  status.items = items;
}

void StartItem(const std::string& shownName) {
  ++status.current;
  status.name = shownName;
  status.detail.clear();
  Draw(false);
}

void ItemFraction(std::int64_t step, std::int64_t count) {
  if (count <= 0) return;
  const std::int64_t clamped = step < 0 ? 0 : step > count ? count : step;
  status.detail = std::to_string(clamped * 100 / count) + "%";
  Draw(false);
}

void ItemBytes(std::uint64_t done, std::uint64_t total) {
  status.detail = Megabytes(done) + " of " + Megabytes(total) + " MB";
  Draw(false);
}

void End(const std::string& summary) {
  ClearStatus();
  const bool say = verbosity == Verbosity::kVerbose || (verbosity == Verbosity::kNormal && ErrorIsTerminal());
  if (!summary.empty() && say) Print(stderr, "spi: %s\n", summary.c_str());
  status = Status();
}

void Written(const std::string& shownPath) {
  if (verbosity == Verbosity::kVerbose) Print(stderr, "%s\n", shownPath.c_str());
}

void Note(const std::string& line) {
  if (verbosity == Verbosity::kVerbose) Print(stderr, "spi: %s\n", line.c_str());
}

namespace {

int SPI_CALL OnProgress(int step, int count, HostValue) {
  ItemFraction(step, count);
  TestHook('p');
  return Interrupted() ? 1 : 0;
}

}  // namespace

ProgressCallback Callback() { return &OnProgress; }

}  // namespace progress

}  // namespace spi::tool
