/*
 * Places a copy of some bytes directly against an inaccessible page. The constructor sizes the
 * mapping, MapWithFence protects its last page, and the bytes are copied so that their end meets
 * the fence; the destructor releases the mapping. If mapping fails, data_ stays null and ready()
 * is false, so check that before using data().
 */
#include "tests/support/page_end.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace spi::test {

namespace {

std::size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// Whole pages for `size` bytes, then one more that no access may touch.
void* MapWithFence(std::size_t size, std::size_t fenceAt) {
#if defined(_WIN32)
  void* mapping = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  DWORD old = 0;
  if (mapping != nullptr && !VirtualProtect(static_cast<char*>(mapping) + fenceAt, size - fenceAt, PAGE_NOACCESS, &old)) {
    VirtualFree(mapping, 0, MEM_RELEASE);
    return nullptr;
  }
  return mapping;
#else
  void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  if (mprotect(static_cast<char*>(mapping) + fenceAt, size - fenceAt, PROT_NONE) != 0) {
    munmap(mapping, size);
    return nullptr;
  }
  return mapping;
#endif
}

void Unmap(void* mapping, std::size_t size) {
#if defined(_WIN32)
  static_cast<void>(size);
  // MEM_RELEASE requires a size of 0 and frees the whole reservation.
  VirtualFree(mapping, 0, MEM_RELEASE);
#else
  munmap(mapping, size);
#endif
}

}  // namespace

PageEndBytes::PageEndBytes(const std::vector<std::uint8_t>& bytes) {
  const std::size_t page = PageSize();
  // Rounds up to whole pages: with 4096-byte pages, 10 bytes take one page plus the fence, and the
  // data starts at offset 4086. Empty input takes no data page, so data() is then non-null but
  // points at the fence itself.
  const std::size_t pages = (bytes.size() + page - 1) / page;
  mappingSize_ = (pages + 1) * page;
  mapping_ = MapWithFence(mappingSize_, pages * page);
  if (mapping_ == nullptr) return;
  auto* const end = static_cast<std::uint8_t*>(mapping_) + pages * page;
  auto* const start = end - bytes.size();
  if (!bytes.empty()) std::memcpy(start, bytes.data(), bytes.size());
  data_ = start;
}

PageEndBytes::~PageEndBytes() {
  if (mapping_ != nullptr) Unmap(mapping_, mappingSize_);
}

}  // namespace spi::test
