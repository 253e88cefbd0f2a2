// Runtimes that today's installers register under their vendors' own keys
// (Eclipse Adoptium, the Microsoft build of OpenJDK, Azul Zulu ...), machine
// wide or for the user. Searched after the JavaSoft and IBM keys, and only
// where the registry is searched at all.
#pragma once

#include <cstddef>

// True when a vendor-registered runtime was chosen: runtimeHome,
// runtimeFlags and foundVersion then hold it. Sets runtimeDamaged when a
// registered home turned out unusable.
bool findVendorJavaHome();

// The text of JAVA_VERSION="..." in a runtime home's "release" file, into
// version (size bytes); false when there is no such file or line.
bool readReleaseVersion(const char* home, char* version, size_t size);
