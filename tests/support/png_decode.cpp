// Test support: PNG files decoded by libpng.
#include "support/png_decode.h"

#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

namespace lumencrop::testing {

namespace {

// Decodes a PNG held in memory through libpng's callbacks and gathers header fields, density and
// raw rows in one DecodedPng. libpng is handed two pointers: the Source cursor, which
// read_from_source advances, and the DecodedPng, whose error field on_error and on_warning fill.
// An error jumps back to the setjmp in decode_png, which frees libpng's structs and returns what
// was filled so far.
struct Source {
  std::string_view file;
  std::size_t at = 0;
};

void read_from_source(png_structp png, png_bytep out, std::size_t count) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  // The subtraction cannot wrap, since `at` grows only by counts that passed this test: at 90 of
  // 100 bytes, 10 more pass and 11 fail. png_error does not return, so the copy is not reached.
  if (count > source->file.size() - source->at) png_error(png, "read past the end of the file");
  std::memcpy(out, source->file.data() + source->at, count);
  source->at += count;
}

void on_error(png_structp png, png_const_charp message) {
  static_cast<DecodedPng*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

// Decoding goes on after a warning, but error is no longer empty, so a test that requires an empty
// error fails on warnings too.
void on_warning(png_structp png, png_const_charp message) {
  static_cast<DecodedPng*>(png_get_error_ptr(png))->error = std::string("warning: ") + message;
}

}  // namespace

DecodedPng decode_png(std::string_view file) {
  // Everything libpng's error jump may skip lives on the heap, held by
  // pointers set before setjmp and not changed after.
  auto decoded = std::make_unique<DecodedPng>();
  auto source = std::make_unique<Source>(Source{file});
  auto rows = std::make_unique<std::vector<png_bytep>>();
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, decoded.get(), on_error, on_warning);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (decoded->error.empty()) decoded->error = "failed";
    return *decoded;
  }
  png_set_read_fn(png, source.get(), read_from_source);
  png_read_info(png, info);
  png_get_IHDR(png, info, &decoded->width, &decoded->height, &decoded->bit_depth,
               &decoded->colour_type, &decoded->interlace, nullptr, nullptr);
  decoded->density_before_data =
      png_get_pHYs(png, info, &decoded->x_per_unit, &decoded->y_per_unit, &decoded->unit) != 0;
  const std::size_t stride = png_get_rowbytes(png, info);
  // Sized in full before the row pointers are taken: a later resize could move the bytes and leave
  // them dangling.
  decoded->pixels.resize(stride * decoded->height);
  for (png_uint_32 row = 0; row < decoded->height; ++row) {
    rows->push_back(reinterpret_cast<png_bytep>(decoded->pixels.data() + row * stride));
  }
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return *decoded;
}

}  // namespace lumencrop::testing
