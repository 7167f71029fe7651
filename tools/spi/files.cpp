/*
 * Inputs are measured and read into memory here, and outputs go through a temporary file that is
 * moved to its target at the end. OutputFile carries one output through Open, Write and Finish,
 * and its slot number says whether a temporary still has to be removed. RunOutputs applies the
 * run's rules around it: inputs are added first, then Plan lists the folder, the collision checks
 * follow, and Wanted, Write or Open and Finish handle each output. The counters gathered on the
 * way feed Report, which turns them into lines and an exit status. Problems travel as text, where
 * an empty string means success.
 */
#include "tools/spi/files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <new>
#include <numeric>

#include "common/ascii.h"
#include "common/device_names.h"
#include "tools/spi/commands.h"
#include "tools/spi/progress.h"
#include "tools/spi/text.h"

namespace spi::tool {

namespace fs = std::filesystem;

namespace {

// A temporary sibling's name: of spi's own, never the output's, so that it
// cannot be a device name or a name the user cares about.
std::string TemporaryName(unsigned attempt) {
  // The counter separates names made within one process, even from several threads; the clock
  // value separates processes that run at the same time.
  static std::atomic<unsigned> counter{0};
  const auto serial = counter.fetch_add(1);
  const auto stamp = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  // The remainder keeps the clock part to ten digits at most.
  return ".spi-" + std::to_string(stamp % 1000000007ull) + "-" + std::to_string(serial) + "-" +
         std::to_string(attempt) + ".tmp";
}

// How often a clash with another temporary of that name is retried.
constexpr unsigned kNameAttempts = 16;

std::string CannotBeWritten(int error) { return "cannot be written: " + SystemErrorWords(error); }

// Looks at the path itself without following a link, so a link that points to a folder does not
// count as one. A path that cannot be examined gives false.
bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(FsPath(path), error));
}

bool HasModuleSuffix(const std::string& name) {
  for (const char* suffix : {".spi", ".sph", ".dll", ".exe", ".so"}) {
    const std::size_t length = std::char_traits<char>::length(suffix);
    // The length test keeps the pointer inside the name: "a.SPI" has 5 characters and the suffix
    // 4, so the comparison starts at offset 1. A name that is just ".spi" matches too.
    if (name.size() >= length && EqualIgnoringAsciiCase(name.c_str() + name.size() - length, suffix)) return true;
  }
  return false;
}

}  // namespace

// ---- reading

std::string RegularFileSize(const std::string& path, std::uint64_t* size) {
  std::error_code error;
  const fs::path file = FsPath(path);
  const fs::file_status status = fs::status(file, error);
  if (!fs::exists(status)) return "no such file";
  // The status follows links, so a link to a regular file passes.
  if (!fs::is_regular_file(status)) return fs::is_directory(status) ? "is a folder, not a file" : "not a file";
  *size = fs::file_size(file, error);
  // After a failure *size holds the library's error value, so callers must look at the text first.
  return error ? "cannot be read" : "";
}

std::string ReadFileBytes(const std::string& path, Bytes* bytes, std::uint64_t limit) {
  std::uint64_t size = 0;
  if (std::string problem = RegularFileSize(path, &size); !problem.empty()) return problem;
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) return "cannot be read";
  try {
    // The buffer gets its final size before reading: a 5000-byte file with a limit of 24 needs 24
    // bytes, and a file below the limit needs just its own length.
    bytes->resize(static_cast<std::size_t>(std::min(size, limit)));
  } catch (const std::bad_alloc&) {
    return "too large to hold in memory";
  } catch (const std::length_error&) {
    return "too large to hold in memory";
  }
  in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  // A file that shrank after it was measured delivers fewer bytes; cutting to the count read
  // leaves no zero padding at the end.
  bytes->resize(static_cast<std::size_t>(in.gcount()));
  // A short read sets the stream's fail and end bits, which is no error here; the bad bit stands
  // for a real read failure.
  return in.bad() ? "cannot be read" : "";
}

std::string ReadStandardInput(Bytes* bytes, std::size_t limit) {
  bytes->clear();
  std::uint8_t buffer[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
    // Checked before appending, so the size stays within limit and the subtraction cannot wrap.
    // With a limit of 100000, a first block of 65536 leaves room for 34464.
    if (got > limit - bytes->size())
      return "holds more than " + std::to_string(limit) + " bytes, more than a plug-in takes in memory; give it as a file";
    bytes->insert(bytes->end(), buffer, buffer + got);
    // A short block means end of input or an error, and the return below tells the two apart.
    if (got < sizeof buffer) break;
  }
  return std::ferror(stdin) ? "cannot be read" : "";
}

