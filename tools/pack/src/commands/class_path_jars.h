// The jars of the launcher's class path that lie in the executable's
// folder, found where the tool packs from, and what --check tells of them:
// a main class that neither the appended archive nor any of them holds, and
// a class among them newer than runtime.min_version lets start.
#pragma once

#include <string>
#include <vector>

#include "configuration/config_reader.h"
#include "installer/app_image.h"

namespace qpack {

// A jar of the class path: its place in the executable's folder (names
// joined by '/', as the class path writes them) and the file it is read from.
struct ClassPathJar {
  std::string place;
  std::string source;
};

// The jars that the class path's entries name inside the executable's
// folder (application.class_path, relative or under %EXEDIR%, joined to
// start_directory as the launcher's current directory; then the appended
// archive's Class-Path, relative to the executable), in the class path's
// order, each once: among image's files when the configuration has an
// [installer] table (image given), else in the configuration's folder.
// Entries that leave the folder or name other variables are not looked for.
std::vector<ClassPathJar> classPathJars(const PackPlan& plan, const std::vector<std::string>& manifestClassPath,
                                        const std::string& config, const AppImage* image);

// --check's look into those jars, over the warnings read: the warning on a
// missing main class is dropped when one of them holds the class, or names
// the jars looked in; a class newer than runtime.min_version allows (or
// any, when there is none) is warned of.
void reviewClassPathJars(ReadResult& read, const std::string& config);

}  // namespace qpack
