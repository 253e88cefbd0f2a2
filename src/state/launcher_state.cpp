/*
 * Defines the shared record; constinit makes the compiler refuse run-time initialisation.
 */
#include "state/launcher_state.h"

constinit LauncherState gState;
