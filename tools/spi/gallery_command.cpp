// spi gallery: a page to look at what archives and pictures hold without
// converting them one by one. DIR/index.html shows, for each input, a grid
// of its pictures at thumbnail size (each a PNG of its own in a folder named
// after the input) with name, pixel size and position, and lists the entries
// that are not pictures and the pictures a module refused, with the reason.
// The page needs nothing from outside: its style and its few lines of
// script (a filter box, which also takes a starting filter from the address
// as index.html#filter=TEXT, and a data-loaded mark on each picture once the
// browser has it) are in the page, and it reads without script.
#include <algorithm>
#include <cstring>

#include "tools/spi/archive_input.h"
#include "tools/spi/commands.h"
#include "tools/spi/html.h"
#include "tools/spi/names.h"
#include "tools/spi/picture.h"
#include "tools/spi/progress.h"
#include "tools/spi/text.h"

namespace spi::tool {

namespace {

// The box a thumbnail is scaled into, up or down, keeping its shape.
constexpr int kThumbnail = 160;

constexpr char kPage[] = "index.html";

struct Item {
  std::string name;  // as the plug-in named it
  bool inArchive = false;
  std::uint64_t position = 0, size = 0;
  std::size_t entry = 0;         // its index in the archive's listing
  std::string png;               // the picture's file in its section's folder; "" when none
  bool maybePicture = false;     // an image plug-in's pattern takes its name
  int width = 0, height = 0;     // once decoded
  std::string reason;            // why a picture is not shown
};

struct Section {
  std::string input, title, folder;  // the operand, its heading, its folder in the gallery
  std::string reason;                // why the input shows nothing
  ArchiveInput archive;
  const PluginModule* image = nullptr;  // a picture input's module
  std::vector<Item> items;
};

// An item as a line names it: an entry with its archive, a picture input
// by its file alone.
std::string Named(const Section& section, const Item& item) {
  return item.inArchive ? section.title + ": " + Shown(item.name) : section.title;
}

// Output file names of one folder, made unique and safe: the entry's own
// name and ".png" where the name rule takes it, else one made of its place.
class PngNames {
 public:
  std::string For(const RunOutputs& run, const std::string& folder, const std::string& name, std::size_t place) {
    std::string file = name + ".png";
    if (!EntryNameProblem(name).empty() || !run.Refusal(JoinPath(folder, file)).empty() || Taken(file))
      file = "entry-" + std::to_string(place + 1) + ".png";
    taken_.push_back(file);
    return file;
  }

