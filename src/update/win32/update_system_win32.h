// The update check's system calls on Windows, for quorvane-update.exe.
#pragma once

#include "update/update_apply.h"
#include "update/update_check.h"

extern const UpdateSystem kWindowsUpdateSystem;
extern const ApplySystem kWindowsApplySystem;
extern const FolderSystem kWindowsFolderSystem;
// Where the check's log lines go (the state folder's update.log).
void setUpdateLog(const char* path);
