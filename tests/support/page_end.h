// Bytes that end exactly where a page of memory ends, with the next page
// inaccessible: a read of even one byte past them faults. This shows what
// the sanitizers cannot in the Windows builds: that a module reads nothing
// past the end of a host's block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace spi::test {

class PageEndBytes {
 public:
  explicit PageEndBytes(const std::vector<std::uint8_t>& bytes);
  ~PageEndBytes();
  PageEndBytes(const PageEndBytes&) = delete;
  PageEndBytes& operator=(const PageEndBytes&) = delete;

  bool ready() const { return data_ != nullptr; }
  const std::uint8_t* data() const { return data_; }

 private:
  void* mapping_ = nullptr;
  std::size_t mappingSize_ = 0;
  const std::uint8_t* data_ = nullptr;
};

}  // namespace spi::test
