/*
 * Decodes a JPEG or WebP near the target size and lets LanczosResampler finish the reduction.
 * decodeScaled picks the decoder by signature. For a JPEG, startJpeg fixes the scale, then a
 * second thread pushes rows through a RowPipe while the calling thread filters them; a WebP is
 * decoded whole at its reduced size and filtered afterwards. A decoder failure ends in nullopt
 * rather than an exception. The header functions walk the container structure alone and decode no
 * pixels.
 */
#include "core/image/scaled_decode.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <webp/decode.h>
#include <webp/demux.h>

#include "core/image/engine.h"
#include "core/image/format_sniff.h"
#include "core/image/jpeg_decompressor.h"
#include "core/image/lanczos_resampler.h"

namespace tarnwick::image::detail {
namespace {

// Also the length of the row pointer array in decodeJpegRows, so a pipe's batchRows must not
// exceed it.
constexpr int kMaxBatchRows = 16;

bool withinLimits(std::int64_t w, std::int64_t h) {
  return w >= 1 && h >= 1 && w <= kLimits.maxSide && h <= kLimits.maxSide &&
         w * h <= kLimits.maxArea;
}

using JpegDecoder = JpegDecompressor;

// Reads the header and starts a decode at the chosen scale; false when libjpeg fails or the
// file is one the engine should read (colour model, warnings).
bool startJpeg(JpegDecoder& d, ImageBytes bytes, int dstW, int dstH) {
  // An error that jumps to d.errors.jump lands here with a nonzero value. The jump target is valid
  // only while this function runs, so decodeJpegRows has to set its own.
  if (setjmp(d.errors.jump)) return false;
  jpeg_decompress_struct& c = d.cinfo;
  // libjpeg reads from these bytes in place, so they must outlive the whole decode, not just this
  // call.
  jpeg_mem_src(&c, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK) return false;
  if (!withinLimits(c.image_width, c.image_height) || d.errors.warned) return false;
  // Grey stays at one channel and three-component colour becomes RGB; other models, such as CMYK,
  // are left to the engine.
  if (c.jpeg_color_space == JCS_GRAYSCALE && c.num_components == 1) {
    c.out_color_space = JCS_GRAYSCALE;
  } else if ((c.jpeg_color_space == JCS_YCbCr || c.jpeg_color_space == JCS_RGB) &&
             c.num_components == 3) {
    c.out_color_space = JCS_RGB;
  } else {
    return false;
  }
  // The scale has to be set after the header is read, which fills in defaults, and before the
  // start, which works out output_width and output_height from it.
  c.scale_num = 1;
  c.scale_denom =
      unsigned(jpegScaleDenominator(int(c.image_width), int(c.image_height), dstW, dstH));
  // The filter still reduces at least twice, so smooth chroma upsampling would not show;
  // the merged one is much faster.
  c.do_fancy_upsampling = FALSE;
  // For a progressive file this call already reads the scans, so damage in them can show up as a
  // warning here.
  jpeg_start_decompress(&c);
  return !d.errors.warned;
}

// Batches of decoded rows handed from the decoding thread to the filtering one: the two take
// about as long, so they overlap. A few batches in flight keep the memory small.
class RowPipe {
 public:
  RowPipe(std::size_t batchBytes, int batchRows) : batchRows_(batchRows) {
    for (auto& slot : slots_) slot.rows.resize(batchBytes);
  }
  int batchRows() const { return batchRows_; }

  // Producer: a free batch to fill, then publish it with the rows filled.
  std::uint8_t* acquire() {
    // Waits while all four slots are full. The slot handed out is not counted in filled_ until
    // publish, so the producer writes it without holding the lock. Null after cancel tells the
    // producer to stop.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return filled_ < kSlots || cancelled_; });
    return cancelled_ ? nullptr : slots_[head_].rows.data();
  }
  void publish(int rows) {
    {
      std::lock_guard lock(mutex_);
      slots_[head_].count = rows;
      head_ = (head_ + 1) % kSlots;
      ++filled_;
    }
    changed_.notify_all();
  }
  // The producer must call this on failure too: without done_, drain would wait forever once the
  // slots are empty.
  void finish(bool ok) {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
      ok_ = ok;
    }
    changed_.notify_all();
  }

