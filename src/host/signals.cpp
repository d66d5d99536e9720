#include "host/signals.h"

#include <csignal>
#include <cstdio>

#include "host/audio.h"
#include "host/console.h"

static constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
static constexpr int kHandledCount = sizeof kHandled / sizeof kHandled[0];

static struct sigaction previous[kHandledCount];
static volatile sig_atomic_t graceful_now = 0;
static volatile sig_atomic_t caught = 0;
static volatile sig_atomic_t ending = 0;

static int handled_index(int signal_number) {
  for (int i = 0; i < kHandledCount; ++i) {
    if (kHandled[i] == signal_number) return i;
  }
  return -1;
}

// Only async-signal-safe calls from here on.
static void on_signal(int signal_number) {
  if (graceful_now && caught == 0) {
    caught = signal_number;
    return;
  }
  if (!ending) {
    ending = 1;
    console_restore_terminal();
    audio_wav_fix_now();
    // A library's own handler (the graphics library shuts its window down).
    const int i = handled_index(signal_number);
    if (i >= 0 && !(previous[i].sa_flags & SA_SIGINFO) && previous[i].sa_handler != SIG_DFL &&
        previous[i].sa_handler != SIG_IGN) {
      previous[i].sa_handler(signal_number);
    }
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void signals_install() {
  for (int i = 0; i < kHandledCount; ++i) {
    struct sigaction current {};
    sigaction(kHandled[i], nullptr, &current);
    // A signal the caller ignores (nohup) stays ignored; ours stays ours.
    if (current.sa_handler == SIG_IGN || current.sa_handler == on_signal) continue;
    struct sigaction ours {};
    ours.sa_handler = on_signal;
    sigemptyset(&ours.sa_mask);
    // No SA_RESTART: a read at a prompt or in the monitor returns at once.
    ours.sa_flags = 0;
    sigaction(kHandled[i], &ours, &previous[i]);
  }
}

void signals_set_graceful(bool graceful) { graceful_now = graceful ? 1 : 0; }

bool signals_quit_requested() { return caught != 0; }

void signals_end_by_caught_signal() {
  if (caught == 0) return;
  std::fflush(nullptr);
  signal(caught, SIG_DFL);
  raise(caught);
}
