// A growable byte block that knows the wave format of the PCM it holds, filled at its end and
// consumed from its front.
#pragma once

#include "ZoDir/Music/MusicTypes.h"

class TLocalBuffer : public TCommonObject {
  LVX_CLASS(TLocalBuffer)
public:
  TLocalBuffer();
  void Dispose() override;

  // Capacity += n; the contents are kept.
  void Grow(uint32_t n);
  // At least n bytes free afterwards.
  void Reserve(uint32_t n);
  uint32_t FreeSpace() const { return Capacity - Count; }
  // Reads up to the end position (and the free space) through StreamWrapper; true when bytes
  // arrived.
  bool ReadFromStream(TStream* stream, int64_t endPosition);
  // Moves all of other's bytes behind ours; "Buffer overrun" when they do not fit.
  bool Append(TLocalBuffer* other);
  void Consume(uint32_t n);
  uint8_t* Start() const { return Memory; }
  uint8_t* Tail() const { return Memory + Count; }

  uint8_t* Memory = nullptr;
  uint32_t Capacity = 0;
  uint32_t Count = 0;
  WAVEFORMATEX Format;
};
