/*
 * Turns a JPEG held in memory into a DIB section through libjpeg. LoadFromStream copies the stream
 * and reads the header for the size and colour kind; DecodeJpegToDib later opens a fresh library
 * session on the same bytes and decodes them at a chosen scale. Each session lives in a TJpegJob,
 * which Prepare sets up and whose destructor closes the library. The create, header, start, read
 * and finish calls run as steps under Guarded. An exception from a callback waits in Pending until
 * the library has returned and then takes precedence over a library error number.
 */
#include "ZoDir/Win32/winJpeg.h"

#include "LvxLib2/Win32/oxLoadCallBack.h"

#include <csetjmp>
#include <cstdio>
#include <exception>
#include <vector>

#include <jpeglib.h>

// ---- TJPEGData ----------------------------------------------------------------------------
TJPEGData::TJPEGData() : Data(new TMemoryStream()) {}

void TJPEGData::Dispose() {
  FreeAndNil(Data);
  TCommonRefObject::Dispose();
}

// ---- the library session ------------------------------------------------------------------
// libjpeg reports fatal errors through error_exit, which must not unwind C++ frames through the
// C library: it jumps back to the guard of the step that called into the library, and the
// error is raised once the library has returned. The steps hold no objects with destructors.
namespace {

struct TJpegJob;

// Pub has to stay the first member: ErrorExit receives libjpeg's pointer to it and casts that back
// to the whole struct. TProgressMgr depends on the same layout.
struct TErrorMgr {
  jpeg_error_mgr Pub;
  jmp_buf Jump;
};

struct TProgressMgr {
  jpeg_progress_mgr Pub;
  TJpegJob* Job;
};

inline constexpr int32_t RowBatch = 16;

// One decompression session. The library keeps pointers to Error and Monitor inside this object,
// so a job must not be copied or moved once Prepare has run.
struct TJpegJob {
  jpeg_decompress_struct Info{};
  TErrorMgr Error{};
  TProgressMgr Monitor{};
  bool Created = false;
  TJpegImage* Image = nullptr;
  const uint8_t* Source = nullptr;
  size_t SourceSize = 0;
  // Reading: the destination rows, top row first.
  uint8_t** Rows = nullptr;
  bool Cmyk = false;
  uint8_t* CmykRows[RowBatch] = {};
  bool Stopped = false;
  int32_t LastPercent = -1;
  std::exception_ptr Pending;  // raised by a callback while the library ran

  ~TJpegJob() {
    if (Created) jpeg_destroy_decompress(&Info);
  }
};

void ErrorExit(j_common_ptr info) { longjmp(reinterpret_cast<TErrorMgr*>(info->err)->Jump, 1); }
void OutputMessage(j_common_ptr) {}
// Warnings arrive here too and are dropped, so decoding continues past damage that libjpeg can
// bridge.
void EmitMessage(j_common_ptr, int) {}

// Runs inside a library call, where a C++ exception must not pass through the C frames. It is
// parked in Pending and reported as false, and ProgressMonitor then jumps out.
bool Notify(TJpegJob* job, TProgressStage stage, int32_t percent) noexcept {
  try {
    job->Image->Progress(job->Image, stage, percent);
    return true;
  } catch (...) {
    job->Pending = std::current_exception();
    return false;
  }
}

void ProgressMonitor(j_common_ptr info) {
  TJpegJob* job = reinterpret_cast<TProgressMgr*>(info->progress)->Job;
  const jpeg_progress_mgr* p = info->progress;
  if (p->pass_limit <= 0 || p->total_passes <= 0) return;
  // Finished passes plus the fraction of the current one, over the expected passes: 50 of 200 rows
  // in the second of two passes gives (0.25 + 1) * 100 / 2 = 62.5, reported as 63.
  const double done = (double(p->pass_counter) / double(p->pass_limit) + p->completed_passes) * 100.0 /
                      p->total_passes;
  const int32_t percent = int32_t(done + 0.5);
  if (percent == job->LastPercent) return;
  job->LastPercent = percent;
  if (!Notify(job, psRunning, percent)) longjmp(job->Error.Jump, 2);
}

bool GoOn(TJpegJob* job) noexcept {
  try {
    return LoadCallback(job->Image);
  } catch (...) {
    job->Pending = std::current_exception();
    return false;
  }
}

using TStep = void (*)(TJpegJob* job);

// The jump target is valid only while this frame is live, so a step must make its library calls
// before it returns. False covers both jump values; Pending tells a callback's exception from a
// library error.
bool Guarded(TJpegJob* job, TStep step) {
  if (setjmp(job->Error.Jump) != 0) return false;
  step(job);
  return true;
}

void StepCreate(TJpegJob* job) {
  // Set before the call so that the destructor also cleans up after a creation that fails halfway.
  // Info starts zeroed, which jpeg_destroy_decompress accepts.
  job->Created = true;
  jpeg_create_decompress(&job->Info);
}

void StepHeader(TJpegJob* job) {
  jpeg_mem_src(&job->Info, const_cast<unsigned char*>(job->Source), static_cast<unsigned long>(job->SourceSize));
  jpeg_read_header(&job->Info, TRUE);
}

void StepStart(TJpegJob* job) { jpeg_start_decompress(&job->Info); }

// CMYK as most writers store it (inverted, with the Adobe marker) or plain.
void CmykToBgr(const uint8_t* in, uint8_t* out, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    // Here 255 means no ink, so each colour is its channel scaled by k and rounded: 200 with k =
    // 128 gives (25600 + 127) / 255 = 100.
    out[0] = uint8_t((y * k + 127) / 255);
    out[1] = uint8_t((m * k + 127) / 255);
    out[2] = uint8_t((c * k + 127) / 255);
  }
}

