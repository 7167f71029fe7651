// spi pack --like ORIGINAL.low NEW.low DIR: an archive that a game takes for
// its own. NEW.low holds ORIGINAL's entries in ORIGINAL's order, each
// directory record with ORIGINAL's 16 name bytes as they stand (bytes after
// the NUL too) and the size of its new bytes, which come from DIR's file of
// the entry's name, or with --png from STEM.png for a picture. An entry with
// no such file keeps ORIGINAL's bytes, and so does a picture whose PNG holds
// exactly the pixels and palette that its own bytes decode to: what was not
// edited comes back byte for byte, whatever our encoder would make of it.
// Bytes after the last entry's data are kept at the end as well, so that an
// archive whose entries all lie within its file comes back identical.
#include <algorithm>
#include <filesystem>
#include <map>

#include "archive/low_format.h"
#include "authoring/low_packer.h"
#include "host/host_block.h"
#include "tools/spi/archive_input.h"
#include "tools/spi/authoring_parts.h"
#include "tools/spi/names.h"
#include "tools/spi/picture.h"
#include "tools/spi/progress.h"
#include "tools/spi/system.h"
#include "tools/spi/text.h"

namespace spi::tool {

namespace fs = std::filesystem;

namespace {

// A file that may give an entry its bytes: one of DIR's, or one that --as
// names. Each is used by one entry, set aside for another file that wins,
// or is an extra that --append adds.
struct Source {
  std::string name;  // the entry name it stands for
  std::string path;
  bool named = false;   // by --as
  bool claimed = false;  // by an entry, used or set aside
};

// The files of DIR and of --as by the name the archive module compares
// (ASCII case folded); false after a line for two of one name.
class Sources {
 public:
  bool Gather(const PackLikeRequest& request) {
    if (!request.folder.empty()) {
      std::error_code error;
      std::vector<Source> found;
      for (const auto& entry : fs::directory_iterator(FsPath(request.folder), error)) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) continue;  // folders and devices hold no entry
        const std::string name = Utf8Path(entry.path().filename());
        found.push_back({name, JoinPath(request.folder, name)});
      }
      if (error) return Fail(request.folder, "is not a folder that can be read"), false;
      std::sort(found.begin(), found.end(), [](const Source& a, const Source& b) {
        const std::string fa = FoldedAscii(a.name), fb = FoldedAscii(b.name);
        return fa != fb ? fa < fb : a.name < b.name;
      });
      all_ = std::move(found);
    }
    for (const NamedFile& n : request.named) all_.push_back({n.name, n.path, true});
    bool ok = true;
    for (std::size_t i = 0; i < all_.size(); ++i) {
      const std::string key = FoldedAscii(all_[i].name);
      auto known = byName_.find(key);
      if (known == byName_.end()) {
        byName_[key] = i;
        continue;
      }
      Source& before = all_[known->second];
      if (all_[i].named && !before.named) {
        // --as wins over DIR's file of the name.
        before.claimed = true;
        progress::Note(ShownPath(before.path) + ": not used: --as names " + ShownPath(all_[i].path) + " for " +
                       Shown(all_[i].name));
        known->second = i;
      } else {
        Fail(all_[i].path, std::string(all_[i].named ? "--as names " : "") + "entry " + Shown(all_[i].name) +
                               " a second time, beside " + ShownPath(before.path) +
                               ": the archive module takes names that differ only in case for one");
        ok = false;
      }
    }
    return ok;
  }

  // The file for an entry name, or null.
  Source* Find(const std::string& name) {
    auto known = byName_.find(FoldedAscii(name));
    return known == byName_.end() ? nullptr : &all_[known->second];
  }
  std::vector<Source>& all() { return all_; }

 private:
  std::vector<Source> all_;
  std::map<std::string, std::size_t> byName_;
};

enum class From { kOriginal, kFile, kPng };

// One entry of the new archive: its record and where its bytes come from.
struct NewEntry {
  authoring::LowRecord record;
  From from = From::kOriginal;
  std::size_t original = 0;  // ORIGINAL's entry, for kOriginal
  std::string path;          // the file, for kFile and kPng
};

