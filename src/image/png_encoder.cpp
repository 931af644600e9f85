// The PNG encoder: rows filtered and deflated in bands, one band a task, so
// that threads compress at once and the bands join into one zlib stream.
#include "image/png_encoder.h"

#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace lumencrop {

namespace {

constexpr std::string_view SIGNATURE = "\x89PNG\r\n\x1a\n";
// zlib's level 3 unless png_level says otherwise. On a 3840x2160 desktop,
// one thread: a photograph under four terminals took 2.27 MB in 120 ms at
// level 1, 2.18 MB in 130 ms at 2, 2.10 MB in 157 ms at 3 and 1.93 MB in
// 210 ms at 4; tiled terminals 1.68 MB in 90 ms, 1.64 MB in 95 ms, 1.61 MB
// in 85 ms and 1.54 MB in 170 ms. Level 3 keeps the files within 1.2 times
// grim's (libpng at level 6, every filter tried) for little more time.
constexpr int DEFAULT_LEVEL = 3;
constexpr unsigned MAX_THREADS = 8;
// About this much filtered data a band: big enough that the restart of the
// deflate window at each band costs little, small enough that two threads
// share a 4K screen's 24 bands evenly. The same for every thread count, so
// the output does not depend on it.
constexpr std::size_t BAND_BYTES = std::size_t{1} << 20;
// A sync flush ends a band with an empty stored block; deflateBound does
// not count it.
constexpr std::size_t FLUSH_BYTES = 16;

// PNG filter type "Up" for every row: each byte minus the one above it.
// Measured at level 1 on 3840x2160 images, one thread: on a gradient with
// noise Up gave 7.97 MB against 8.45 MB for Sub and 8.76 MB for Paeth, on
// flat window-like areas with text 204 kB against 473 kB and 195 kB (flat
// areas repeat whole rows, which become runs of zeros); Up and Sub filter as
// fast as a subtraction goes, Paeth took 1.3 to 1.9 times as long in all.
// The first row has nothing above it and is compared with zeros.
constexpr unsigned char FILTER_UP = 2;

void filter_row(const unsigned char* row, const unsigned char* above, std::size_t length,
                unsigned char* out) {
  out[0] = FILTER_UP;
  if (above == nullptr) {
    std::copy(row, row + length, out + 1);
    return;
  }
  for (std::size_t i = 0; i < length; ++i) {
    out[i + 1] = static_cast<unsigned char>(row[i] - above[i]);
  }
}

void append_u32(std::string& out, std::uint32_t value) {
  const std::array<char, 4> bytes{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                                  static_cast<char>(value >> 8), static_cast<char>(value)};
  out.append(bytes.data(), bytes.size());
}

std::uint32_t crc_of(std::uint32_t crc, std::string_view bytes) {
  // zlib takes a null buffer as a request for the initial value.
  if (bytes.empty()) return crc;
  return static_cast<std::uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

void append_chunk(std::string& out, std::string_view type, std::string_view data) {
  append_u32(out, static_cast<std::uint32_t>(data.size()));
  out.append(type);
  out.append(data);
  append_u32(out, crc_of(crc_of(0, type), data));
}

// The two bytes before the deflate data: deflate with a 32 KiB window, the
// level's class, and the check bits that make the pair a multiple of 31.
std::array<char, 2> zlib_header(int level) {
  const unsigned method = 0x78;
  const unsigned level_class = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
  unsigned flags = level_class << 6;
  flags += 31 - (method * 256 + flags) % 31;
  return {static_cast<char>(method), static_cast<char>(flags)};
}

// One band's part of the image data, compressed.
struct Band {
  std::uint32_t first_row = 0;
  std::uint32_t rows = 0;
  std::unique_ptr<unsigned char[]> deflated;  // room for deflateBound
  std::size_t deflated_size = 0;
  std::size_t filtered_size = 0;  // input to deflate
  std::uint32_t adler = 1;        // of the filtered bytes
  std::uint32_t crc = 0;          // of its IDAT chunk so far
};

// Deflate state and filter buffer owned by one thread.
class BandCompressor {
 public:
  BandCompressor(const RgbImage& image, int level, std::size_t max_filtered)
      : image_(image),
        level_(level),
        filtered_(std::make_unique_for_overwrite<unsigned char[]>(max_filtered)) {
    // A raw stream: the zlib header and checksum are written once for all.
    ready_ = deflateInit2(&stream_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~BandCompressor() {
    if (ready_) deflateEnd(&stream_);
  }
  BandCompressor(const BandCompressor&) = delete;
  BandCompressor& operator=(const BandCompressor&) = delete;
  BandCompressor(BandCompressor&&) = delete;
  BandCompressor& operator=(BandCompressor&&) = delete;

  // False when zlib could not get its memory.
  bool compress(Band& band, std::size_t capacity, bool first, bool last) {
    if (!ready_ || deflateReset(&stream_) != Z_OK) return false;
    const std::size_t stride = std::size_t{image_.width} * 3;
    const auto* pixels = reinterpret_cast<const unsigned char*>(image_.pixels.data());
    unsigned char* out = filtered_.get();
    for (std::uint32_t r = 0; r < band.rows; ++r) {
      const std::size_t row = std::size_t{band.first_row} + r;
      const unsigned char* above = row == 0 ? nullptr : pixels + (row - 1) * stride;
      filter_row(pixels + row * stride, above, stride, out);
      out += stride + 1;
    }
    band.filtered_size = static_cast<std::size_t>(out - filtered_.get());
    band.adler = static_cast<std::uint32_t>(adler32_z(1, filtered_.get(), band.filtered_size));

    // Every size fits in a uInt: a band is at most one row when a row
    // exceeds BAND_BYTES, and a row of 2^28 pixels is under 2^30 bytes.
    stream_.next_in = filtered_.get();
    stream_.avail_in = static_cast<uInt>(band.filtered_size);
    stream_.next_out = band.deflated.get();
    stream_.avail_out = static_cast<uInt>(capacity);
    // A sync flush ends on a byte boundary, so the next band's raw deflate
    // data can follow it directly.
    const int result = deflate(&stream_, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (result != (last ? Z_STREAM_END : Z_OK) || stream_.avail_in != 0 || stream_.avail_out == 0) {
      return false;
    }
    band.deflated_size = capacity - stream_.avail_out;
    // The chunk's CRC-32 here rather than after, where it would take one
    // thread through every compressed byte.
    band.crc = crc_of(0, "IDAT");
    if (first) band.crc = crc_of(band.crc, std::string_view(zlib_header(level_).data(), 2));
    band.crc =
        static_cast<std::uint32_t>(crc32_z(band.crc, band.deflated.get(), band.deflated_size));
    return true;
  }

 private:
  const RgbImage& image_;
  int level_;
  std::unique_ptr<unsigned char[]> filtered_;
  z_stream stream_{};
  bool ready_ = false;
};

// The bands of an image and their order of work. The layout depends on the
// image's shape only, so the output does not depend on the threads.
std::vector<Band> plan_bands(const RgbImage& image, std::vector<std::size_t>& capacities) {
  const std::size_t filtered_row = std::size_t{image.width} * 3 + 1;
  const std::uint32_t rows_per_band = static_cast<std::uint32_t>(
      std::clamp<std::size_t>(BAND_BYTES / filtered_row, 1, image.height));
  std::vector<Band> bands;
  bands.reserve((image.height + rows_per_band - 1) / rows_per_band);
  capacities.reserve(bands.capacity());
  for (std::uint32_t row = 0; row < image.height; row += rows_per_band) {
    Band& band = bands.emplace_back();
    band.first_row = row;
    band.rows = std::min(rows_per_band, image.height - row);
    // Untouched pages of the room left over are never mapped in.
    const std::size_t capacity =
        deflateBound(nullptr, static_cast<uLong>(band.rows * filtered_row)) + FLUSH_BYTES;
    band.deflated = std::make_unique_for_overwrite<unsigned char[]>(capacity);
    capacities.push_back(capacity);
  }
  return bands;
}

// The file around the compressed bands.
std::string assemble(const RgbImage& image, const std::vector<Band>& bands, int level,
                     std::uint32_t density_per_metre) {
  std::size_t total = SIGNATURE.size() + 25 + 21 + 12 + 12 + 2 + 4;
  for (const Band& band : bands) total += band.deflated_size + 12;
  std::string png;
  png.reserve(total);
  png.append(SIGNATURE);

  std::string header;
  append_u32(header, image.width);
  append_u32(header, image.height);
  // 8 bits a sample, colour type 2 (RGB), deflate, adaptive filtering, not
  // interlaced.
  header.append({8, 2, 0, 0, 0});
  append_chunk(png, "IHDR", header);

  std::string density;
  append_u32(density, density_per_metre);
  append_u32(density, density_per_metre);
  density.push_back(1);  // the unit is the metre
  append_chunk(png, "pHYs", density);

  // One IDAT chunk a band: the zlib header opens the first, the Adler-32 of
  // the whole, combined from the bands', closes the last.
  std::uint32_t adler = 1;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const Band& band = bands[i];
    const bool first = i == 0;
    const bool last = i + 1 == bands.size();
    adler = static_cast<std::uint32_t>(
        adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filtered_size)));
    const std::size_t length = band.deflated_size + (first ? 2 : 0) + (last ? 4 : 0);
    append_u32(png, static_cast<std::uint32_t>(length));
    png.append("IDAT");
    if (first) png.append(zlib_header(level).data(), 2);
    png.append(reinterpret_cast<const char*>(band.deflated.get()), band.deflated_size);
    std::uint32_t crc = band.crc;
    if (last) {
      append_u32(png, adler);
      crc = crc_of(crc, std::string_view(png).substr(png.size() - 4));
    }
    append_u32(png, crc);
  }
  append_chunk(png, "IEND", {});
  return png;
}

}  // namespace

struct PngEncoding::State {
  State(const RgbImage& image_, const PngOptions& options_)
      : image(image_),
        options(options_),
        level(std::clamp(options_.level.value_or(DEFAULT_LEVEL), 0, 9)),
        bands(plan_bands(image_, capacities)) {}

