// A simulated folder for the update's file operations (update/folder_system.h):
// files and folders in memory under Windows paths, compared as Windows does
// (ASCII letters in any case), for the host's tests and fuzz targets.
//
// Every test calls fakefolder::reset() first. What a real run would not
// survive is collected in problems() rather than failing by itself: a path
// with '/', a handle written or closed that is not open.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "update/folder_system.h"

namespace fakefolder {

struct Node {
  bool folder = false;
  std::string data;
};

// Paths compared as Windows compares them: ASCII letters in any case.
struct WindowsOrder {
  bool operator()(const std::string& a, const std::string& b) const;
};
using Nodes = std::map<std::string, Node, WindowsOrder>;

// Empty, but for the roots: a path without '\\' ("C:") is a folder always.
void reset();
void addFolder(const std::string& path);
void addFile(const std::string& path, const std::string& data);
// Every file and folder there is.
const Nodes& nodes();
// The operations on this folder.
const FolderSystem& system();

// A full disk: once this many more bytes have been written (to any file),
// writeFile writes what still fits and answers false, and so does closeFile
// for that file.
void failWritesAfter(size_t bytes);
// A process killed after this many more changes: every call after them
// fails (and a read finds nothing), as nothing more happens; -1 for none.
void stopAfterSteps(long steps);
// A file in use: renames of it, or onto it, fail.
void keepInUse(const std::string& path);
// The files and folders as they were at nodes() before.
void restore(const Nodes& saved);
// A small file written whole in one step (beside and renamed, as the update's
// state files are), read whole, removed; each subject to stopAfterSteps.
bool writeWhole(const std::string& path, const std::string& data);
bool readWhole(const std::string& path, std::string* data);
void removeFile(const std::string& path);
// Handles created and not closed yet, and the files they write.
std::vector<std::string> openFiles();
// Each path createFile or makeFolder was given, in order.
const std::vector<std::string>& made();
const std::vector<std::string>& problems();

}  // namespace fakefolder
