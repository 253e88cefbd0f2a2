/*
 * Composes the text of a first configuration for a runnable jar. The jar is checked and read
 * first, and a jar that java -jar could not start ends in a FormatError before any text is made.
 * What the jar tells, its main class, class path and newest class version, then fills the tables,
 * and its file name gives the product name. The text is built by appending, so each table's header
 * must come before its keys and a key added later belongs to the header last written. Some
 * optional settings are written as comments for the user to enable.
 */
#include "configuration/starter_configuration.h"

#include <filesystem>

#include "archive/jar_contents.h"
#include "archive/zip_archive.h"
#include "text/codepage.h"
#include "text/toml_text.h"

namespace qpack {
namespace {

// Text of blanks and tabs alone becomes "", so a Main-Class of that sort is treated as a missing
// one. For "  app.Main" and a tab, first is 2 and the last character is at 9, which keeps 9 - 2 +
// 1 = 8 characters.
std::string trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// What the jar says, in a comment: a line break in an entry's name or the
// manifest would end the comment and make the rest a setting.
std::string commentText(const std::string& text) { return printable(text, Unprintable::Escaped); }

std::string joinedByBlanks(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
  return out;
}

// What runs the jar: java -jar reads its manifest's Main-Class and
// Class-Path itself (and Add-Opens and the like, which java -cp ignores),
// resolving the Class-Path beside the executable, which is the jar.
std::string applicationTable(const JarContents& jar, const std::string& mainClass) {
  // main_class is written as a comment only: the jar's own manifest decides which class runs until
  // the user removes the mark.
  std::string out =
      "[application]\n"
      "# The jar's manifest names the class to run, " +
      commentText(mainClass) +
      ", and the launcher runs the jar\n"
      "# with java -jar, which reads it there. To run another class (with a class path\n"
      "# of your own), give it:\n"
      "# main_class = " +
      tomlString(commentText(mainClass)) + "\n";
  const std::vector<std::string> classPath = jar.classPath();
  if (!classPath.empty()) {
    out += "# The manifest's Class-Path (" + commentText(joinedByBlanks(classPath)) +
           ") names jars that the runtime\n# looks for beside the executable: ship them there.\n";
  }
  return out;
}

// An empty version text means that no class file told the version, so min_version is written only
// as a commented example. Otherwise it is an active setting, and the class that demands it is
// named so that the user can check the claim.
std::string runtimeTable(const JarContents& jar) {
  std::string out = "[runtime]\n";
  const std::string needed = javaVersionOfClassMajor(jar.highestClassMajor);
  if (needed.empty()) {
    out +=
        "# The lowest Java version that runs the application; the jar holds no class\n"
        "# file that tells it. With it, the launcher also searches the registry.\n"
        "# min_version = \"17\"\n";
  } else {
    out += "# The lowest Java version that runs the application: its newest class,\n# " +
           commentText(jar.highestClassEntry) + " (class-file version " + std::to_string(jar.highestClassMajor) +
           "), needs Java " + needed +
           ".\n# With it, the launcher also searches the registry.\nmin_version = " + tomlString(needed) + "\n";
  }
  // The list form of kDefaultRuntimePaths: the reader joins the two entries with ';' to
  // "%JAVA_HOME%;%PATH%", the text stored when the key is left out. Change both together, or
  // deleting this line would change the search.
  out +=
      "# Where the launcher looks for Java first: the home JAVA_HOME names, then the\n"
      "# folders on Path (a JDK's bin folder there names its home).\n"
      "paths = [\"%JAVA_HOME%\", \"%PATH%\"]\n";
  return out;
}

// Each line starts with '#', the header included, so the table does not exist until the user
// enables it. A line added here needs the mark too, or its key would fall into the table written
// before it.
std::string installerTable(const std::string& name, const std::string& upgradeCode) {
  return "# The installer (quorvane-pack CONFIG --kind msi -o " + commentText(name) +
         ".msi): remove the # before each line.\n"
         "# Keep upgrade_code for every later version: Windows knows the product by it.\n"
         "# [installer]\n"
         "# name = " +
         tomlString(name) +
         "\n"
         "# vendor = \"Your company\"\n"
         "# version = \"1.0.0\"\n"
         "# upgrade_code = " +
         tomlString(upgradeCode) + "\n";
}

}  // namespace

std::string productNameOf(const std::string& jarFileName) {
  // Only the last extension goes: "my-app-2.1.0.jar" leaves "my-app-2.1.0". The dash at 2 is
  // followed by a letter and is passed over, the one at 6 by a digit, so the name is "my-app". The
  // search starts at 1, so a leading dash never empties the name.
  std::string stem = std::filesystem::u8path(jarFileName).stem().u8string();
  // The version begins at the first "-" followed by a digit ("-2.1.0-SNAPSHOT").
  for (std::size_t dash = stem.find('-', 1); dash != std::string::npos; dash = stem.find('-', dash + 1)) {
    if (dash + 1 < stem.size() && stem[dash + 1] >= '0' && stem[dash + 1] <= '9') {
      stem.erase(dash);
      break;
    }
  }
  // Reached with an empty stem only for an empty file name, as when the path ends in a separator;
  // the title and product name need some text.
  return stem.empty() ? "Application" : stem;
}

std::string starterConfiguration(const ByteSource& jar, const std::string& jarAsWritten,
                                 const std::string& upgradeCode) {
  if (bytesAfterZipEnd(jar) != 0) {
    throw FormatError(jar.what() +
                      ": bytes follow its end-of-central-directory record, so java -jar cannot read it; remove "
                      "them (zip -F), or write a configuration that names archive.file and application.main_class");
  }
  const JarContents contents = readJarContents(jar);
  // Trimmed before the test, so that blanks do not pass for a class name.
  const std::string mainClass = trimmed(contents.attribute("Main-Class"));
  if (mainClass.empty()) {
    throw FormatError(jar.what() +
                      ": its manifest names no Main-Class, so the tool cannot tell which class to run; write a "
                      "configuration that names archive.file and application.main_class (docs/pack.md)");
  }
  // Uses the last part of the path only, while archive.file below keeps the path as given:
  // "lib/shop-1.2.jar" gives the name "shop" and the file "lib/shop-1.2.jar".
  const std::string name = productNameOf(std::filesystem::u8path(jarAsWritten).filename().u8string());
  std::string out = "# A configuration for " + std::filesystem::u8path(jarAsWritten).filename().u8string() +
                    ", written by quorvane-pack init.\n"
                    "# Every setting is described in docs/pack.md. Pack it with:\n"
                    "#   quorvane-pack THIS-FILE -o " +
                    name + ".exe\n\n";
  out += applicationTable(contents, mainClass) + "\n";
  out +=
      "[archive]\n"
      "# The jar, appended to the executable: the executable is the jar.\n"
      "file = " +
      tomlString(jarAsWritten) + "\n\n";
  out += runtimeTable(contents) + "\n";
  // The header is active though its only key is a comment, so removing that one mark is enough to
  // put class_data_cache into [jvm].
  out +=
      "[jvm]\n"
      "# A faster start from the second one on: the runtime keeps an archive of the\n"
      "# application's classes per user (Java 13 and later; see docs/pack.md).\n"
      "# class_data_cache = true\n\n";
  out +=
      "[messages]\n"
      "# The title of the launcher's error messages.\n"
      "title = " +
      tomlString(name) + "\n\n";
  out +=
      "[version]\n"
      "# The executable's version block, as Windows shows it in the file's properties.\n"
      "file_version = \"1.0.0.0\"\n"
      "product_name = " +
      tomlString(name) + "\n";
  // Without an upgrade code the installer part is left out whole. It comes last because its
  // header, once enabled, would claim any keys that followed it.
  if (!upgradeCode.empty()) out += "\n" + installerTable(name, upgradeCode);
  return out;
}

}  // namespace qpack
