// Placeholder: the real audio output replaces this file.
#include "host/msdos.h"
#include "startup/main.h"

HAC voice;
AUDIOWAVE wave;
int32_t position;
int32_t chunkPosition;

int init_sound() {
  app_data.sound_en = 0;
  return 0;
}
void process_sound() {}
void close_sound() {}
