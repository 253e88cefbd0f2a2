// Between the Windows files of system/ alone: whether Ctrl-C asked the tool
// to stop.
#pragma once

namespace qpack::fs_os {

// Throws Interrupted once Ctrl-C, Ctrl-Break or closing the console asked
// the tool to stop; every write and every file made checks it first.
void stopIfInterrupted();

}  // namespace qpack::fs_os
