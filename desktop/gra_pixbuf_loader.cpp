// The GdkPixbuf image loader module for GRA pictures (libpixbufloader-gra.so):
// what Eye of GNOME, the file managers' thumbnailers, GIMP's file dialogs and
// every other GdkPixbuf client use to read a GRA file.
//
// GdkPixbuf finds the module through its loaders.cache and calls the two
// entry points it exports: fill_info describes the format, fill_vtable hands
// over the incremental loading functions. The work is GraFileLoad's: the
// increments are gathered, the size is reported as soon as the header has
// passed, and the picture is decoded when loading stops. The module holds no
// state of its own, so it is safe on any thread.
// First: the platform's TRUE and FALSE, which GLib then leaves as they are.
#include "desktop/gra_file_load.h"

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <new>

namespace {

using spi::desktop::GraFileLoad;
using spi::desktop::GraLoadProblem;
using spi::desktop::GraLoadResult;

// Room for the longest message, numbers included.
constexpr std::size_t kMessageSize = 256;

// One load: the caller's callbacks and the file as it arrives.
struct LoadContext {
  GdkPixbufModuleSizeFunc sizeFunc;
  GdkPixbufModulePreparedFunc preparedFunc;
  GdkPixbufModuleUpdatedFunc updatedFunc;
  gpointer userData;
  GraFileLoad file;
  // The caller answered the size with 0 x 0: it wanted only the size.
  bool sizeOnly = false;
};

void SetProblem(GError** error, const GraLoadResult& result) {
  char message[kMessageSize];
  spi::desktop::DescribeGraLoadProblem(result, message, sizeof message);
  const GdkPixbufError code = result.problem == GraLoadProblem::kOutOfMemory ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                                                                            : GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
  g_set_error_literal(error, GDK_PIXBUF_ERROR, code, message);
}

void SetSizeOnly(GError** error) {
  g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                      "Stopped after the GRA picture's size, as the caller asked");
}

gpointer BeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error) {
  void* memory = g_try_malloc(sizeof(LoadContext));
  if (memory == nullptr) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "Not enough memory to load a GRA picture");
    return nullptr;
  }
  return new (memory) LoadContext{sizeFunc, preparedFunc, updatedFunc, userData, GraFileLoad(), false};
}

gboolean LoadIncrement(gpointer data, const guchar* bytes, guint count, GError** error) {
  LoadContext& context = *static_cast<LoadContext*>(data);
  if (context.sizeOnly) return SetSizeOnly(error), FALSE;
  const bool hadHeader = context.file.HasHeader();
  if (!context.file.Append(bytes, count)) return SetProblem(error, context.file.result()), FALSE;
  if (hadHeader || !context.file.HasHeader() || context.sizeFunc == nullptr) return TRUE;
  // A caller that asks for another size gets this one all the same and
  // GdkPixbuf scales it; 0 x 0 means the size was all it wanted.
  gint width = context.file.width(), height = context.file.height();
  context.sizeFunc(&width, &height, context.userData);
  if (width != 0 && height != 0) return TRUE;
  context.sizeOnly = true;
  return SetSizeOnly(error), FALSE;
}

// The sizes are checked (Finish) before the pixbuf is allocated.
gboolean FinishLoad(LoadContext& context, GError** error) {
  if (context.sizeOnly) return SetSizeOnly(error), FALSE;
  GraFileLoad& file = context.file;
  if (!file.Finish()) return SetProblem(error, file.result()), FALSE;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, file.width(), file.height());
  if (pixbuf == nullptr) return SetProblem(error, {GraLoadProblem::kOutOfMemory, file.width(), file.height()}), FALSE;
  const bool decoded =
      file.DecodeRgb(gdk_pixbuf_get_pixels(pixbuf), static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf)));
  if (decoded) {
    if (context.preparedFunc != nullptr) context.preparedFunc(pixbuf, nullptr, context.userData);
    if (context.updatedFunc != nullptr)
      context.updatedFunc(pixbuf, 0, 0, file.width(), file.height(), context.userData);
  } else {
    SetProblem(error, file.result());
  }
  g_object_unref(pixbuf);  // the callbacks took their own references
  return decoded ? TRUE : FALSE;
}

gboolean StopLoad(gpointer data, GError** error) {
  LoadContext* context = static_cast<LoadContext*>(data);
  const gboolean loaded = FinishLoad(*context, error);
  context->~LoadContext();
  g_free(context);
  return loaded;
}

// GdkPixbuf's records take plain char pointers; it never writes through them.
constexpr char* Text(const char* text) { return const_cast<char*>(text); }

// The header's fixed fields: the flag section's offset, 792, as a
// little-endian 32-bit number at byte 4 (width and height before it vary).
GdkPixbufModulePattern kSignature[] = {
    {Text("    \x18\x03  "), Text("xxxx  zz"), 80},
    {nullptr, nullptr, 0},
};
gchar* kMimeTypes[] = {Text("image/x-gra"), nullptr};
gchar* kExtensions[] = {Text("gra"), nullptr};

}  // namespace

extern "C" G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
  module->begin_load = BeginLoad;
  module->stop_load = StopLoad;
  module->load_increment = LoadIncrement;
}

extern "C" G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
  info->name = Text("gra");
  info->signature = kSignature;
  info->domain = nullptr;
  info->description = Text("Dravo CG (.GRA)");  // as the image module names the format
  info->mime_types = kMimeTypes;
  info->extensions = kExtensions;
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = Text("MIT");
}
