#include "host/rewind_key.h"

#include "host/keys.h"
#include "host/movie.h"
#include "machine/rewind.h"

// The machine goes two frames back and this frame, run again, draws the one
// before.
void rewind_key_check() {
  if (keys_rewind_held() && !movie_active()) rewind_step_back(2);
}