void StepRead(TJpegJob* job) {
  jpeg_decompress_struct* info = &job->Info;
  const JDIMENSION height = info->output_height;
  while (info->output_scanline < height) {
    const JDIMENSION first = info->output_scanline;
    // The last batch may be short: 40 rows are read as 16, 16 and 8.
    const JDIMENSION batchEnd = first + RowBatch < height ? first + RowBatch : height;
    // jpeg_read_scanlines may deliver fewer rows than asked for, so the batch is repeated from
    // output_scanline until it is full.
    while (info->output_scanline < batchEnd) {
      const JDIMENSION at = info->output_scanline;
      if (job->Cmyk) {
        const JDIMENSION got = jpeg_read_scanlines(info, job->CmykRows, batchEnd - at);
        for (JDIMENSION i = 0; i < got; ++i)
          CmykToBgr(job->CmykRows[i], job->Rows[at + i], info->output_width, info->saw_Adobe_marker);
      } else {
        jpeg_read_scanlines(info, job->Rows + at, batchEnd - at);
      }
    }
    // Asked between batches, outside any library call. Stopped is set both for a plain refusal and
    // for an exception; the latter also leaves Pending filled.
    if (!GoOn(job)) {
      job->Stopped = true;
      return;
    }
  }
}

void StepFinish(TJpegJob* job) { jpeg_finish_decompress(&job->Info); }

[[noreturn]] void RaiseJpegError(TJpegJob& job) {
  if (job.Pending) std::rethrow_exception(job.Pending);
  throw CreateFmt<EJPEG>("JPEG error #%d", {job.Error.Pub.msg_code});
}

void Prepare(TJpegJob& job, TJPEGData* data) {
  // The error manager must be in place before StepCreate, which already reports through it. The
  // defaults are filled in first because jpeg_std_error would overwrite the three handlers.
  job.Info.err = jpeg_std_error(&job.Error.Pub);
  job.Error.Pub.error_exit = ErrorExit;
  job.Error.Pub.output_message = OutputMessage;
  job.Error.Pub.emit_message = EmitMessage;
  // The library reads straight from this buffer, so the data must stay unchanged for the life of
  // the job.
  job.Source = data->Data->Data();
  job.SourceSize = size_t(data->Data->GetSize());
  if (!Guarded(&job, StepCreate)) RaiseJpegError(job);
  if (!Guarded(&job, StepHeader)) RaiseJpegError(job);
}

