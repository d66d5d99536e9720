#include "host/snapshot.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "host/fileio.h"

namespace {

constexpr int kWidth = 320;

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

}  // namespace

int snapshot_write(const char* filename, const uint8_t* const* rows, int height,
                   const uint8_t palette[256][3]) {
  bool created = false;
  const int fd = fileio_open_output(filename, &created);
  if (fd < 0) return 1;
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int saved = errno;
    close(fd);
    if (created) std::remove(filename);
    errno = saved;
    return 1;
  }
  std::vector<png_byte> rgb(static_cast<size_t>(kWidth) * 3);
  bool ok = false;
  {
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (writer.png != nullptr) writer.info = png_create_info_struct(writer.png);
    if (writer.info != nullptr && setjmp(png_jmpbuf(writer.png)) == 0) {
      png_init_io(writer.png, file);
      png_set_IHDR(writer.png, writer.info, kWidth, height, 8, PNG_COLOR_TYPE_RGB,
                   PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_write_info(writer.png, writer.info);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const uint8_t* colour = palette[rows[y][x]];
          rgb[x * 3 + 0] = colour[0];
          rgb[x * 3 + 1] = colour[1];
          rgb[x * 3 + 2] = colour[2];
        }
        png_write_row(writer.png, rgb.data());
      }
      png_write_end(writer.png, nullptr);
      ok = true;
    }
  }
  if (ok && std::fflush(file) != 0) ok = false;
  const int saved = errno;
  if (std::fclose(file) != 0 && ok) {
    ok = false;
  } else {
    errno = saved;
  }
  // A half-written PNG of our own goes; a file or device that was there
  // before is never removed.
  if (!ok && created) std::remove(filename);
  return ok ? 0 : 1;
}
