// The message shown when no runtime fits.
#pragma once

// Composes errorMessage (and, with a minimum version, errorUrl).
void composeRuntimeError();
