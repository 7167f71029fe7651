/* A GdkPixbuf client, as an image viewer is one: it reads pictures through
 * whatever loaders.cache (GDK_PIXBUF_MODULE_FILE) and file type database
 * (XDG_DATA_HOME, XDG_DATA_DIRS) it is given.
 *
 *   pixbuf_client info FILE          format name, MIME types, size and
 *                                    description (gdk_pixbuf_get_file_info)
 *   pixbuf_client load FILE OUT      gdk_pixbuf_new_from_file, the pixels
 *                                    written to OUT as a binary PPM
 *   pixbuf_client pieces N FILE OUT  a GdkPixbufLoader for "gra" fed N bytes
 *                                    at a time, the pixels as for load
 *
 * Exit status: 0 done, 3 GdkPixbuf refused the picture (its message on
 * stderr), 2 anything else. */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kExitRefused = 3, kExitOther = 2 };

static int Refused(const char* file, GError* error) {
  fprintf(stderr, "pixbuf_client: %s: %s\n", file, error != NULL ? error->message : "(no message)");
  if (error != NULL) g_error_free(error);
  return kExitRefused;
}

static int Info(const char* file) {
  int width = 0, height = 0;
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file, &width, &height);
  if (format == NULL) return fprintf(stderr, "pixbuf_client: %s: no loader takes it\n", file), kExitRefused;
  gchar* name = gdk_pixbuf_format_get_name(format);
  gchar* description = gdk_pixbuf_format_get_description(format);
  gchar** types = gdk_pixbuf_format_get_mime_types(format);
  gchar* joined = g_strjoinv(",", types);
  printf("%s %s %d %d %s\n", name, joined, width, height, description);
  g_free(joined);
  g_strfreev(types);
  g_free(description);
  g_free(name);
  return 0;
}

/* Plain RGB rows, as a PPM: what the tests compare. */
static int WritePpm(GdkPixbuf* pixbuf, const char* out) {
  if (gdk_pixbuf_get_n_channels(pixbuf) != 3 || gdk_pixbuf_get_has_alpha(pixbuf) ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB)
    return fprintf(stderr, "pixbuf_client: not an 8-bit RGB pixbuf\n"), kExitOther;
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  FILE* file = fopen(out, "wb");
  if (file == NULL) return fprintf(stderr, "pixbuf_client: %s cannot be written\n", out), kExitOther;
  fprintf(file, "P6\n%d %d\n255\n", width, height);
  for (int y = 0; y < height; ++y) fwrite(pixels + (size_t)y * (size_t)stride, 3, (size_t)width, file);
  return fclose(file) == 0 ? 0 : kExitOther;
}

static int Load(const char* file, const char* out) {
  GError* error = NULL;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file, &error);
  if (pixbuf == NULL) return Refused(file, error);
  const int status = WritePpm(pixbuf, out);
  g_object_unref(pixbuf);
  return status;
}

static int LoadInPieces(size_t piece, const char* file, const char* out) {
  gchar* bytes = NULL;
  gsize size = 0;
  GError* error = NULL;
  if (!g_file_get_contents(file, &bytes, &size, &error)) return Refused(file, error);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("gra", &error);
  if (loader == NULL) return g_free(bytes), Refused(file, error);
  gboolean ok = TRUE;
  for (gsize at = 0; ok && at < size; at += piece)
    ok = gdk_pixbuf_loader_write(loader, (const guchar*)bytes + at, at + piece < size ? piece : size - at, &error);
  if (ok) {
    ok = gdk_pixbuf_loader_close(loader, &error);
  } else {
    gdk_pixbuf_loader_close(loader, NULL);
  }
  g_free(bytes);
  int status = ok ? 0 : Refused(file, error);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (ok && pixbuf == NULL) {
    fprintf(stderr, "pixbuf_client: the loader made no pixbuf\n");
    status = kExitOther;
  } else if (ok) {
    status = WritePpm(pixbuf, out);
  }
  g_object_unref(loader);
  return status;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "info") == 0) return Info(argv[2]);
  if (argc == 4 && strcmp(argv[1], "load") == 0) return Load(argv[2], argv[3]);
  if (argc == 5 && strcmp(argv[1], "pieces") == 0 && atoi(argv[2]) > 0)
    return LoadInPieces((size_t)atoi(argv[2]), argv[3], argv[4]);
  fprintf(stderr, "usage: pixbuf_client info FILE | load FILE OUT | pieces N FILE OUT\n");
  return kExitOther;
}
