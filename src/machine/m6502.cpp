// Placeholder: the real core replaces this file.
#include "machine/m6502.h"

#include <cstring>

static CONTEXTM6502 cpu;

uint32_t m6502GetContextSize() { return sizeof(CONTEXTM6502); }
void m6502SetContext(void* context) { std::memcpy(&cpu, context, sizeof cpu); }
void m6502GetContext(void* context) { std::memcpy(context, &cpu, sizeof cpu); }
void m6502reset() {}
uint32_t m6502exec(uint32_t) { return kSliceDone; }
uint32_t m6502step() { return kSliceDone; }
void m6502ReleaseTimeslice() {}
uint32_t m6502nmi() { return 0; }
uint32_t m6502int() { return 0; }
uint32_t m6502GetElapsedTicks(uint32_t) { return 0; }
uint32_t m6502GetRemainingCycles() { return 0; }
void m6502SetBreakpoint(uint32_t) {}
int m6502TakeBreakpointHit() { return 0; }