 private:
  bool Taken(const std::string& file) const {
    for (const std::string& t : taken_)
      if (CompareOutputNames(t, file) == 0) return true;
    return false;
  }
  std::vector<std::string> taken_;
};

// Opens each input as a picture or an archive and names the files its
// pictures may become; false after a line when the input is neither.
bool PlanSection(const PluginHost& host, const RunOutputs& run, const std::string& gallery, Section* section) {
  section->title = FileName(section->input);
  std::vector<unsigned char> head;
  if (!ReadHead(section->input, &head)) return section->reason = "cannot be read", false;
  PngNames names;
  const std::string folder = JoinPath(gallery, section->folder);
  if ((section->image = host.Find(section->input, head.data(), PluginKind::kImage)) != nullptr) {
    Item item;
    item.name = section->title;
    item.maybePicture = true;
    item.png = names.For(run, folder, ReplaceExtension(item.name, ""), 0);
    section->items.push_back(item);
    return true;
  }
  if (!OpenArchive(host, section->input, &section->archive)) return section->reason = "not read", false;
  const Listing& listing = section->archive.listing;
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    Item item;
    item.name = listing.entries[i].name;
    item.inArchive = true;
    item.position = listing.entries[i].position;
    item.size = listing.entries[i].size;
    item.entry = i;
    item.maybePicture = MayBePicture(host, item.name) && listing.missing[i] == 0;
    if (item.maybePicture) item.png = names.For(run, folder, item.name, i);
    section->items.push_back(item);
  }
  return true;
}

// Decodes one item; false (with item.reason, or with no PNG when the bytes
// are no picture after all) when it shows no picture.
bool DecodeItem(const PluginHost& host, const Section& section, Item* item, DecodedPicture* picture) {
  HLOCAL info = nullptr, pixels = nullptr;
  int code;
  std::string cause;  // what spi sees in a refused entry's bytes
  if (!item->inArchive) {
    code = section.image->GetPicture(section.input, &info, &pixels, progress::Callback(), progress::Value());
    cause = RefusalCause(*section.image, section.input, code);
  } else {
    host::HeldBlock bytes;
    if (!ExtractToMemory(section.archive, section.archive.listing.entries[item->entry], &bytes))
      return item->reason = "its bytes could not be read", false;
    std::vector<unsigned char> head(kHeadSize, 0);
    std::memcpy(head.data(), bytes.data(), std::min<std::size_t>(bytes.size(), head.size()));
    const PluginModule* image = host.Find(item->name, head.data(), PluginKind::kImage);
    if (image == nullptr) return item->png.clear(), false;  // its name only looked like a picture's
    code = image->GetPictureFromMemory(bytes.data(), bytes.size(), &info, &pixels, progress::Callback(),
                                       progress::Value());
    cause = RefusalCause(*image, bytes.data(), bytes.size(), code, "the entry");
  }
  if (code != kSuccess) {
    item->reason = code == kAborted && Interrupted() ? "interrupted" : ResultWords(code) + " (code " + std::to_string(code) + ")";
    if (!cause.empty()) item->reason += ": " + cause;
    return false;
  }
  if (!picture->Take(info, pixels)) return item->reason = "the plug-in delivered no valid bitmap", false;
  item->width = picture->width();
  item->height = picture->height();
  return true;
}

std::string Caption(const Item& item) {
  std::string caption = std::to_string(item.width) + " &times; " + std::to_string(item.height);
  if (item.inArchive) caption += ", at " + std::to_string(item.position);
  return caption;
}

void Thumbnail(const Item& item, int* width, int* height) {
  const double scale = static_cast<double>(kThumbnail) / std::max(item.width, item.height);
  *width = std::max(1, static_cast<int>(item.width * scale + 0.5));
  *height = std::max(1, static_cast<int>(item.height * scale + 0.5));
}

// The entry's name as shown: control characters as escapes, then for HTML.
std::string Name(const Item& item) { return HtmlEscaped(Shown(item.name)); }

void AddSection(const Section& section, std::size_t number, std::string* page) {
  std::size_t pictures = 0, others = 0;
  for (const Item& item : section.items) (item.width > 0 ? pictures : others)++;
  *page += "<section id=\"input-" + std::to_string(number) + "\">\n<h2>" + HtmlEscaped(ShownPath(section.title)) +
           "</h2>\n";
  if (!section.reason.empty()) {
    *page += "<p class=\"refused\">" + HtmlEscaped(section.reason) + "</p>\n</section>\n";
    return;
  }
  if (!section.archive.listing.entries.empty())
    *page += "<p>" + std::to_string(section.items.size()) + (section.items.size() == 1 ? " entry, " : " entries, ") +
             std::to_string(pictures) + (pictures == 1 ? " picture" : " pictures") + "</p>\n";
  *page += "<div class=\"grid\">\n";
  for (const Item& item : section.items) {
    if (item.width == 0) continue;
    int width = 0, height = 0;
    Thumbnail(item, &width, &height);
    // A link's folders are separated by / on every system.
    const std::string link = HtmlEscaped(PercentEncoded(section.folder + "/" + item.png));
    *page += "<figure class=\"item\" data-name=\"" + Name(item) + "\"><a href=\"" + link + "\"><img src=\"" + link +
             "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
             "\" loading=\"lazy\" alt=\"" + Name(item) + "\"></a><figcaption><span class=\"name\">" + Name(item) +
             "</span><br>" + Caption(item) + "</figcaption></figure>\n";
  }
  *page += "</div>\n";
  if (others == 0) return void(*page += "</section>\n");
  *page += "<table>\n<tr><th>name</th><th>bytes</th><th>position</th><th></th></tr>\n";
  for (const Item& item : section.items) {
    if (item.width > 0) continue;
    *page += "<tr class=\"item\" data-name=\"" + Name(item) + "\"><td class=\"name\">" + Name(item) + "</td><td>" +
             (item.inArchive ? std::to_string(item.size) : "") + "</td><td>" +
             (item.inArchive ? std::to_string(item.position) : "") + "</td><td>" +
             (item.reason.empty() ? "" : "not shown: " + HtmlEscaped(item.reason)) + "</td></tr>\n";
  }
  *page += "</table>\n</section>\n";
}

std::string Page(const std::vector<Section>& sections) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width\">\n<title>spi gallery</title>\n<style>\n"
      "body { font-family: sans-serif; margin: 1em 2em; }\n"
      ".grid { display: flex; flex-wrap: wrap; gap: 12px; }\n"
      "figure { margin: 0; width: " + std::to_string(kThumbnail + 8) + "px; text-align: center; font-size: 80%; }\n"
      "figure img { image-rendering: pixelated; background: #ccc; }\n"
      "table { border-collapse: collapse; margin-top: 1em; font-size: 90%; }\n"
      "td, th { padding: 2px 12px 2px 0; text-align: left; }\n"
      ".refused { color: #a00; }\n[hidden] { display: none !important; }\n"
      "</style>\n</head>\n<body>\n<h1>spi gallery</h1>\n"
      "<p><label>Filter by name: <input type=\"search\" id=\"filter\"></label></p>\n";
  for (std::size_t i = 0; i < sections.size(); ++i) AddSection(sections[i], i + 1, &page);
  page +=
      "<script>\n"
      "(function () {\n"
      "  var box = document.getElementById('filter');\n"
      "  function apply() {\n"
      "    var wanted = box.value.toLowerCase();\n"
      "    document.querySelectorAll('.item').forEach(function (item) {\n"
      "      item.hidden = item.getAttribute('data-name').toLowerCase().indexOf(wanted) < 0;\n"
      "    });\n"
      "  }\n"
      "  var start = /^#filter=(.*)$/.exec(location.hash);\n"
      "  if (start) { try { box.value = decodeURIComponent(start[1]); } catch (e) { box.value = start[1]; } }\n"
      "  box.addEventListener('input', apply);\n"
      "  apply();\n"
      "  document.querySelectorAll('img').forEach(function (img) {\n"
      "    function mark() { img.setAttribute('data-loaded', img.naturalWidth); }\n"
      "    if (img.complete && img.naturalWidth) mark(); else img.addEventListener('load', mark);\n"
      "  });\n"
      "})();\n"
      "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace

int RunGallery(const PluginHost& host, const Arguments& args) {
  CommandLine line;
  if (!ParseCommandLine("gallery", args, kWriteFlags, {"-o"}, &line)) return kExitUsage;
  Existing existing;
  if (!ExistingFrom("gallery", line, &existing)) return kExitUsage;
  if (!line.HasOption("-o") || line.Option("-o").empty() || IsStandardStream(line.Option("-o")))
    return Print(stderr, "spi gallery: give -o DIR, the folder of the page\n"), kExitUsage;
  const std::string gallery = line.Option("-o");
  if (!AcceptableFolder("gallery", gallery)) return kExitUsage;
  Arguments inputs = line.operands;
  if (inputs.empty()) return Print(stderr, "spi gallery: give the archives and pictures to show\n"), kExitUsage;
  if (!ExpandWildcards(&inputs)) return kExitFailed;

  RunOutputs run = OutputsOf(host, existing);
  std::vector<Section> sections(inputs.size());
  std::vector<std::string> outputs = {JoinPath(gallery, kPage)};
  int status = kExitOk;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    Section& section = sections[i];
    section.input = inputs[i];
    run.AddInput(inputs[i]);
    const std::string name = FileName(inputs[i]);
    section.folder = EntryNameProblem(name).empty() && name != kPage ? name : "input-" + std::to_string(i + 1);
    if (!PlanSection(host, run, gallery, &section)) status = kExitFailed;
    for (const Item& item : section.items)
      if (!item.png.empty()) outputs.push_back(JoinPath(JoinPath(gallery, section.folder), item.png));
  }
  // Every output is known before the first is written.
  if (!run.Plan(gallery, outputs.size(), "files")) return kExitFailed;
  std::size_t first = 0, second = 0;
  if (RunOutputs::FindMeeting(outputs, &first, &second))
    return Fail(outputs[second], "would be written twice: two inputs of one name?"), kExitFailed;
  if (run.FindInput(outputs, &first)) return Fail(outputs[first], "is one of the inputs; choose another folder"), kExitFailed;

  for (Section& section : sections)
    for (Item& item : section.items) {
      if (item.png.empty() || Interrupted() || run.Stopped()) continue;
      progress::StartItem(Shown(item.name));
      const std::string target = JoinPath(JoinPath(gallery, section.folder), item.png);
      DecodedPicture picture;
      if (!DecodeItem(host, section, &item, &picture)) {
        if (!item.reason.empty()) Fail(Named(section, item), item.reason), status = kExitFailed;
        item.png.clear();
        continue;
      }
      Bytes png;
      if (std::string error = EncodePng(picture, &png); !error.empty()) {
        item.reason = error;
        item.width = 0;
        continue;
      }
      if (run.Wanted(target, target) && run.MakeFolder(FolderOf(target))) run.Write(target, target, png);
    }
  if (!Interrupted() && !run.Stopped()) {
    const std::string page = Page(sections);
    const std::string target = JoinPath(gallery, kPage);
    if (run.Wanted(target, target)) run.Write(target, target, page.data(), page.size());
  }
  return run.Report(status);
}

}  // namespace spi::tool