// ---- one output

OutputFile::~OutputFile() { Discard(); }

// Does nothing without a slot, so failure paths and the destructor can both call it. The file is
// removed before its slot is given up, so a signal in between still finds it registered.
void OutputFile::Discard() {
  if (slot_ < 0) return;
  int ignored = 0;
  file_.Close(&ignored);
  RemoveFile(temporary_);
  ForgetTemporary(slot_);
  slot_ = -1;
}

bool OutputFile::Open(std::string* problem) {
  const std::string folder = FolderOf(target_);
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporary_ = JoinPath(folder, TemporaryName(attempt));
    // Registered first, so that a signal between the two steps finds it.
    if (!RegisterTemporary(temporary_, &slot_)) return *problem = "cannot be written: the path is too long", false;
    bool exists = false;
    int error = 0;
    if (file_.Create(temporary_, &exists, &error)) return true;
    // The clashing file belongs to someone else, so the slot is released without removing anything
    // before the next name is tried.
    ForgetTemporary(slot_);
    slot_ = -1;
    folderRefused_ = !exists && RefusesEveryFile(error);
    if (!exists) return *problem = CannotBeWritten(error), false;
  }
  return *problem = "cannot be written: no free temporary name beside it", false;
}

bool OutputFile::Write(const void* data, std::size_t size, std::string* problem) {
  int error = 0;
  if (file_.Write(data, size, &error)) return true;
  *problem = CannotBeWritten(error);
  // The object is finished after this: the temporary is gone, and the destructor finds nothing
  // left to do.
  Discard();
  return false;
}

Outcome OutputFile::Finish(bool replace, std::string* problem) {
  int error = 0;
  // A failed close counts as a failed write, since data may not have reached the disk until then.
  if (!file_.Close(&error)) return *problem = CannotBeWritten(error), Discard(), Outcome::kFailed;
  // The last point at which an interrupt keeps the output from appearing.
  if (!Continuing()) return *problem = "interrupted", Discard(), Outcome::kInterrupted;
  switch (PlaceFile(temporary_, target_, replace, &error)) {
    case Placed::kDone:
      // The temporary's name has been used up by the move, so it is unregistered and not removed.
      ForgetTemporary(slot_);
      slot_ = -1;
      return Outcome::kWritten;
    // *problem stays unset here; callers have to go by the outcome.
    case Placed::kExists: return Discard(), Outcome::kExists;
    case Placed::kFailed: break;
  }
  *problem = IsFolder(target_) ? "is a folder" : CannotBeWritten(error);
  Discard();
  return Outcome::kFailed;
}

// ---- the run's outputs

RunOutputs::RunOutputs(Existing existing, const std::string& pluginFolder) : existing_(existing) {
  // When the folder is empty or has no identity, the module file rule in Refusal is off.
  pluginFolderKnown_ = !pluginFolder.empty() && IdentityOf(pluginFolder, true, &pluginFolder_);
}

bool RunOutputs::Plan(const std::string& folder, std::size_t count, const char* noun) {
  folder_ = folder;
  planned_ = count;
  // The pointer is stored, not the text, so noun must outlive this object; a string literal does.
  noun_ = noun;
  // With no common folder there is nothing to make, and FolderReady succeeds at once.
  folderMade_ = folder.empty();
  std::error_code error;
  const fs::file_status status = fs::status(FsPath(folder), error);
  if (!folder.empty() && fs::exists(status) && !fs::is_directory(status))
    return Fail(folder, "is not a folder (-o names the folder the outputs go into)"), false;
  if (!folder.empty()) {
    for (const auto& entry : fs::directory_iterator(FsPath(folder), error)) names_.push_back(FileName(Utf8Path(entry.path())));
    std::sort(names_.begin(), names_.end(),
              [](const std::string& a, const std::string& b) { return CompareOutputNames(a, b) < 0; });
    // A folder that does not exist yet counts as listed with no names, so none of its outputs
    // needs a lookup.
    listed_ = !error || !fs::exists(status);
    // Passing through JoinPath and FolderOf gives the spelling that output paths will have: "out/"
    // becomes "out". Without it MayExist would not recognise the folder.
    listedFolder_ = FolderOf(JoinPath(folder, "x"));
  }
  progress::Begin(count);
  return true;
}