// ORIGINAL, read through its plug-in and, for the name bytes that no
// plug-in reports, its directory as it stands in the file.
struct Model {
  ArchiveInput archive;
  std::vector<authoring::LowRecord> records;
  std::uint64_t dataEnd = 0, fileSize = 0;
};

bool OpenModel(const PluginHost& plugins, const std::string& original, Model* model) {
  if (!OpenArchive(plugins, original, &model->archive)) return false;
  Bytes head;
  if (std::string error = ReadFileBytes(original, &head, LowDataStart(kLowMaxCount)); !error.empty())
    return Fail(original, error), false;
  const std::vector<ArchiveEntry>& entries = model->archive.listing.entries;
  bool same = authoring::ReadLowRecords(head.data(), head.size(), &model->records) &&
              model->records.size() == entries.size();
  std::uint64_t position = LowDataStart(model->records.size());
  for (std::size_t i = 0; same && i < entries.size(); ++i) {
    same = authoring::NameOf(model->records[i].name) == entries[i].name && model->records[i].size == entries[i].size &&
           entries[i].position == position;
    position += entries[i].size;
  }
  if (!same) return Fail(original, "is not a LOW archive, which --like takes as the model"), false;
  model->dataEnd = position;
  std::error_code error;
  model->fileSize = fs::file_size(FsPath(original), error);
  return true;
}

// Why extract writes no file for the entry, so that ORIGINAL's bytes stay:
// "" when it does.
std::string UnwritableBecause(const RunOutputs& run, const std::string& folder, const Model& model, std::size_t index,
                              const std::map<std::string, int>& nameCounts) {
  const ArchiveEntry& entry = model.archive.listing.entries[index];
  if (nameCounts.at(FoldedAscii(entry.name)) > 1) return "the archive holds more than one entry of this name";
  if (!entry.nameIsText) return "its name is not text";
  if (std::string problem = EntryNameProblem(entry.name); !problem.empty()) return "it " + problem;
  if (std::string refusal = run.Refusal(JoinPath(folder, entry.name)); !refusal.empty()) return "its name " + refusal;
  if (model.archive.listing.missing[index] > 0)
    return MissingWords(entry, model.archive.listing.missing[index]) + ", where they read as zeros";
  return "";
}

bool SamePicture(const DecodedPicture& decoded, const png::IndexedPicture& png) {
  return decoded.width() >= 0 && decoded.height() >= 0 && png.width == static_cast<std::uint32_t>(decoded.width()) &&
         png.height == static_cast<std::uint32_t>(decoded.height()) && png.palette == decoded.paletteRgb() &&
         png.indices == decoded.TopDownIndices();
}

// The entries' sources and sizes, before anything is written.
class Planner {
 public:
  Planner(const PluginHost& plugins, const PackLikeRequest& request, RunOutputs& run, Model& model, Sources& sources)
      : plugins_(plugins), request_(request), run_(run), model_(model), sources_(sources) {}

  // False after lines for every cause found.
  bool Plan(std::vector<NewEntry>* entries) {
    const std::vector<ArchiveEntry>& listed = model_.archive.listing.entries;
    std::map<std::string, int> nameCounts;
    for (const ArchiveEntry& e : listed) ++nameCounts[FoldedAscii(e.name)];
    bool ok = true;
    for (std::size_t i = 0; i < listed.size() && ok; ++i) {
      if (!Continuing()) return false;
      NewEntry entry;
      entry.record = model_.records[i];
      entry.original = i;
      ok = PlanEntry(i, UnwritableBecause(run_, request_.folder, model_, i, nameCounts), &entry);
      entries->push_back(std::move(entry));
    }
    return ok && PlanExtras(entries);
  }

 private:
  std::string Label(std::size_t index) const {
    return model_.archive.label + ": " + Shown(model_.archive.listing.entries[index].name);
  }

