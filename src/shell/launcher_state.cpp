/*
 * Defines the state the launcher's steps share; constinit makes the compiler reject any
 * initialisation that would have to run at start-up.
 */
#include "shell/launcher_state.h"

constinit LauncherState gState;
