// The archive tests' host: the vanrik module loaded from its file, its
// exports called as a host calls them, the list block read as a host reads
// it, and the three-entry archive most cases use.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/host_contract.h"
#include "tests/support/files.h"
#include "tests/support/host_blocks.h"
#include "authoring/low_writer.h"
#include "tests/support/module.h"
#include "tests/support/platform_probe.h"

namespace spi::test {

using authoring::LowWriter;

class Vanrik {
 public:
  Vanrik()
      : module_(VanrikPath()),
        isSupported_(module_.Get<IsSupportedFn>("IsSupported")),
        getArchiveInfo_(module_.Get<GetArchiveInfoFn>("GetArchiveInfo")),
        getFileInfo_(module_.Get<GetFileInfoFn>("GetFileInfo")),
        getFile_(module_.Get<GetFileFn>("GetFile")),
        isSupportedW_(module_.Get<IsSupportedWFn>("IsSupportedW")),
        getArchiveInfoW_(module_.Get<GetArchiveInfoWFn>("GetArchiveInfoW")),
        getFileInfoW_(module_.Get<GetFileInfoWFn>("GetFileInfoW")),
        getFileW_(module_.Get<GetFileWFn>("GetFileW")) {}

  bool loaded() const {
    return isSupported_ && getArchiveInfo_ && getFileInfo_ && getFile_ && isSupportedW_ && getArchiveInfoW_ &&
           getFileInfoW_ && getFileW_;
  }

  int IsSupported(const char* fileName, HeadOrHandle head) const { return Call(isSupported_, fileName, head); }
  int IsSupported(const char* fileName, const void* head) const {
    return IsSupported(fileName, reinterpret_cast<HeadOrHandle>(head));
  }
  int IsSupported(const char* fileName, HANDLE file) const {
    return IsSupported(fileName, reinterpret_cast<HeadOrHandle>(file));
  }
  Result GetArchiveInfo(const char* input, Length lengthOrOffset, Flags flag, HLOCAL* list) const {
    return Call(getArchiveInfo_, input, lengthOrOffset, flag, list);
  }
  Result GetFileInfo(const char* input, Length lengthOrOffset, const char* name, Flags flag, fileInfo* info) const {
    return Call(getFileInfo_, input, lengthOrOffset, name, flag, info);
  }
  Result GetFile(const char* input, Length lengthOrOffset, char* destination, Flags flag,
                 ProgressCallback progress = nullptr, HostValue hostValue = 0) const {
    return Call(getFile_, input, lengthOrOffset, destination, flag, progress, hostValue);
  }
  // GetFile from memory, or to memory: the host's variable as destination.
  Result GetFileToMemory(const char* input, Length lengthOrOffset, Flags inputKind, HLOCAL* slot,
                         ProgressCallback progress = nullptr, HostValue hostValue = 0) const {
    return GetFile(input, lengthOrOffset, reinterpret_cast<char*>(slot), inputKind | kOutputMemory, progress,
                   hostValue);
  }

  // The W twins: UTF-16 names (or, from memory, the data's address) and
  // fileInfoW records.
  int IsSupportedW(const WideChar* fileName, const void* head) const {
    return Call(isSupportedW_, fileName, reinterpret_cast<HeadOrHandle>(head));
  }
  Result GetArchiveInfoW(const WideChar* input, Length lengthOrOffset, Flags flag, HLOCAL* list) const {
    return Call(getArchiveInfoW_, input, lengthOrOffset, flag, list);
  }
  Result GetFileInfoW(const WideChar* input, Length lengthOrOffset, const WideChar* name, Flags flag,
                      fileInfoW* info) const {
    return Call(getFileInfoW_, input, lengthOrOffset, name, flag, info);
  }
  Result GetFileW(const WideChar* input, Length lengthOrOffset, WideChar* destination, Flags flag,
                  ProgressCallback progress = nullptr, HostValue hostValue = 0) const {
    return Call(getFileW_, input, lengthOrOffset, destination, flag, progress, hostValue);
  }
  Result GetFileToMemoryW(const WideChar* input, Length lengthOrOffset, Flags inputKind, HLOCAL* slot,
                          ProgressCallback progress = nullptr, HostValue hostValue = 0) const {
    return GetFileW(input, lengthOrOffset, reinterpret_cast<WideChar*>(slot), inputKind | kOutputMemory, progress,
                    hostValue);
  }

 private:
  Module module_;
  IsSupportedFn isSupported_;
  GetArchiveInfoFn getArchiveInfo_;
  GetFileInfoFn getFileInfo_;
  GetFileFn getFile_;
  IsSupportedWFn isSupportedW_;
  GetArchiveInfoWFn getArchiveInfoW_;
  GetFileInfoWFn getFileInfoW_;
  GetFileWFn getFileW_;
};

inline const char* AsInput(const Bytes& bytes) { return reinterpret_cast<const char*>(bytes.data()); }
inline Length LengthOf(const Bytes& bytes) { return static_cast<Length>(bytes.size()); }

// A handle value no module would hand out; a host variable's "untouched".
inline HLOCAL Untouched() { return reinterpret_cast<HLOCAL>(static_cast<ULONG_PTR>(0x5A5A5A50)); }

// The example archive: A.TXT, B.DAT and C.BIN of 5, 40 and 70 bytes, at
// positions 64, 69 and 109.
inline LowWriter ThreeEntries() {
  LowWriter archive;
  archive.Add("A.TXT", 5).Add("B.DAT", 40).Add("C.BIN", 70);
  return archive;
}

// An archive that begins at offset inside its file: filler bytes around it.
inline Bytes AtOffset(std::size_t offset, const Bytes& archive, std::size_t trailing = 0) {
  Bytes bytes(offset + archive.size() + trailing, 0xEE);
  std::memcpy(bytes.data() + offset, archive.data(), archive.size());
  return bytes;
}

// An archive written to a file of its own in a fresh folder.
class ArchiveFile {
 public:
  explicit ArchiveFile(const Bytes& bytes, const std::string& name = "archive.low") : path_(folder_.File(name)) {
    WriteFileBytes(path_, bytes);
  }
  const char* path() const { return path_.c_str(); }
  const TempFolder& folder() const { return folder_; }

 private:
  TempFolder folder_;
  std::string path_;
};

}  // namespace spi::test
