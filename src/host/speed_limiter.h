// The speed limiter: frames start no faster than the TV standard's rate
// (60 or 50 a second), on the schedule of limiter_release_time.
#pragma once

// Sleeps until the next frame is due, or the run is asked to end.
void speed_limiter_wait();
