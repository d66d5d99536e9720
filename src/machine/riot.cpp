#include "machine/riot.h"

#include "machine/m6502.h"
#include "machine/bus.h"
#include "state/state_io.h"

uint8_t riot_swcha;
uint8_t riot_swacnt;
uint8_t riot_swchb;
uint8_t riot_swbcnt;
uint64_t riot_timer_load_time;
uint8_t riot_timer_load;
int riot_timer_shift;
uint64_t riot_flag_clear_time;
bool riot_timer_irq_enabled;

namespace {

constexpr uint32_t kRegisterMask = 0x7F;
constexpr uint32_t kTimerSelect = 0x04;     // A2: timer, not a port
constexpr uint32_t kTimerWrite = 0x14;      // A4 and A2: a write loads the timer
constexpr uint32_t kFlagsSelect = 0x01;     // A0 of a timer read: the flags
constexpr uint32_t kIntervalBits = 0x03;    // A1-A0 of a timer write
constexpr uint32_t kIrqEnable = 0x08;       // A3 of a timer write
constexpr int kIntervalShifts[4] = {0, 3, 6, 10};

constexpr uint32_t kPortRegister = 0x03;   // A1-A0 of a port access
constexpr uint32_t kSwcha = 0;
constexpr uint32_t kSwacnt = 1;
constexpr uint32_t kSwchb = 2;

constexpr uint8_t kTimerFlag = 0x80;

uint64_t now() { return static_cast<uint64_t>(machine_cycle()); }

// The cycle, counted from the load, at which the count passes zero: one
// cycle for the first step, then N intervals down to 0 and through it.
uint64_t expiry_time() {
  return riot_timer_load_time + 1 + (static_cast<uint64_t>(riot_timer_load) << riot_timer_shift);
}

bool timer_flag(uint64_t t) {
  const uint64_t expiry = expiry_time();
  return t >= expiry && riot_flag_clear_time < expiry;
}

uint8_t timer_count(uint64_t t) {
  const uint64_t expiry = expiry_time();
  if (t >= expiry) return static_cast<uint8_t>(0xFF - (t - expiry));
  const uint64_t since_load = t - riot_timer_load_time;
  if (since_load == 0) return riot_timer_load;
  return static_cast<uint8_t>(riot_timer_load - 1 - ((since_load - 1) >> riot_timer_shift));
}

}  // namespace

void init_riot() {
  riot_swcha = riot_swacnt = riot_swchb = riot_swbcnt = 0;
  riot_timer_load_time = 0;
  riot_timer_load = 0;
  riot_timer_shift = 0;
  riot_flag_clear_time = expiry_time();  // the flag starts clear
  riot_timer_irq_enabled = false;
}

bool riot_reads_timer(uint32_t offset) { return (offset & kTimerSelect) != 0; }

uint8_t riot_read_timer(uint32_t offset) {
  const uint64_t t = now();
  if (offset & kFlagsSelect) return timer_flag(t) ? kTimerFlag : 0x00;
  const uint8_t count = timer_count(t);
  riot_flag_clear_time = t;
  return count;
}

// A line set as an output reads what the port drives it to, except that a
// closed switch on port A pulls it low; port B's outputs read the register.
uint8_t riot_read_port(uint32_t offset, uint8_t pins) {
  switch (offset & kPortRegister) {
    case kSwcha:
      return static_cast<uint8_t>(pins & (riot_swcha | ~riot_swacnt));
    case kSwacnt:
      return riot_swacnt;
    case kSwchb:
      return static_cast<uint8_t>((riot_swchb & riot_swbcnt) | (pins & ~riot_swbcnt));
    default:
      return riot_swbcnt;
  }
}

void riot_write(uint32_t offset, uint8_t data) {
  offset &= kRegisterMask;
  if ((offset & kTimerWrite) == kTimerWrite) {
    riot_timer_load_time = now();
    riot_timer_load = data;
    riot_timer_shift = kIntervalShifts[offset & kIntervalBits];
    riot_timer_irq_enabled = (offset & kIrqEnable) != 0;
    riot_flag_clear_time = riot_timer_load_time;
    return;
  }
  if (offset & kTimerSelect) return;  // PA7 edge control: no edges are raised here
  switch (offset & kPortRegister) {
    case kSwcha:
      riot_swcha = data;
      break;
    case kSwacnt:
      riot_swacnt = data;
      break;
    case kSwchb:
      riot_swchb = data;
      break;
    default:
      riot_swbcnt = data;
      break;
  }
}

void riot_save_state(StateWriter* w) {
  state_begin_section(w, "RIOT");
  state_put_u8(w, riot_swcha);
  state_put_u8(w, riot_swacnt);
  state_put_u8(w, riot_swchb);
  state_put_u8(w, riot_swbcnt);
  state_put_u64(w, riot_timer_load_time);
  state_put_u8(w, riot_timer_load);
  state_put_int(w, riot_timer_shift);
  state_put_u64(w, riot_flag_clear_time);
  state_put_bool(w, riot_timer_irq_enabled);
  state_end_section(w);
}

void riot_load_state(StateReader* r) {
  if (!state_open_section(r, "RIOT")) return;
  riot_swcha = state_get_u8(r);
  riot_swacnt = state_get_u8(r);
  riot_swchb = state_get_u8(r);
  riot_swbcnt = state_get_u8(r);
  riot_timer_load_time = state_get_u64(r);
  riot_timer_load = state_get_u8(r);
  const int shift = state_get_int(r);
  riot_flag_clear_time = state_get_u64(r);
  riot_timer_irq_enabled = state_get_bool(r);
  // The shift is one of the four intervals': anything else shifts out of range.
  if (shift != 0 && shift != 3 && shift != 6 && shift != 10) state_reject(r);
  riot_timer_shift = shift;
  state_close_section(r);
}