  bool PlanEntry(std::size_t index, const std::string& unwritable, NewEntry* entry) {
    const ArchiveEntry& original = model_.archive.listing.entries[index];
    Source* own = sources_.Find(original.name);
    Source* png = nullptr;
    if (request_.png && MayBePicture(plugins_, original.name))
      png = sources_.Find(ReplaceExtension(original.name, ".png"));
    if (!unwritable.empty()) {
      for (Source* set : {own, png})
        if (set != nullptr) {
          set->claimed = true;
          Fail(set->path, "not used: entry " + Shown(original.name) + " keeps its bytes, since " + unwritable);
        }
      progress::Note(Label(index) + ": kept as it is, since " + unwritable);
      return true;
    }
    if (png != nullptr && own != nullptr && own->named && !png->named) {
      // A file that --as names for the entry wins over DIR's PNG.
      png->claimed = true;
      progress::Note(ShownPath(png->path) + ": not used: --as names " + ShownPath(own->path) + " for entry " +
                     Shown(original.name));
      png = nullptr;
    }
    if (png != nullptr) {
      bool recognised = false;
      if (!PlanPicture(index, png, entry, &recognised)) return false;
      if (recognised) {
        if (own != nullptr) {
          own->claimed = true;
          progress::Note(ShownPath(own->path) + ": not used: " + ShownPath(png->path) + " gives entry " +
                         Shown(original.name));
        }
        return true;
      }
    }
    if (own != nullptr) {
      own->claimed = true;
      entry->from = From::kFile;
      entry->path = own->path;
      std::string problem = RegularFileSize(own->path, &entry->record.size);
      if (problem.empty() && entry->record.size == 0) problem = "cannot be an entry: an entry holds at least one byte";
      if (!problem.empty()) return Fail(own->path, problem), false;
      return true;
    }
    progress::Note(Label(index) + ": kept as it is, since no file gives it");
    return true;
  }

  // A PNG for an entry that may be a picture: when an image plug-in
  // recognises the entry's bytes, the PNG gives it, as the original bytes
  // when their picture is the PNG's exactly, else as the PNG encoded.
  bool PlanPicture(std::size_t index, Source* png, NewEntry* entry, bool* recognised) {
    const ArchiveEntry& original = model_.archive.listing.entries[index];
    host::HeldBlock bytes;
    if (!ExtractToMemory(model_.archive, original, &bytes)) return false;
    std::vector<unsigned char> head(kHeadSize, 0);
    std::copy_n(bytes.data(), std::min<std::size_t>(bytes.size(), head.size()), head.begin());
    if (plugins_.Find(original.name, head.data(), PluginKind::kImage) == nullptr) return true;
    *recognised = true;
    png->claimed = true;
    DecodedPicture decoded;
    bool failed = false;
    if (!DecodeEntry(plugins_, Label(index), original.name, bytes, &decoded, &failed)) return false;
    bytes = host::HeldBlock();
    png::IndexedPicture picture;
    if (!ReadPngFile(png->path, false, &picture)) return false;
    if (SamePicture(decoded, picture)) {
      progress::Note(Label(index) + ": kept as it is, since " + ShownPath(png->path) + " holds its very picture");
      return true;
    }
    decoded = DecodedPicture();
    Bytes gra;
    if (!EncodeGraOf(picture, png->path, &gra)) return false;
    entry->from = From::kPng;
    entry->path = png->path;
    entry->record.size = gra.size();
    return true;
  }

  // The files that no entry of ORIGINAL took: refused, or with --append added
  // at the end under their own names.
  bool PlanExtras(std::vector<NewEntry>* entries) {
    bool ok = true;
    for (const Source& source : sources_.all()) {
      if (source.claimed) continue;
      if (!request_.append) {
        Fail(source.path, model_.archive.label + " has no entry " + Shown(source.name) +
                              " (--append adds it at the end)");
        ok = false;
        continue;
      }
      NewEntry entry;
      entry.from = From::kFile;
      entry.path = source.path;
      entry.record.name = authoring::NameBytesOf(source.name);
      authoring::EntrySize size{source.name, 0};
      std::string problem = RegularFileSize(source.path, &size.size);
      if (problem.empty()) problem = EntryProblem(size);
      if (!problem.empty()) {
        Fail(source.path, problem);
        ok = false;
        continue;
      }
      entry.record.size = size.size;
      progress::Note(ShownPath(source.path) + ": added at the end as " + Shown(source.name));
      entries->push_back(std::move(entry));
    }
    return ok;
  }

  const PluginHost& plugins_;
  const PackLikeRequest& request_;
  RunOutputs& run_;
  Model& model_;
  Sources& sources_;
};

