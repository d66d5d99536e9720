#include "settings/resource.h"

resource app_data;