  // Takes bands in order, each once its rows have arrived, until none is
  // left or the encoding is abandoned.
  void work(BandCompressor& compressor) {
    for (std::size_t i = next_band++; i < bands.size(); i = next_band++) {
      {
        std::unique_lock lock(mutex);
        const std::uint32_t needed = bands[i].first_row + bands[i].rows;
        arrived.wait(lock, [&] { return abandoned || ready_rows >= needed; });
        if (abandoned) return;
      }
      if (!compressor.compress(bands[i], capacities[i], i == 0, i + 1 == bands.size())) {
        failed = true;
      }
    }
  }

  // Stops the workers where they are and waits for them, before the
  // compressors and bands they use go.
  void abandon() {
    {
      const std::lock_guard lock(mutex);
      abandoned = true;
    }
    arrived.notify_all();
    workers.clear();
  }

  std::unique_ptr<BandCompressor> compressor() const {
    const std::size_t filtered_row = std::size_t{image.width} * 3 + 1;
    return std::make_unique<BandCompressor>(image, level,
                                            std::size_t{bands[0].rows} * filtered_row);
  }

  const RgbImage& image;
  PngOptions options;
  int level;
  std::vector<std::size_t> capacities;
  std::vector<Band> bands;
  std::atomic<std::size_t> next_band{0};
  std::atomic<bool> failed{false};

