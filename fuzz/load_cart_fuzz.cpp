// Feeds arbitrary files to the cartridge loader. Each input is written to a
// file of its own and loaded over a machine built once.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/vmachine.h"
#include "startup/files.h"
#include "startup/main.h"

static std::string cart_file;

static bool set_up() {
  if (init_7800() != 0) std::abort();
  std::memset(bios_f000, 0xB1, 4096);
  char dir[] = "/tmp/k7800-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  cart_file = std::string(dir) + "/cart.a78";
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = set_up();
  (void)ready;
  FILE* file = std::fopen(cart_file.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  int result = loadCart(cart_file.c_str());
  // Whatever the file, the top page holds the BIOS afterwards when it loaded.
  if (result == 0 && std::memcmp(memory + 0xF000, bios_f000, 4096) != 0) std::abort();
  if (result != 0 && result != -1) std::abort();
  return 0;
}
