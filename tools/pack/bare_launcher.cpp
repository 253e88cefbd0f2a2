// The launcher without resources (quorvane-bare.exe) is libqvn_core.a alone:
// its entry point comes from src/platform/win32/entry.cpp. This file only
// gives the target a source of its own.