  std::mutex mutex;
  std::condition_variable arrived;
  std::uint32_t ready_rows = 0;  // guarded by mutex
  bool abandoned = false;        // guarded by mutex

  std::vector<std::unique_ptr<BandCompressor>> compressors;  // one a thread, the caller's last
  std::vector<std::jthread> workers;
};

PngEncoding::PngEncoding(const RgbImage& image, const PngOptions& options)
    : state_(std::make_unique<State>(image, options)) {
  State& state = *state_;
  const unsigned threads =
      std::clamp<unsigned>(options.threads, 1, static_cast<unsigned>(state.bands.size()));
  // Each compressor is made on the calling thread, so that running out of
  // memory for one throws here rather than ending the process. The caller
  // gets one of its own for what is left when the last rows arrive.
  for (unsigned t = 0; t <= threads; ++t) state.compressors.push_back(state.compressor());
  state.workers.reserve(threads);
  try {
    for (unsigned t = 0; t < threads; ++t) {
      try {
        state.workers.emplace_back([&state, t] { state.work(*state.compressors[t]); });
      } catch (const std::system_error&) {
        break;  // the threads running, and the caller at the end, take the rest
      }
    }
  } catch (...) {
    state.abandon();
    throw;
  }
}

PngEncoding::~PngEncoding() {
  state_->abandon();
}

void PngEncoding::rows_ready(std::uint32_t rows) {
  State& state = *state_;
  {
    const std::lock_guard lock(state.mutex);
    if (rows <= state.ready_rows) return;
    state.ready_rows = rows;
  }
  state.arrived.notify_all();
}

std::string PngEncoding::finish() {
  State& state = *state_;
  rows_ready(state.image.height);
  state.work(*state.compressors.back());
  state.workers.clear();
  // zlib reports no failure other than its memory running out for the
  // arguments given here.
  if (state.failed) throw std::bad_alloc();
  return assemble(state.image, state.bands, state.level, state.options.pixels_per_metre);
}

std::string encode_png(const RgbImage& image, const PngOptions& options) {
  return PngEncoding(image, options).finish();
}

std::uint32_t pixels_per_metre(double scale) {
  // A scale no screen has (not a number, not positive, absurdly large) is
  // kept to what the chunk can say.
  const double density = 96.0 * scale / 0.0254;
  if (!(density >= 1.0)) return 1;
  if (density >= 4294967295.0) return 4294967295U;
  return static_cast<std::uint32_t>(std::lround(density));
}

unsigned encoder_threads() {
  // The cores this process may run on: an affinity mask (taskset, a
  // container's cpuset) can leave far fewer than the machine has.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  unsigned cores = 0;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
    cores = static_cast<unsigned>(CPU_COUNT(&allowed));
  // A mask too large for cpu_set_t (over 1024 cores) is no small machine.
  if (cores == 0) cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 1U, MAX_THREADS);
}

}  // namespace lumencrop