bool RunOutputs::MayExist(const std::string& path) const {
  if (!listed_ || FolderOf(path) != listedFolder_) return true;
  const std::string name = FileName(path);
  // The search must use the same comparison as the sort in Plan, or names could be missed.
  return std::binary_search(names_.begin(), names_.end(), name,
                            [](const std::string& a, const std::string& b) { return CompareOutputNames(a, b) < 0; });
}

void RunOutputs::Stop(const std::string& what) {
  const std::size_t done = written_ + kept_.size() + skipped_ + failed_;
  // The output at hand is not yet counted, so it is among those left. With 10 planned, 3 written
  // and 1 kept, 6 are left, and all 6 are added to the failures.
  const std::size_t left = planned_ > done ? planned_ - done : 0;
  Fail(folder_.empty() ? "." : folder_,
       what + (left > 1 ? " (" + std::to_string(left) + " " + noun_ + " not written)" : ""));
  stopped_ = true;
  // Adds at least one, so a stopped run fails even when the counts leave nothing over.
  failed_ += left > 0 ? left : 1;
}

bool RunOutputs::FolderReady() {
  if (folderMade_) return true;
  if (stopped_) return false;
  int error = 0;
  if (!MakeFolders(folder_, &error)) return Stop("cannot make this folder: " + SystemErrorWords(error)), false;
  folderMade_ = true;
  return true;
}

bool RunOutputs::Open(OutputFile& file, const std::string& shown) {
  if (!FolderReady()) return false;
  std::string problem;
  if (file.Open(&problem)) return true;
  // Keeps the cause from the colon on, so "cannot be written: X" becomes "no file can be written
  // into it: X". Every problem text of OutputFile::Open must therefore contain a colon. Stop does
  // the counting, so failed_ is not raised here.
  if (file.folderRefused() && !folder_.empty()) return Stop("no file can be written into it" + problem.substr(problem.find(':'))), false;
  Fail(shown, problem);
  ++failed_;
  return false;
}

void RunOutputs::AddInput(const std::string& path) {
  FileIdentity identity;
  if (IdentityOf(path, true, &identity)) inputs_.insert(identity);
}

bool RunOutputs::FindMeeting(const std::vector<std::string>& paths, std::size_t* first, std::size_t* second) {
  // One sort by folder and by name as the folder compares names: two that
  // meet end up side by side.
  struct Key {
    std::string folder, name;
    std::size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) keys.push_back({FolderOf(paths[i]), FileName(paths[i]), i});
  auto order = [](const Key& a, const Key& b) {
    if (a.folder != b.folder) return a.folder < b.folder;
    const int names = CompareOutputNames(a.name, b.name);
    // Equal names are ordered by index, so neighbours within a group are also closest in the run's
    // order.
    return names != 0 ? names < 0 : a.index < b.index;
  };
  std::sort(keys.begin(), keys.end(), order);
  bool found = false;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    const Key &a = keys[i - 1], &b = keys[i];
    if (a.folder != b.folder || CompareOutputNames(a.name, b.name) != 0) continue;
    // The pair that comes first in the run's own order.
    const std::size_t low = std::min(a.index, b.index), high = std::max(a.index, b.index);
    // The pair whose second member comes earliest wins. For the paths x, y, y, x the pairs are (0,
    // 3) and (1, 2), and (1, 2) is reported.
    if (!found || high < *second || (high == *second && low < *first)) *first = low, *second = high;
    found = true;
  }
  return found;
}

bool RunOutputs::FindInput(const std::vector<std::string>& paths, std::size_t* index) const {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // A name absent from the listed folder cannot be an existing input, which saves the lookup.
    if (!MayExist(paths[i])) continue;
    FileIdentity identity;
    if (IdentityOf(paths[i], false, &identity) && inputs_.count(identity) != 0) return *index = i, true;
  }
  return false;
}