bool IsAbort(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const EAbort&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

// ---- TJpegImage ---------------------------------------------------------------------------
TJpegImage::TJpegImage() : FData(new TJPEGData()) {}

void TJpegImage::Dispose() {
  if (FData) {
    TCommonRefObject::Release(FData);
    FData = nullptr;
  }
  TProgress::Dispose();
}

void TJpegImage::Progress(TCommonObject* sender, TProgressStage stage, int32_t percent) {
  if (OnProgress) OnProgress(sender, stage, percent);
}

void TJpegImage::LoadFromStream(TStream* stream) {
  const int64_t count = stream->GetSize() - stream->GetPosition();
  FData->Data->Clear();
  // Reset before anything can fail, so an image whose load failed reports a size of 0 x 0.
  FData->Width = FData->Height = 0;
  FData->Grayscale = false;
  // An empty rest of the stream is no error: the size stays 0 x 0 and Changed is not called.
  if (count <= 0) return;
  if (count > TMemoryStream::MaxSize || FData->Data->CopyFrom(stream, count) != count) throw EStreamReadError();
  TJpegJob job;
  job.Image = this;
  Prepare(job, FData);
  FData->Width = int32_t(job.Info.image_width);
  FData->Height = int32_t(job.Info.image_height);
  FData->Grayscale = job.Info.jpeg_color_space == JCS_GRAYSCALE;
  ProgressiveEncoding = jpeg_has_multiple_scans(&job.Info);
  Changed();
}

TFastDIB* DecodeJpegToDib(TJpegImage* image, int32_t scale) {
  // Puts the caller's Scale back on every way out, exceptions included.
  struct TRestoreScale {
    TJpegImage* Image;
    TJPEGScale Saved;
    ~TRestoreScale() { Image->Scale = Saved; }
  } restore{image, image->Scale};
  image->Scale = TJPEGScale(scale < 0 ? 0 : scale > 3 ? 3 : scale);

  TJpegJob job;
  job.Image = image;
  Prepare(job, image->Data());
  jpeg_decompress_struct& info = job.Info;
  job.Monitor.Pub.progress_monitor = ProgressMonitor;
  job.Monitor.Job = &job;
  // Set after Prepare because jpeg_create_decompress clears the struct apart from its error
  // manager and client data.
  info.progress = &job.Monitor.Pub;

  info.scale_num = 1;
  // Scale 0 to 3 gives a denominator of 1, 2, 4 or 8. libjpeg rounds the size up: 1001 pixels at
  // scale 2 become 251.
  info.scale_denom = 1u << image->Scale;
  info.do_block_smoothing = image->Smoothing ? TRUE : FALSE;
  info.buffered_image = FALSE;
  const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  if (grey) info.out_color_space = JCS_GRAYSCALE;
  else if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) info.out_color_space = JCS_CMYK;
  else info.out_color_space = JCS_EXT_BGR;
  const bool quantize = grey || image->PixelFormat == jf8Bit;
  if (quantize) {
    info.quantize_colors = TRUE;
    info.desired_number_of_colors = 236;
  }
  if (image->Performance == jpBestSpeed) {
    info.dct_method = JDCT_IFAST;
    info.two_pass_quantize = FALSE;
    info.dither_mode = JDITHER_ORDERED;
  }
  job.Cmyk = !quantize && info.out_color_space == JCS_CMYK;

  image->Progress(image, psStarting, 0);
  // For a file with several scans this step already reads them through, reporting progress. An
  // EAbort raised here goes on to the caller, as there are no rows to keep yet.
  if (!Guarded(&job, StepStart)) RaiseJpegError(job);

  TOwned<TFastDIB> dib = MakeOwned<TFastDIB>();
  const int32_t width = int32_t(info.output_width);
  const int32_t height = int32_t(info.output_height);
  // Top-down, so that the decoder writes the picture (and first touches its pages) in memory
  // order; the level bitmaps address rows through the DIB's row table either way.
  dib->SetSize(width, -height, quantize ? 8 : 24);
  image->HasPalette = false;
  image->PaletteSize = 0;
  if (quantize && info.colormap) {
    const int n = info.actual_number_of_colors;
    for (int i = 0; i < n && i < 256; ++i) {
      RGBQUAD& q = image->Palette[i];
      if (info.out_color_components == 1) {
        q.rgbRed = q.rgbGreen = q.rgbBlue = info.colormap[0][i];
      } else {
        q.rgbRed = info.colormap[0][i];
        q.rgbGreen = info.colormap[1][i];
        q.rgbBlue = info.colormap[2][i];
      }
      q.rgbReserved = 0;
      dib->Info.bmiColors[i] = q;
    }
    image->PaletteSize = n;
    image->HasPalette = true;
  }
  std::vector<uint8_t*> rows(static_cast<size_t>(height));
  // Entry y is the y-th row from the top of the picture, whichever way the DIB is stored.
  for (int32_t y = 0; y < height; ++y) rows[size_t(y)] = dib->ScanLine(dib->Height > 0 ? height - 1 - y : y);
  job.Rows = rows.data();
  std::vector<uint8_t> cmyk;
  if (job.Cmyk) {
    cmyk.resize(size_t(width) * 4 * RowBatch);
    for (int32_t i = 0; i < RowBatch; ++i) job.CmykRows[i] = cmyk.data() + size_t(i) * size_t(width) * 4;
  }

  bool aborted = false;
  if (!Guarded(&job, StepRead)) {
    // An EAbort from the progress handler ends the decoding quietly; a library error or another
    // exception is raised, and the owned DIB is freed on the way.
    if (!job.Pending || !IsAbort(job.Pending)) RaiseJpegError(job);
    aborted = true;
  }
  if (job.Stopped && job.Pending && !IsAbort(job.Pending)) std::rethrow_exception(job.Pending);
  if (aborted || job.Stopped) {
    // jpeg_finish_decompress reports an error when rows are still unread, so a picture cut short
    // is aborted instead.
    jpeg_abort_decompress(&info);
  } else if (!Guarded(&job, StepFinish)) {
    RaiseJpegError(job);
  }
  image->Progress(image, psEnding, 100);
  return dib.release();
}
