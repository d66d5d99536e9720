// Placeholder: the real opcode table replaces this file.
#include "monitor/table.h"

const lookup_tag lookup[256] = {};
const int32_t clength[14] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2, 0};
