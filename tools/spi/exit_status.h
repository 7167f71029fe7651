// spi's exit statuses.
#pragma once

namespace spi::tool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;  // as a shell reports a program stopped by Ctrl-C (128 + SIGINT)
constexpr int kExitBrokenPipe = 141;   // as a shell reports one stopped by SIGPIPE (128 + 13), on every system

}  // namespace spi::tool