std::string RunOutputs::Refusal(const std::string& path) const {
  const std::string name = StoredName(FileName(path));
  if (IsWindowsDeviceName(name.c_str())) return "is a Windows device name, not a file";
  // The suffix is tested first, so ordinary outputs cost no folder lookup.
  if (pluginFolderKnown_ && HasModuleSuffix(name)) {
    const std::string folder = FolderOf(path);
    auto known = folderIdentities_.find(folder);
    if (known == folderIdentities_.end()) {
      FileIdentity identity;
      // A bare name has an empty folder part and lands in the current folder, hence ".".
      const bool there = IdentityOf(folder.empty() ? "." : folder, true, &identity);
      // Failed lookups are remembered as well, so each folder is asked about once per run.
      known = folderIdentities_.emplace(folder, std::make_pair(there, identity)).first;
    }
    if (known->second.first && known->second.second == pluginFolder_)
      return "is not written: a module file in the folder that spi loads plug-ins from";
  }
  return "";
}

// The result is false in both cases, so callers can return it directly as "not written".
bool RunOutputs::Kept(const std::string& shown) {
  if (existing_ == Existing::kSkip) ++skipped_;
  else kept_.push_back(shown);
  return false;
}

bool RunOutputs::Wanted(const std::string& path, const std::string& shown) {
  if (stopped_) return false;
  if (!MayExist(path)) return true;
  // Tested ahead of the policy, so a folder in the way is a failure even when replacing or
  // skipping is asked for.
  if (IsFolder(path)) return Fail(shown, "is a folder"), ++failed_, false;
  if (existing_ == Existing::kReplace) return true;
  FileIdentity identity;
  return IdentityOf(path, false, &identity) ? Kept(shown) : true;
}

bool RunOutputs::Finish(OutputFile& file, const std::string& shown) {
  std::string problem;
  switch (file.Finish(existing_ == Existing::kReplace, &problem)) {
    case Outcome::kWritten: return ++written_, progress::Written(shown), true;
    // Reached when the file appeared after Wanted had looked; it is then counted like one found
    // earlier.
    case Outcome::kExists: return Kept(shown);
    case Outcome::kFailed:
    case Outcome::kInterrupted: break;
  }
  Fail(shown, problem);
  ++failed_;
  return false;
}

bool RunOutputs::Write(const std::string& path, const std::string& shown, const void* data, std::size_t size) {
  OutputFile file(path);
  if (!Open(file, shown)) return false;
  std::string problem;
  // The temporary is already removed at this point, so only the line and the count remain.
  if (!file.Write(data, size, &problem)) return Fail(shown, problem), ++failed_, false;
  return Finish(file, shown);
}

std::string RunOutputs::Summary() const {
  std::string summary = std::to_string(written_) + (written_ == 1 ? " file" : " files") + " written";
  if (!folder_.empty()) summary += " to " + ShownPath(folder_);
  if (!kept_.empty()) summary += ", " + std::to_string(kept_.size()) + " kept";
  if (skipped_ > 0) summary += ", " + std::to_string(skipped_) + " skipped";
  if (failed_ > 0) summary += ", " + std::to_string(failed_) + " failed";
  return summary;
}

int RunOutputs::Report(int status) {
  // One line stands for all when every planned output was kept; a single kept output still gets
  // its own line with its name.
  if (kept_.size() > 1 && kept_.size() == planned_) {
    const std::string count = std::to_string(kept_.size()) + " " + noun_;
    const std::string words = count + " kept: they exist; --force replaces them, --skip-existing skips them";
    if (folder_.empty()) Print(stderr, "spi: %s\n", words.c_str());
    else Fail(folder_, words);
  } else {
    for (const std::string& shown : kept_) Fail(shown, "exists: kept (--force replaces it, --skip-existing skips it)");
  }
  progress::End(planned_ > 1 || CurrentVerbosity() == Verbosity::kVerbose ? Summary() : "");
  const bool failed = !kept_.empty() || failed_ > 0;
  // A status that already reports a failure is passed on unchanged; kept or failed outputs turn
  // only a success into kExitFailed.
  return failed && status == kExitOk ? kExitFailed : status;
}

// ---- paths

std::string FileName(const std::string& path) { return Utf8Path(FsPath(path).filename()); }

std::string FolderOf(const std::string& path) { return Utf8Path(FsPath(path).parent_path()); }

std::string ReplaceExtension(const std::string& name, const std::string& extension) {
  // Expects a bare name, since a full stop in a folder name would be found too. "a.tar.gz" loses
  // just ".gz", and a name without a full stop gets the extension appended.
  std::string::size_type dot = name.find_last_of('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + extension;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // An empty folder leaves the name exactly as given. An absolute name replaces the folder, as the
  // path operator defines it.
  return folder.empty() ? name : Utf8Path(FsPath(folder) / FsPath(name));
}

}  // namespace spi::tool
