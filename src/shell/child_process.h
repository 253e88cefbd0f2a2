// Starting the runtime's launcher as the child process.
#pragma once

// Starts "\"" + launcherPath + "\" " + launcherArgs with priorityClass as its
// creation flags, without waiting. On success fills child, stores 0 in
// *exitCode and returns non-zero; on failure stores -1 (all bits) and returns
// zero with the system's last-error code in place for the report.
int startChild(unsigned* exitCode);
// Closes the child's thread handle, then its process handle.
void releaseChild();
