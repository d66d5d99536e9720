; The busy screen: see busy_screen.h.
        include "busy_screen.h"