  // Consumer: every batch in order; false when the producer failed.
  template <typename Take>
  bool drain(Take take) {
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return filled_ > 0 || done_; });
      // Nothing left and the wait is over, so done_ is set and ok_ is final.
      if (filled_ == 0) return ok_;
      // After a failure the batches still queued are dropped, since the result will be thrown
      // away.
      if (done_ && !ok_) return false;
      Slot& slot = slots_[tail_];
      // The filter runs unlocked so that the producer can fill other slots meanwhile. This slot
      // still counts in filled_, so it cannot be overwritten before take returns.
      lock.unlock();
      take(slot.rows.data(), slot.count);
      lock.lock();
      tail_ = (tail_ + 1) % kSlots;
      --filled_;
      lock.unlock();
      changed_.notify_all();
    }
  }
  void cancel() {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    changed_.notify_all();
  }

 private:
  static constexpr int kSlots = 4;
  struct Slot {
    std::vector<std::uint8_t> rows;
    int count = 0;
  };
  const int batchRows_;
  std::array<Slot, kSlots> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // head_ is the next slot to fill, tail_ the next to read, and filled_ counts those published but
  // not yet released. These and the flags below are guarded by mutex_.
  int head_ = 0, tail_ = 0, filled_ = 0;
  bool done_ = false, ok_ = false, cancelled_ = false;
};

// Decodes every row into the pipe; false on an error or a warning (damaged data, a premature
// end), which the engine reports or handles as it does for any read.
bool decodeJpegRows(JpegDecoder& d, RowPipe* pipe) {
  // Set again on the decoding thread, as a jump must not cross threads. No lock is held during the
  // libjpeg calls, so jumping out leaves the pipe usable for finish.
  if (setjmp(d.errors.jump)) return false;
  jpeg_decompress_struct& c = d.cinfo;
  const std::size_t stride = std::size_t(c.output_width) * c.output_components;
  while (c.output_scanline < c.output_height) {
    std::uint8_t* batch = pipe->acquire();
    if (!batch) return false;
    JSAMPROW pointers[kMaxBatchRows];
    int rows = 0;
    while (rows < pipe->batchRows() && c.output_scanline < c.output_height) {
      // libjpeg may return fewer rows than asked, so the rest of the batch is requested again from
      // where it stopped. With 40 output rows the batches hold 16, 16 and 8.
      for (int i = rows; i < pipe->batchRows(); ++i) pointers[i] = batch + std::size_t(i) * stride;
      const JDIMENSION n =
          jpeg_read_scanlines(&c, pointers + rows, JDIMENSION(pipe->batchRows() - rows));
      if (d.errors.warned || n == 0) return false;
      rows += int(n);
    }
    pipe->publish(rows);
  }
  // Reads on to the end of the image, so a file cut off after its last row can still raise a
  // warning.
  jpeg_finish_decompress(&c);
  return !d.errors.warned;
}

std::optional<ScaledPixels> decodeJpeg(ImageBytes bytes, int width, int height) {
  auto decoder = std::make_unique<JpegDecoder>();
  if (!startJpeg(*decoder, bytes, width, height)) return std::nullopt;
  const jpeg_decompress_struct& c = decoder->cinfo;
  const int channels = c.output_components;
  const int srcW = int(c.output_width);
  LanczosResampler resampler(srcW, int(c.output_height), width, height, channels, false);
  RowPipe pipe(std::size_t(srcW) * channels * kMaxBatchRows, kMaxBatchRows);
  std::thread producer;
  try {
    producer = std::thread([&] { pipe.finish(decodeJpegRows(*decoder, &pipe)); });
  } catch (const std::system_error&) {
    return std::nullopt;  // no thread to be had: the engine reads it
  }
  const std::size_t stride = std::size_t(srcW) * channels;
  const bool ok = pipe.drain([&](const std::uint8_t* rows, int count) {
    for (int i = 0; i < count; ++i) resampler.pushRow(rows + std::size_t(i) * stride);
  });
  pipe.cancel();
  // The thread uses the decoder and the pipe by reference, so it must end before either is
  // destroyed.
  producer.join();
  if (!ok) return std::nullopt;
  return ScaledPixels{width, height, channels, std::move(resampler.result())};
}

// Frees the decoder's pixels on each way out of decodeWebp. It points into config, so it must be
// declared after it.
struct WebPBuffer {
  WebPDecBuffer* buffer;
  ~WebPBuffer() { WebPFreeDecBuffer(buffer); }
};

