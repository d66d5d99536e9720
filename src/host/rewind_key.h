// Backspace, held, runs the game backwards at its own pace through the
// machine's rewind buffer; never while a movie records or plays.
#pragma once

void rewind_key_check();
