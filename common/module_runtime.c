/* The four C library functions that the code of a Windows module calls, or
 * that the compiler calls for it: memcpy, memmove, memset and strlen. They
 * are defined here, inside each module, so that the module imports nothing
 * but KERNEL32.dll: a loader of Windows modules that is not Windows binds
 * what it knows and puts stubs in place of the rest, and KERNEL32 is the one
 * DLL that every such loader provides.
 *
 * This file is compiled freestanding and without loop-to-call pattern
 * recognition (common/CMakeLists.txt), so that the compiler never turns the
 * loops below back into calls of the very functions they define. A fixed
 * size __builtin_memcpy is a load and a store, never a call.
 *
 * Only the Windows modules link it; the native modules use the system's C
 * library.
 */
#include <stddef.h>
#include <stdint.h>

#if defined(__x86_64__)
/* x86-64 always has SSE2: 16-byte pieces, and from 1 KiB on one string
 * instruction, which moves whole cache lines. */
typedef long long Piece __attribute__((vector_size(16)));
#define SPI_STRING_FROM 1024u
#else
/* A 32-bit module runs on processors without SSE2: 4-byte pieces, and a
 * string instruction of 4-byte units as soon as it beats the loop. */
typedef uint32_t Piece;
#define SPI_STRING_FROM 128u
#endif

static inline Piece LoadPiece(const unsigned char* at) {
  Piece piece;
  __builtin_memcpy(&piece, at, sizeof piece);
  return piece;
}

static inline void StorePiece(unsigned char* at, Piece piece) { __builtin_memcpy(at, &piece, sizeof piece); }

/* Fewer bytes than a piece, every byte read before any is written, so that
 * any overlap is safe: two overlapping halves where they fit. */
static inline void CopyShort(unsigned char* d, const unsigned char* s, size_t n) {
#if defined(__x86_64__)
  if (n >= 8) {
    uint64_t head, tail;
    __builtin_memcpy(&head, s, 8);
    __builtin_memcpy(&tail, s + n - 8, 8);
    __builtin_memcpy(d, &head, 8);
    __builtin_memcpy(d + n - 8, &tail, 8);
    return;
  }
#endif
  if (n >= 4) {
    uint32_t head, tail;
    __builtin_memcpy(&head, s, 4);
    __builtin_memcpy(&tail, s + n - 4, 4);
    __builtin_memcpy(d, &head, 4);
    __builtin_memcpy(d + n - 4, &tail, 4);
    return;
  }
  if (n == 0) return;
  const unsigned char first = s[0], middle = s[n / 2], last = s[n - 1];
  d[0] = first;
  d[n / 2] = middle;
  d[n - 1] = last;
}

/* A string move, front to back, as unit after unit in rising order. */
static inline void StringCopy(unsigned char* d, const unsigned char* s, size_t n) {
#if defined(__x86_64__)
  __asm__ volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
#else
  size_t units = n / 4;
  __asm__ volatile("rep movsl" : "+D"(d), "+S"(s), "+c"(units) : : "memory");
  for (n %= 4; n > 0; --n) *d++ = *s++;
#endif
}

static inline void StringFill(unsigned char* d, unsigned char byte, size_t n) {
#if defined(__x86_64__)
  __asm__ volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(byte) : "memory");
#else
  size_t units = n / 4;
  __asm__ volatile("rep stosl" : "+D"(d), "+c"(units) : "a"(byte * 0x01010101u) : "memory");
  for (n %= 4; n > 0; --n) *d++ = byte;
#endif
}

/* Front to back. Safe whenever the destination does not lie above the
 * source within its reach (d <= s, or no overlap), which memmove relies on:
 * every piece is read before it is written, a string move copies as byte
 * after byte in rising order, and the last piece is read before anything is
 * written. */
static void CopyForward(unsigned char* d, const unsigned char* s, size_t n) {
  if (n < sizeof(Piece)) {
    CopyShort(d, s, n);
    return;
  }
  if (n >= SPI_STRING_FROM) {
    StringCopy(d, s, n);
    return;
  }
  const Piece last = LoadPiece(s + n - sizeof(Piece));
  unsigned char* const lastAt = d + n - sizeof(Piece);
  for (; n >= 4 * sizeof(Piece); n -= 4 * sizeof(Piece), d += 4 * sizeof(Piece), s += 4 * sizeof(Piece)) {
    const Piece a = LoadPiece(s), b = LoadPiece(s + sizeof(Piece)), c = LoadPiece(s + 2 * sizeof(Piece)),
                e = LoadPiece(s + 3 * sizeof(Piece));
    StorePiece(d, a);
    StorePiece(d + sizeof(Piece), b);
    StorePiece(d + 2 * sizeof(Piece), c);
    StorePiece(d + 3 * sizeof(Piece), e);
  }
  for (; n >= sizeof(Piece); n -= sizeof(Piece), d += sizeof(Piece), s += sizeof(Piece)) StorePiece(d, LoadPiece(s));
  StorePiece(lastAt, last);
}

/* Back to front, for a destination above an overlapping source: the first
 * piece is read before anything is written. */
static void CopyBackward(unsigned char* d, const unsigned char* s, size_t n) {
  if (n < sizeof(Piece)) {
    CopyShort(d, s, n);
    return;
  }
  const Piece first = LoadPiece(s);
  unsigned char* const firstAt = d;
  d += n;
  s += n;
  for (; n >= sizeof(Piece); n -= sizeof(Piece)) {
    d -= sizeof(Piece);
    s -= sizeof(Piece);
    StorePiece(d, LoadPiece(s));
  }
  StorePiece(firstAt, first);
}

void* memcpy(void* restrict destination, const void* restrict source, size_t count) {
  CopyForward((unsigned char*)destination, (const unsigned char*)source, count);
  return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
  unsigned char* const d = (unsigned char*)destination;
  const unsigned char* const s = (const unsigned char*)source;
  /* Unsigned distance: at or past count when d lies below s (it wraps) or
   * beyond the source's end. */
  if ((uintptr_t)d - (uintptr_t)s >= count) CopyForward(d, s, count);
  else CopyBackward(d, s, count);
  return destination;
}

void* memset(void* destination, int value, size_t count) {
  unsigned char* d = (unsigned char*)destination;
  const unsigned char byte = (unsigned char)value;
  if (count >= SPI_STRING_FROM) {
    StringFill(d, byte, count);
    return destination;
  }
  if (count < sizeof(Piece)) {
    for (size_t i = 0; i < count; ++i) d[i] = byte;
    return destination;
  }
  Piece piece;
  unsigned char* const bytes = (unsigned char*)&piece;
  for (size_t i = 0; i < sizeof piece; ++i) bytes[i] = byte;
  StorePiece(d + count - sizeof piece, piece);
  for (; count >= sizeof piece; count -= sizeof piece, d += sizeof piece) StorePiece(d, piece);
  return destination;
}

size_t strlen(const char* text) {
  const char* end = text;
  while (*end != '\0') ++end;
  return (size_t)(end - text);
}