std::optional<ScaledPixels> decodeWebp(ImageBytes bytes, int width, int height) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::nullopt;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK) {
    return std::nullopt;
  }
  const WebPBitstreamFeatures& f = config.input;
  if (f.has_animation || !withinLimits(f.width, f.height)) return std::nullopt;
  // Scales down only: 4000 wide for a target of 100 decodes at 400, while a target of 1500 would
  // want 6000 and so keeps 4000.
  const int scaledW = std::min(f.width, kHeadroom * width);
  const int scaledH = std::min(f.height, kHeadroom * height);
  if (scaledW < f.width || scaledH < f.height) {
    config.options.use_scaling = 1;
    config.options.scaled_width = scaledW;
    config.options.scaled_height = scaledH;
  }
  config.options.use_threads = 1;
  const bool alpha = f.has_alpha != 0;
  // Premultiplied, so that the scaler and the filter weight colours by their coverage.
  config.output.colorspace = alpha ? MODE_rgbA : MODE_RGB;
  WebPBuffer hold{&config.output};
  if (WebPDecode(bytes.data(), bytes.size(), &config) != VP8_STATUS_OK) return std::nullopt;
  const WebPRGBABuffer& rgba = config.output.u.RGBA;
  const int channels = alpha ? 4 : 3;
  LanczosResampler resampler(config.output.width, config.output.height, width, height, channels,
                             alpha, true);
  for (int y = 0; y < config.output.height; ++y) {
    // Rows are stepped by the decoder's own stride, which need not equal width times channels.
    resampler.pushRow(rgba.rgba + std::size_t(y) * std::size_t(rgba.stride));
  }
  return ScaledPixels{width, height, channels, std::move(resampler.result())};
}

}  // namespace

// Tries 8, 4, then 2 and takes the first that leaves both sides at least kHeadroom times the
// target, rounding up as libjpeg does. 2400 x 1600 to 60 x 40 gives 300 x 200 at 1/8, enough for
// 240 x 160; to 100 x 67 it needs 400 x 268, so 1/4 (600 x 400) is chosen.
int jpegScaleDenominator(int srcW, int srcH, int dstW, int dstH) {
  for (int d = 8; d > 1; d /= 2) {
    const std::int64_t w = (std::int64_t(srcW) + d - 1) / d;
    const std::int64_t h = (std::int64_t(srcH) + d - 1) / d;
    if (w >= std::int64_t(kHeadroom) * dstW && h >= std::int64_t(kHeadroom) * dstH) return d;
  }
  return 1;
}

bool isJpeg(ImageBytes b) { return extensionFromBytes(b) == ".jpg"; }

bool isWebp(ImageBytes b) { return extensionFromBytes(b) == ".webp"; }

std::optional<WebpHeader> webpHeader(ImageBytes bytes) {
  WebPBitstreamFeatures f;
  if (!isWebp(bytes) || WebPGetFeatures(bytes.data(), bytes.size(), &f) != VP8_STATUS_OK ||
      f.has_animation || !withinLimits(f.width, f.height)) {
    return std::nullopt;
  }
  WebpHeader header{f.width, f.height, {}, {}, {}};
  const WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&data), WebPDemuxDelete);
  if (!demux) return std::nullopt;
  const std::uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
  const auto chunk = [&](std::uint32_t flag, const char* id, std::vector<std::uint8_t>& to) {
    WebPChunkIterator it;
    if ((flags & flag) && WebPDemuxGetChunk(demux.get(), id, 1, &it)) {
      // The chunk points into the input, so it is copied for the header to outlive those bytes.
      to.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
      WebPDemuxReleaseChunkIterator(&it);
    }
  };
  chunk(ICCP_FLAG, "ICCP", header.icc);
  chunk(EXIF_FLAG, "EXIF", header.exif);
  // Chunk names have four characters; the trailing space belongs to this one.
  chunk(XMP_FLAG, "XMP ", header.xmp);
  return header;
}

std::size_t jpegHeaderLength(ImageBytes b) {
  if (!isJpeg(b)) return b.size();
  // Starts after the two-byte start marker. A broken structure falls back to the full size, so the
  // reader then gets everything.
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) return b.size();
    const std::uint8_t marker = b[i + 1];
    if (marker == 0xFF) {
      ++i;  // fill byte
      continue;
    }
    // These markers stand alone, with no length field after them.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      i += 2;
      continue;
    }
    // Big-endian, and it counts its own two bytes: FF E1 00 10 at offset 2 has length 16, so the
    // next marker is at 20. The loop condition keeps the subtraction below from wrapping.
    const std::size_t length = std::size_t(b[i + 2]) << 8 | b[i + 3];
    if (length < 2 || length > b.size() - i - 2) return b.size();
    i += 2 + length;
    // Tested after the advance, so that the scan header itself is included.
    if (marker == 0xDA) return i;
  }
  return b.size();
}

std::optional<ScaledPixels> decodeScaled(ImageBytes bytes, int width, int height) {
  if (width < 1 || height < 1) return std::nullopt;
  if (isJpeg(bytes)) return decodeJpeg(bytes, width, height);
  if (isWebp(bytes)) return decodeWebp(bytes, width, height);
  return std::nullopt;
}

}  // namespace tarnwick::image::detail
