#include "archive/extract.h"

#include <cstring>

#include "archive/low_directory.h"
#include "common/device_names.h"
#include "common/input_source.h"
#include "common/movable_block.h"
#include "common/text.h"

namespace spi {

namespace {

constexpr std::uint32_t kProgressSteps = 32;
constexpr char kMemoryEntryName[] = "noname";

struct ProgressPlan {
  std::uint32_t steps;  // step calls before the last one
  std::uint32_t chunk;  // bytes read after each step call
  std::uint32_t rest;   // bytes read after the loop
};

ProgressPlan PlanProgress(std::uint32_t size) {
  if (size < kProgressSteps) return {size, 1, 0};
  const std::uint32_t chunk = size / kProgressSteps;
  return {kProgressSteps, chunk, size - kProgressSteps * chunk};
}

// The entry to deliver: its byte count and its name.
struct EntryToDeliver {
  std::uint32_t size = 0;
  char name[kLowNameSize + 1] = {};
};

// A memory block is one entry as it stands. Its length must name at least one
// byte (a movable block of 0 bytes cannot be locked) and fit an entry's
// signed 32-bit size.
bool TakeMemoryEntry(InputSource& source, Length length, EntryToDeliver& entry) {
  if (length <= 0 || static_cast<std::uint64_t>(length) > INT32_MAX) {
    source.SetError(kOtherError, ERROR_INVALID_PARAMETER);
    return false;
  }
  entry.size = static_cast<std::uint32_t>(length);
  std::memcpy(entry.name, kMemoryEntryName, sizeof kMemoryEntryName);
  return true;
}

// The archive begins at the file's first byte, whatever offset the source was
// opened at; the entry is the one whose position is that offset. Open has
// already refused an offset of 2^31 or more (a negative distance).
bool FindFileEntry(InputSource& source, Length position, EntryToDeliver& entry) {
  if (!source.SeekAbsolute(0)) return false;
  DirectoryQuery query;
  query.position = static_cast<std::uint32_t>(position);  // 32-bit positions
  const DirectoryWalk walk = WalkDirectory(source, query);
  if (!walk.ok) return false;
  if (!source.SeekRelative(0)) return false;  // back to the entry's data
  entry.size = walk.entry.size;
  std::memcpy(entry.name, walk.entry.name, walk.entry.nameLength);
  entry.name[walk.entry.nameLength] = '\0';
  return true;
}

bool Abort(InputSource& source) {
  source.SetError(kAborted, 0);
  return false;
}

// Reads the whole entry into the block, paced by the host's callback.
bool ReadEntry(InputSource& source, MovableBlock& block, ProgressCallback progress, HostValue hostValue) {
  if (progress == nullptr) return source.Read(block.data, block.size);
  const ProgressPlan plan = PlanProgress(block.size);
  const auto steps = static_cast<int>(plan.steps);
  for (std::uint32_t i = 0; i < plan.steps; ++i) {
    if (progress(static_cast<int>(i), steps, hostValue) != 0) return Abort(source);
    if (!source.Read(block.data + i * plan.chunk, plan.chunk)) return false;
  }
  if (!source.Read(block.data + plan.steps * plan.chunk, plan.rest)) return false;
  if (progress(steps, steps, hostValue) != 0) return Abort(source);
  return true;
}

// The extracted file's handle, closed when the holder goes. No sharing: no
// one reads a file while it is being written.
class OutputFile {
 public:
  explicit OutputFile(HANDLE created) : handle_(created) {}
  ~OutputFile() {
    if (isOpen()) CloseHandle(handle_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_;
};

// Writes the whole block in one call into the file just created (or cut to
// length 0). A write that reports fewer bytes than the entry's fails.
bool WriteOutput(InputSource& source, const MovableBlock& block, HANDLE created) {
  OutputFile file(created);
  if (!file.isOpen()) {
    source.SetError(kOtherError);
    return false;
  }
  DWORD written = 0;
  if (!WriteFile(file.handle(), block.data, block.size, &written, nullptr)) {
    source.SetError(kOtherError);
    return false;
  }
  if (written != block.size) {
    source.SetError(kOtherError, ERROR_WRITE_FAULT);
    return false;
  }
  return true;
}

// The refusals of a target path come before anything is created.
template <class Char>
bool WriteToFolder(InputSource& source, const MovableBlock& block, const Char* folder, const char* name) {
  if (IsWindowsDeviceName(name)) {
    source.SetError(kOtherError, ERROR_INVALID_NAME);
    return false;
  }
  Char target[kMaxTargetPath];
  if (!JoinTargetPath(folder, name, target)) {
    source.SetError(kOtherError, ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return WriteOutput(source, block, CreateFileOf(target, GENERIC_WRITE, 0, CREATE_ALWAYS));
}

// GetFile's work once the input is open, up to the delivery: the entry found
// (by position in a file, or the memory block as it stands) and read into
// the block, paced by the host's callback.
bool ReadWantedEntry(InputSource& source, Length lengthOrOffset, Flags flag, EntryToDeliver& entry, MovableBlock& block,
                     ProgressCallback progress, HostValue hostValue) {
  const bool found = (flag & kInputKindMask) == kInputMemory ? TakeMemoryEntry(source, lengthOrOffset, entry)
                                                             : FindFileEntry(source, lengthOrOffset, entry);
  return found && block.Allocate(entry.size) && ReadEntry(source, block, progress, hostValue);
}

}  // namespace

template <class Char>
bool JoinTargetPath(const std::common_type_t<Char>* folder, const char* name, Char (&target)[kMaxTargetPath]) {
  // coverage: null-folder
  if (folder == nullptr) return false;
  const std::size_t folderLength = BoundedLength(folder, kMaxTargetPath);
  const std::size_t nameLength = BoundedLength(name, kMaxTargetPath);
  const std::size_t separator = folderLength > 0 ? 1 : 0;
  if (folderLength + separator + nameLength >= kMaxTargetPath) return false;  // the NUL needs a character too
  for (std::size_t i = 0; i < folderLength; ++i) target[i] = folder[i];
  if (separator) target[folderLength] = FromByte<Char>('\\');
  Char* const tail = target + folderLength + separator;
  for (std::size_t i = 0; i < nameLength; ++i) tail[i] = FromByte<Char>(name[i]);
  tail[nameLength] = 0;
  return true;
}

template <class Char>
Result ExtractEntry(const Char* input, Length lengthOrOffset, Char* destination, Flags flag, ProgressCallback progress,
                    HostValue hostValue) {
  const Flags output = flag & kOutputKindMask;
  if ((output != kOutputDisk && output != kOutputMemory) || destination == nullptr) return kOtherError;

  InputSource source;
  if (!source.Open(input, lengthOrOffset, flag)) return source.errorCode;
  EntryToDeliver entry;
  HLOCAL handle = nullptr;  // the host's variable is written only on success
  MovableBlock block(&source, &handle);
  if (!ReadWantedEntry(source, lengthOrOffset, flag, entry, block, progress, hostValue)) return source.errorCode;
  if (output == kOutputMemory) {
    *reinterpret_cast<HLOCAL*>(destination) = handle;
    block.Detach();
  } else {
    WriteToFolder(source, block, destination, entry.name);
  }
  return source.errorCode;  // taken before the block and the source are closed
}

template bool JoinTargetPath<char>(const char*, const char*, char (&)[kMaxTargetPath]);
template bool JoinTargetPath<WideChar>(const WideChar*, const char*, WideChar (&)[kMaxTargetPath]);
template Result ExtractEntry<char>(const char*, Length, char*, Flags, ProgressCallback, HostValue);
template Result ExtractEntry<WideChar>(const WideChar*, Length, WideChar*, Flags, ProgressCallback, HostValue);

}  // namespace spi
