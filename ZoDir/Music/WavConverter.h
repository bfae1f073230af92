// The converter base: reads the source stream through StreamWrapper into an input buffer,
// turns it into PCM (a plain copy here; subclasses decode), optionally converts it to a target
// format, and delivers exactly the bytes a consumer asks for, filling up with silence at the
// end of the source.
//   c->Open(info);  c->Stream = stream;  c->SetTargetFormat(MixingFormat);
//   while (c->Fill(n)) { use(c->Output->Start(), n);  c->Output->Consume(n); }
#pragma once

#include "ZoDir/Music/LocalBuffer.h"
#include "ZoDir/Music/PcmResample.h"

class TWavConverter : public TCommonObject {
  LVX_CLASS(TWavConverter)
public:
  TWavConverter();
  void Dispose() override;
  virtual void Seek(uint32_t ms);
  virtual bool Convert(TLocalBuffer* input);
  virtual bool ReadInput();
  virtual bool Open(const TMediaInfo& info);
  // Makes the output hold at least n bytes; false when nothing real is left (all silence) or
  // a conversion failed.
  virtual bool Fill(uint32_t n);

  void SetTargetFormat(const WAVEFORMATEX& format);
  void SeekStream(int64_t offset, int32_t whence);

  TMediaInfo MediaInfo{};
  TPcmResampler* Resampler = nullptr;
  WAVEFORMATEX TargetFormat{};
  double Position = 0;  // ms of source converted so far
  TStream* Stream = nullptr;  // not owned
  TLocalBuffer* Input = nullptr;
  TLocalBuffer* Output = nullptr;
  uint32_t BlockSize = 4096;

private:
  void PadTo(uint32_t n, uint8_t silence);
};
