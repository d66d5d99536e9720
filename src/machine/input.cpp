#include "machine/input.h"

#include "state/state_io.h"

ConsoleInput console_input;
InputSampler input_sampler = nullptr;

void input_sample(bool controller1) {
  if (input_sampler != nullptr) input_sampler(controller1);
}

void input_state(StateIo* io) {
  if (!state_section(io, "INPT")) return;
  ConsoleInput& in = console_input;
  for (ControllerInput& c : in.controller) {
    state_field(io, &c.up);
    state_field(io, &c.down);
    state_field(io, &c.left);
    state_field(io, &c.right);
    state_field(io, &c.button);
  }
  state_field(io, &in.reset);
  state_field(io, &in.select);
  state_field(io, &in.pause);
  state_field(io, &in.difficulty_b);
  state_field(io, &in.paddle);
  state_field(io, &in.paddles);
  state_section_end(io);
}
