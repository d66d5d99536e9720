// The PC joysticks through the graphics library's driver: found at start-up,
// an analogue stick calibrated once (and again with -cal), its calibration
// kept in the settings file. The key table reads them each frame.
#pragma once

// 0 when a joystick is ready; else non-zero, after a message when the
// library found none.
int joystick_start();
// Gives the library, in memory, the sections of the settings file that are
// not ours (the joystick calibration it stored there): it never reads or
// writes the file itself.
void library_config_from_settings_file();
