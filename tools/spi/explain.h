// Why a file was refused, in words, for the line that reports the refusal.
//
// These read bytes only after a plug-in (or every plug-in) has refused them:
// the module's answer decides, and these only look for a cause a user can
// act on. Each gives the words that follow "spi: FILE: ...", or "" when it
// sees no cause, and the line then keeps the plug-in's code alone. Nothing
// here reads a file or calls a module: bytes in, text out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace spi::tool {

// What holds the bytes, as the words name it: "the file", "standard input",
// "the entry".
struct Whole {
  const char* noun = "the file";
};

// The rule of the GRA header that the bytes break, and how: "ends 1 byte
// early: the header gives 28847 bytes, the file has 28846". head holds the
// data's first bytes (all 24 of the header where the data has them), size
// is the length of all of the data. headOnly explains a refusal of
// IsSupported, which sees no more than the head; otherwise the refusal of a
// query that compares the header with the data's size.
std::string ExplainGraRefusal(const std::uint8_t* head, std::size_t headSize, std::uint64_t size, bool headOnly,
                              Whole whole = {});

// The first entry of a LOW directory that breaks the format, and how:
// "entry 103 has an invalid name: ...", "entry 2 ends past the end of the
// file: ..."; entries count from 1. bytes holds the data's first bytes (as
// much of the directory as the data has, or all of the data), size the
// length of all of the data. A directory that the data cuts short reads as
// zeros past its end, as the plug-in reads it. examineAtMost limits the
// entries looked at (the 102 that IsSupported sees in its head); 0 is all.
std::string ExplainLowRefusal(const std::uint8_t* bytes, std::size_t available, std::uint64_t size,
                              std::uint32_t examineAtMost = 0, Whole whole = {});

// A file of a kind that no plug-in here reads, named by its first bytes,
// with the spi command that takes it: "a PNG picture: spi encode makes a GRA
// from it"; "an empty file". "" for any other bytes.
std::string NameFileKind(const std::uint8_t* head, std::size_t headSize, std::uint64_t size);

// Why a plug-in folder gave no plug-ins, from the names of its files, for a
// program that loads modules ending in ownSuffix (.spi, .sph or .so): it
// holds modules of another build only, and which spi loads them. "" when
// its files say nothing of the kind.
std::string ExplainNoPlugins(const std::vector<std::string>& fileNames, const std::string& ownSuffix);

}  // namespace spi::tool
