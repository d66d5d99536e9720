// Ctrl-C, a hang-up or a kill: the run ends as cleanly as it can. In the frame
// loop a signal only asks for the end, which then comes as after Q (snapshot,
// recording, settings, error log), and the program ends by that signal.
// Anywhere else (a prompt, the wait for Enter), or at a second signal, it
// ends at once, but never before the terminal has its modes back and the
// recording its true length.
#pragma once

// Installs the handlers; again after a library has put its own in place,
// which are then called after ours.
void signals_install();
// On while the frame loop runs: signals ask for the end instead of ending.
void signals_set_graceful(bool graceful);
// True once a signal asked the frame loop to end.
bool signals_quit_requested();
// Ends the program by the signal that asked for the end, if one did.
void signals_end_by_caught_signal();
