// The packed-show container at the level of streams: the trailer, the entry streams by storage
// method, the container key text and entry names as structure-block section names. The reader
// of whole show files (TLvxUnpack) is in ovLvxUnpack; the writer, ovLvxPack, belongs to the packer (tools/lvxpack).
//
// On disk (numbers little-endian), P the container's end and O its start:
//   entries | raw-deflated structure block at O + b | int64 b | ".dne"          (O = 0)
//   and optionally followed by int64 L, the length of all that      (P = size - 8, O = P - L)
#pragma once

#include "ZoDir/ovStream.h"

#include <cstdint>

// The text every damaged show reports.
inline constexpr const char* ShowFileDamagedText = "Slide-show File Damaged";
LVX_COMMON_EXCEPTION(EShowFileDamaged, EStreamError);

// Storage methods of entries (the low 8 bits of "_pm"); every other value is stored.
enum : uint8_t { lvxStored = 0, lvxDeflated = 1, lvxEnciphered = 2 };

// The key text of enciphered entries (32 hexadecimal digits), set when the player is built;
// the reader and the writer both take it from here.
const AnsiString& ContainerKeyText();

// The section name of an entry: every "[" becomes "<" and every "]" becomes ">".
WideString EncodeEntryName(const WideString& name);

// Limits of whole-entry inflation: no deflate stream expands more than about 1032 times, and
// nothing beyond the absolute limits is accepted.
inline constexpr int64_t MaxDeflateExpansion = 1032;
inline constexpr int64_t MaxInflatedEntrySize = TMemoryStream::MaxSize;
inline constexpr int64_t MaxInflatedStructureSize = 64 << 20;
// A show has one section per entry: a structure block of more sections than this, or one whose
// document would take more memory than this, is damage.
inline constexpr int64_t MaxStructureSections = 1000000;
inline constexpr int64_t MaxStructureMemory = int64_t(256) << 20;

struct TLvxTrailer {
  int64_t Start = 0;           // O
  int64_t End = 0;             // P
  int64_t StructureStart = 0;  // S = O + b
  int64_t StructureSize = 0;   // P - 12 - S
  bool WithLength = false;     // the trailer carries the container length
};

enum class TTrailerResult { NoContainer, Damaged, Found };

// Finds the container at the end of the file stream. Without ".dne" in either place there is
// none; numbers that put the container or its structure block outside the file are damage.
TTrailerResult ReadTrailer(TStream* file, TLvxTrailer& trailer);

// The whole raw-deflate data of a window, inflated into a new memory stream at position 0.
// More than `limit` bytes, or more than the window's size allows, is EShowFileDamaged, as are
// corrupt and truncated data.
TOwned<TMemoryStream> InflateWhole(TStream* window, int64_t limit);

// Where an entry lies and how it is stored, in the order OpenPackedStream takes them.
struct TLvxEntry {
  uint8_t Method = lvxStored;
  int64_t Size = 0;
  int64_t Offset = 0;  // in the file, relocated
};

// The stream of one entry [offset, offset + size) of the container file: stored entries as a
// window onto the file, deflated ones inflated whole into memory, enciphered ones through the
// cipher filter keyed by keyText. Null when the file stream is null. An entry outside the
// file, or one that does not inflate, raises EShowFileDamaged.
// The file stream belongs to the call (and then to the stream handed out), also when opening
// fails:
//   TOwned<TStream> s = OpenPackedStream(show->OpenContainerFile(), entry, show->KeyText());
TOwned<TStream> OpenPackedStream(TOwned<TStream> file, const TLvxEntry& entry, const AnsiString& keyText);
// The same with the file stream taken over only when ownsFile is set.
TOwned<TStream> OpenPackedStream(TStream* file, uint8_t method, bool ownsFile, const AnsiString& keyText,
                                 int64_t size, int64_t offset);
