// Alone in its file: a program built to stand for a build without the
// self-update (a test) compiles this file with LAUNCHER_SELF_UPDATE=0 itself.
#include "app/self_update_place.h"

#ifndef LAUNCHER_SELF_UPDATE
#define LAUNCHER_SELF_UPDATE 1
#endif

namespace launcher {

bool self_update_built_in() { return LAUNCHER_SELF_UPDATE != 0; }

}  // namespace launcher
