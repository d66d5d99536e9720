#include "host/state_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/fileio.h"
#include "machine/cart.h"
#include "machine/machine_state.h"
#include "machine/rewind.h"
#include "state/state_io.h"

namespace {

constexpr char kMagic[8] = {'K', '7', '8', '0', '0', 'S', 'T', 0x1A};



}  // namespace

void state_file_image(std::vector<uint8_t>* out) {
  static StateWriter state;
  machine_save_state(&state, true);
  out->resize(kStateFileHeader + state.bytes.size());
  uint8_t* header = out->data();
  std::memcpy(header, kMagic, sizeof kMagic);
  state_put_le(header + 8, kStateFileVersion, 4);
  state_put_le(header + 12, cart_slot.image_hash, 8);
  state_put_le(header + 20, state.bytes.size(), 4);
  state_put_le(header + 24, state_crc32(state.bytes.data(), state.bytes.size()), 4);
  std::memcpy(header + kStateFileHeader, state.bytes.data(), state.bytes.size());
}

const char* state_file_take(const uint8_t* data, size_t size) {
  if (size < kStateFileHeader || std::memcmp(data, kMagic, sizeof kMagic) != 0)
    return "is not a state file";
  if (state_get_le(data + 8, 4) != kStateFileVersion) return "is a state of another version of the format";
  if (state_get_le(data + 12, 8) != cart_slot.image_hash) return "is a state of another cartridge";
  const uint64_t length = state_get_le(data + 20, 4);
  if (length != size - kStateFileHeader) return "is cut short or has bytes after its end";
  const uint8_t* payload = data + kStateFileHeader;
  if (state_get_le(data + 24, 4) != state_crc32(payload, length)) return "is damaged";
  if (!machine_load_state(payload, length)) return "holds a state this machine cannot be in";
  return nullptr;
}

int state_file_save(const char* path) {
  struct stat info {};
  if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
    std::printf("Could not save the state to %s: it is not a regular file\n", path);
    return 1;
  }
  std::vector<uint8_t> image;
  state_file_image(&image);
  OutputFile out;
  if (!output_open(&out, path) || !fileio_write_all(out.fd, image.data(), image.size()) ||
      !output_commit(&out)) {
    const int why = errno;
    output_discard(&out);
    std::printf("Could not save the state to %s: %s\n", path, std::strerror(why));
    return 1;
  }
  return 0;
}

int state_file_load(const char* path) {
  std::vector<uint8_t> data;
  const int error = fileio_read_whole_file(path, kStateFileMax, &data);
  if (error != 0 && error != EFBIG) {
    std::printf("Could not load the state %s: %s\n", path,
                fileio_read_error_text(error, kStateFileMax).c_str());
    return 1;
  }
  const char* refused =
      error == EFBIG ? "is too large to be a state" : state_file_take(data.data(), data.size());
  if (refused != nullptr) {
    std::printf("Could not load the state %s: it %s; nothing changed\n", path, refused);
    return 1;
  }
  rewind_restart();
  return 0;
}
