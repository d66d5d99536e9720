// The PC joysticks through the graphics library's driver: found at start-up,
// an analogue stick calibrated once (and again with -cal), its calibration
// kept in the settings file. The key table reads them each frame.
#pragma once

// 0 when a joystick is ready; else non-zero, after a message when the
// library found none.
int joystick_start();
