; The busy screen with POKEY music: see busy_screen.h.
POKEY_MUSIC = 1
        include "busy_screen.h"
