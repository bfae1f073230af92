/* The binary interface between the player and the libraries it loads at run time (the FFmpeg
 * wrapper and the audio decoder libraries): the stream callback table the libraries read through,
 * the wave format, the wrapper's media record, frame buffer and audio information. C, so that
 * either side may be built by any compiler; the layouts are those of this 64-bit build, fixed
 * below, and every field is read by name. */
#ifndef LVX_DECODER_ABI_H
#define LVX_DECODER_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads, positions and sizes of the stream behind a handle. Whence 0, 1, 2: from the start, from
 * the current position, back from the end (size - offset). Failures read 0 bytes and give -1 as a
 * position or size. */
typedef struct TStreamCallbacks {
  int32_t (*Read)(void* handle, void* buffer, uint32_t count);
  int32_t (*Tell)(void* handle);
  int32_t (*Seek)(void* handle, int32_t offset, int32_t whence);
  int32_t (*Size)(void* handle);
  int64_t (*Read64)(void* handle, void* buffer, int64_t count);
  int64_t (*Tell64)(void* handle);
  int64_t (*Seek64)(void* handle, int64_t offset, int32_t whence);
  int64_t (*Size64)(void* handle);
} TStreamCallbacks;

#pragma pack(push, 1)
typedef struct TLvxWaveFormat {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
} TLvxWaveFormat;
#pragma pack(pop)

/* The no-value marker of a timestamp. */
#define LVX_NO_PTS ((int64_t)UINT64_C(0x8000000000000000))

/* Pixel formats of frame buffers. */
#define LVX_PIXEL_YUV420P 0 /* three planes */
#define LVX_PIXEL_RGB24 2   /* bytes R, G, B */

/* What the wrapper knows of an opened media; the library owns it. Fields marked "program" are
 * written by the program only. */
typedef struct TLvxMediaRecord {
  int32_t CurrentFrame; /* program: the frame last decoded, -1 none */
  int32_t RateNum;      /* video frame rate (program corrects it) */
  int32_t RateDen;
  int64_t StartTime;    /* us; the program replaces a negative value by 0 */
  int32_t VideoStream;  /* -1 none */
  int32_t AudioStream;  /* -1 none */
  int64_t MediaDuration; /* us, 0 unknown */
  int32_t CodecCode;    /* the video codec's AVCodecID */
  int32_t PictureWidth;
  int32_t PictureHeight;
  int32_t SampleAspectNum; /* 0:1 when the stream gives none */
  int32_t SampleAspectDen;
  int64_t MediaFrameCount; /* program */
  int32_t NativePixelFormat;
  int32_t TicksPerFrame;
  int32_t VideoTimeBaseNum;
  int32_t VideoTimeBaseDen;
  int32_t AvgRateNum;
  int32_t AvgRateDen;
  int32_t AudioStreamCount;
  void* AudioBuffer; /* program: 192000 bytes for decoded audio */
  int32_t AudioTimeBaseNum;
  int32_t AudioTimeBaseDen;
  const char* CodecName;
  void* VideoData;   /* program: its own data about this media */
  void* Library;     /* the library's own state */
} TLvxMediaRecord;

/* A picture: plane addresses, then line sizes, as eight words; then what GetFrameInfo reports of
 * the last frame decoded into it. */
typedef struct TLvxFrameBuffer {
  uint8_t* Planes[4];
  intptr_t LineSizes[4];
  int32_t Interlaced;
  int32_t FieldOrder; /* 1: the top field first */
  int32_t Width;
  int32_t Height;
  int32_t PixelFormat;
  int32_t FrameInterlaced; /* of the last decoded frame, until GetFrameInfo */
  int32_t FrameFieldOrder;
  int32_t Reserved;
  void* Library;
} TLvxFrameBuffer;

typedef struct TLvxAudioInfo {
  int32_t SampleRate;
  int32_t Channels;
  int32_t Reserved[3];
  int32_t BitsPerSample; /* 0 means 16 */
} TLvxAudioInfo;

/* The audio decoder libraries: GetMediaInfo(handle, callbacks, &durationMs, &dataOffset,
 * &format) answers a nonzero low byte for a stream of its format; CreateDecoder(handle,
 * callbacks, 0, user, write) a decoder or 0; Decode(decoder) delivers 16-bit interleaved PCM in
 * the reported format through write (none at the end); SetPosition(decoder, &ms) moves and writes
 * back the time reached; DestroyDecoder(decoder) frees it. */
typedef void (*TLvxDecoderWrite)(void* user, const void* data, uint32_t count);
typedef uint32_t (*TLvxGetMediaInfo)(void* handle, const TStreamCallbacks* callbacks, int32_t* durationMs,
                                     int32_t* dataOffset, TLvxWaveFormat* format);
typedef void* (*TLvxCreateDecoder)(void* handle, const TStreamCallbacks* callbacks, int32_t reserved, void* user,
                                   TLvxDecoderWrite write);
typedef void (*TLvxDestroyDecoder)(void* decoder);
typedef int32_t (*TLvxDecode)(void* decoder);
typedef int32_t (*TLvxSetPosition)(void* decoder, int32_t* ms);

/* Most bytes of decoded audio one call delivers. */
#define LVX_AUDIO_BUFFER_BYTES 192000

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(TLvxWaveFormat) == 18, "wave format");
static_assert(offsetof(TLvxMediaRecord, StartTime) == 16 && offsetof(TLvxMediaRecord, MediaDuration) == 32 &&
                  offsetof(TLvxMediaRecord, MediaFrameCount) == 64 && offsetof(TLvxMediaRecord, AudioBuffer) == 104 &&
                  offsetof(TLvxMediaRecord, CodecName) == 120 && offsetof(TLvxMediaRecord, VideoData) == 128 &&
                  sizeof(TLvxMediaRecord) == 144,
              "media record");
static_assert(offsetof(TLvxFrameBuffer, LineSizes) == 32 && offsetof(TLvxFrameBuffer, Interlaced) == 64 &&
                  sizeof(TLvxFrameBuffer) == 104,
              "frame buffer");
static_assert(offsetof(TLvxAudioInfo, BitsPerSample) == 20, "audio info");
#endif

#endif