// One entry's bytes into the archive being written; false with *problem.
bool WriteEntry(OutputFile& file, const Model& model, const NewEntry& entry, PackProgress* packed,
                std::string* problem) {
  if (entry.from == From::kFile)
    return CopyFileInto(file, entry.path, 0, entry.record.size, true, packed, problem);
  Bytes gra;
  const std::uint8_t* data = nullptr;
  host::HeldBlock held;
  if (entry.from == From::kPng) {
    png::IndexedPicture picture;
    if (!ReadPngFile(entry.path, false, &picture) || !EncodeGraOf(picture, entry.path, &gra))
      return *problem = "a picture could not be encoded again", false;
    if (gra.size() != entry.record.size) return *problem = ShownPath(entry.path) + ": changed while it was packed", false;
    data = gra.data();
  } else {
    if (!ExtractToMemory(model.archive, model.archive.listing.entries[entry.original], &held))
      return *problem = "an entry of the model could not be read again", false;
    if (held.size() != entry.record.size) return *problem = "an entry of the model changed while it was packed", false;
    data = held.data();
  }
  if (!file.Write(data, static_cast<std::size_t>(entry.record.size), problem)) return false;
  packed->done += entry.record.size;
  progress::ItemBytes(packed->done, packed->total);
  return true;
}

}  // namespace

int RunPackLike(const PluginHost& host, const PackLikeRequest& request) {
  std::string original;
  if (IsStandardStream(request.original))
    return UsageError("pack", "--like takes an archive file, not standard input"), kExitUsage;
  if (int status = ExpandToOneFile(request.original, "; give one archive", &original); status != kExitOk) return status;
  // pack alone needs no plug-in; the model is read and decoded through them.
  const PluginHost plugins(host.folder(), true);
  if (plugins.modules().empty()) return Print(stderr, "spi: no plug-ins in %s\n", host.folder().c_str()), kExitFailed;
  Sources sources;
  if (!sources.Gather(request)) return kExitFailed;

  RunOutputs run = OutputsOf(plugins, request.existing);
  run.AddInput(original);
  for (const Source& source : sources.all()) run.AddInput(source.path);
  int status = kExitOk;
  if (!run.Plan("", 1, "files")) return kExitFailed;
  if (!MayWrite(run, request.output, "is one of the inputs; choose another output", &status)) return run.Report(status);

  Model model;
  if (!OpenModel(plugins, original, &model)) return kExitFailed;
  progress::StartItem(ShownPath(FileName(request.output)));
  std::vector<NewEntry> entries;
  if (!Planner(plugins, request, run, model, sources).Plan(&entries))
    return Interrupted() ? kExitInterrupted : kExitFailed;
  std::vector<authoring::EntrySize> sizes;
  std::vector<authoring::LowRecord> records;
  for (const NewEntry& e : entries) {
    sizes.push_back({authoring::NameOf(e.record.name), e.record.size});
    records.push_back(e.record);
  }
  const authoring::LowLayout layout = authoring::PlanLow(sizes);
  if (!layout.ok) return Fail(request.output, layout.error), kExitFailed;
  const std::uint64_t trailing = model.fileSize > model.dataEnd ? model.fileSize - model.dataEnd : 0;

  OutputFile file(request.output);
  if (!run.Open(file, request.output)) return run.Report(status);
  std::string problem;
  const Bytes directory = authoring::LowDirectoryBytes(records);
  bool ok = file.Write(directory.data(), directory.size(), &problem);
  PackProgress packed{directory.size(), layout.totalSize + trailing};
  for (std::size_t i = 0; ok && i < entries.size(); ++i) {
    if (!Continuing()) return kExitInterrupted;
    ok = WriteEntry(file, model, entries[i], &packed, &problem);
  }
  // The bytes after the last entry, which no plug-in reads: kept, after any
  // entry that --append added.
  if (ok && trailing > 0) ok = CopyFileInto(file, original, model.dataEnd, trailing, false, &packed, &problem);
  if (!ok) return Interrupted() ? kExitInterrupted : (Fail(request.output, problem), kExitFailed);
  run.Finish(file, request.output);
  return run.Report(status);
}

}  // namespace spi::tool
