// The writer of packed shows: bytes before the container (any file, e.g. the player), the
// entries stored, deflated or enciphered, the raw-deflated structure block and either trailer.
//   TLvxPacker packer;
//   packer.Prefix = playerBytes;
//   packer.Add(u"Project.lvx", projectBytes, lvxDeflated);
//   packer.Add(u"pictures\\a.jpg", jpegBytes);       // stored
//   std::vector<uint8_t> show = packer.Build();
// Entry numbers are 32-bit in the structure block: a container whose entries reach beyond
// 2,147,483,647 bytes cannot be written (EStreamError).
#pragma once

#include "LvxLib2/LvxClasses/ovLvxContainer.h"

#include <optional>
#include <utility>
#include <vector>

struct TLvxPackEntry {
  WideString Name;
  std::vector<uint8_t> Data;
  // The "_pm" value written; its low 8 bits choose how the data is stored.
  int32_t Method = lvxStored;
  // Lines written in place of the computed "_ps", "_sz" or "_pm" (or added); a key whose
  // value is absent is left out. Damaged shows for tests are made this way.
  std::vector<std::pair<AnsiString, std::optional<AnsiString>>> Keys;
};

// A description of a show to write (a plain value: copy it to vary a show).
class TLvxPacker {
public:
  std::vector<uint8_t> Prefix;
  // The trailer carries the container length, so that the container starts after the prefix
  // (else the container is the whole file, prefix included).
  bool WithLength = false;
  AnsiString Version = "1.0";
  // Offsets and "strucpos" are recorded this many bytes lower than where they lie (the show
  // was written before bytes were put in front of it); the reader shifts them back.
  int64_t RecordedShift = 0;
  // Replaces the "strucpos" value; an empty optional writes the computed one.
  std::optional<AnsiString> Strucpos;
  bool WriteStrucpos = true;
  int DeflateLevel = 6;

  std::vector<TLvxPackEntry> Entries;

  TLvxPackEntry& Add(const WideString& name, std::vector<uint8_t> data, int32_t method = lvxStored);
  // The whole file: prefix, entries, structure block, trailer.
  std::vector<uint8_t> Build() const;
  // The structure block's text (UTF-8 with a byte-order mark, CR LF line ends) for entries
  // placed at the given file offsets, with the block at structurePosition.
  AnsiString StructureText(const std::vector<int64_t>& offsets, const std::vector<int64_t>& sizes,
                           int64_t structurePosition) const;
};

// Raw deflate (no zlib wrapper) of a byte block.
std::vector<uint8_t> RawDeflateBytes(const uint8_t* data, size_t size, int level = 6);
