// Placeholder: the real disassembler replaces this file.
#include "monitor/misc.h"

static char buff[20];
static char hexbuf[20];

char* sprint_opcode(uint16_t, int) { return buff; }
char* sprint_disassembled(uint16_t, uint8_t, uint8_t, uint8_t, int) { return buff; }
char* sprint_ophex(uint16_t) { return hexbuf; }
int instruction_length(uint16_t) { return 1; }
