// quorvane-pack: turns a Java application into a configured Quorvane
// launcher, and reads the configuration of one back. Its modes, options and
// exit status are written once, below, for --help and the manual page made
// from it.
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands/check.h"
#include "commands/init.h"
#include "commands/inspect.h"
#include "commands/pack_exe.h"
#include "commands/pack_installer.h"
#include "commands/prepared.h"
#include "commands/print_command.h"
#include "commands/update_key.h"
#include "commands/update_packages.h"
#include "image/embedded.h"
#include "system/console.h"
#include "system/file_system.h"

#ifndef QVN_VERSION
#error "QVN_VERSION must name the version of this build"
#endif

using namespace qpack;

namespace {

// The license, as --version says it (and with it the manual page).
constexpr const char* kCopyright = "Copyright (c) 2026 The Quorvane developers";

// The sizes come from the embedded images' constants, so the text follows the launchers built in.
// All four carry QVN_VERSION, the tool's own version.
std::string versionText() {
  return std::string("quorvane-pack ") + QVN_VERSION + "\nbuilt-in launcher: quorvane " + QVN_VERSION + " (i686, " +
         std::to_string(embedded::kLauncherSize) + " bytes)\nbuilt-in console launcher: quorvane " + QVN_VERSION +
         " (i686, " + std::to_string(embedded::kConsoleLauncherSize) + " bytes)\nthe same for x64 packages: x86-64, " +
         std::to_string(embedded::kLauncher64Size) + " and " + std::to_string(embedded::kConsoleLauncher64Size) +
         " bytes\n" + kCopyright +
         "\nLicense: MIT. The launchers it writes carry no code of others; this tool carries toml++ (MIT) and "
         "CLI11 (BSD-3-Clause), and uses zlib (Zlib; built in on Windows), see THIRD-PARTY-NOTICES.\n";
}

// --help is also the source of the manual page (make_manpage.py): the
// description, "Usage:" with one line per mode, the options, then the
// footer's paragraphs and its headed sections ("Exit status:", ...).
constexpr const char* kUsageText =
    "Usage:\n"
    "  quorvane-pack CONFIG [--set TABLE.KEY=VALUE]... -o EXE [--launcher IMAGE] [--force]\n"
    "  quorvane-pack JAR [--set TABLE.KEY=VALUE]... -o EXE [--launcher IMAGE] [--force]\n"
    "  quorvane-pack init JAR [-o CONFIG] [--force]\n"
    "  quorvane-pack CONFIG [--set TABLE.KEY=VALUE]... --kind image|zip|msi|wxs -o OUTPUT [--launcher IMAGE] "
    "[--force]\n"
    "  quorvane-pack CONFIG [--set TABLE.KEY=VALUE]... --kind update --key KEY -o DIR [--launcher IMAGE] "
    "[--force]\n"
    "  quorvane-pack --new-update-key KEY\n"
    "  quorvane-pack --check CONFIG [--set TABLE.KEY=VALUE]...\n"
    "  quorvane-pack --inspect EXE [-o CONFIG] [--force]\n"
    "  quorvane-pack --inspect MSI\n"
    "  quorvane-pack --print-command CONFIG|EXE [--java-home PATH] [--exe-path PATH] [...] [-- ARGUMENT...]\n"
    "  quorvane-pack --version\n";

// The exit statuses are written out here as text, while run returns kDone, kRefused and kUsage: a
// change to one needs the other.
constexpr const char* kFooter =
    "With -o, --inspect writes the icon, the splash image and the archive the executable carries beside the "
    "configuration file. Standard output carries only what was asked for (the inspected configuration, the "
    "--check verdict, the --print-command result, the version); messages, progress and \"wrote\" lines go to "
    "standard error.\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  refused: nothing was written (--print-command: the launcher would not start the application)\n"
    "  2  wrong usage\n"
    "\n"
    "See also:\n"
    "  The configuration file's settings, inspecting and signing: docs/pack.md in the release, "
    "/usr/share/doc/quorvane-pack/pack.md.gz from the Debian package.\n"
    "\n"
    "License:\n"
    "  MIT; --version names the copyright, THIRD-PARTY-NOTICES the code of others built in.\n";

// CLI11's layout with the modes as the usage, and each option's value named
// by its option text only (no "TEXT Excludes: ...").
class HelpFormatter : public CLI::Formatter {
 public:
  // The app passed in is ignored, so init's help shows the usage of all modes too, not one of its
  // own.
  std::string make_usage(const CLI::App*, std::string) const override { return kUsageText; }
  // An option whose text is set to "" gets nothing after its name, as CONFIG and JAR do, whose
  // names say enough. The space is part of the result: --kind becomes "--kind KIND".
  std::string make_option_opts(const CLI::Option* option) const override {
    return option->get_option_text().empty() ? std::string() : " " + option->get_option_text();
  }
};

// --print-command and the machine it simulates.
CLI::Option* addPrintCommandOptions(CLI::App& app, PrintCommandRequest& print) {
  // The options below only describe the simulated machine, so each needs this one: --java-home
  // without --print-command is wrong usage, not silently ignored.
  CLI::Option* option =
      app.add_option("--print-command", print.source,
                     "print the runtime and the command line that this configuration's (or packed executable's) "
                     "launcher would start on a Windows machine the options below describe, or the message it "
                     "would show instead; the launcher's own code decides, run on a simulated machine")
          ->option_text("CONFIG|EXE");
  app.add_option("--exe-path", print.exePath,
                 "with --print-command: where the executable lies (default C:\\Program Files\\NAME\\NAME.exe)")
      ->option_text("PATH")
      ->needs(option);
  app.add_option("--java-home", print.javaHome, "with --print-command: JAVA_HOME, where a JDK lies (default none)")
      ->option_text("PATH")
      ->needs(option);
  app.add_option("--java-version", print.javaVersion,
                 "with --print-command: what every runtime answers to -version (default 17.0.9)")
      ->option_text("VERSION")
      ->needs(option);
  app.add_flag("--java-32-bit", print.java32Bit, "with --print-command: the runtimes are 32-bit ones (default 64-bit)")
      ->needs(option);
  app.add_option("--folder", print.folder,
                 "with --print-command: the folder whose files lie beside the executable (options file, class path "
                 "wildcards; default the configuration's or executable's folder); only read")
      ->option_text("DIR")
      ->needs(option);
  // The range is checked while parsing, so a value outside it ends as wrong usage (status 2) and
  // never reaches printCommand.
  app.add_option("--memory", print.availableMemoryMb,
                 "with --print-command: available physical memory for the heap percentages (default 8192)")
      ->option_text("MB")
      ->check(CLI::Range(0.0, static_cast<double>(kMostMemoryMb)))
      ->needs(option);
  app.add_option("--registry-jdk", print.registeredJdks,
                 "with --print-command: a JDK the registry names (SOFTWARE\\JavaSoft\\JDK\\VERSION, in the "
                 "view of the runtimes' bitness), where a JDK lies (default none)")
      ->option_text("VERSION=HOME")
      ->allow_extra_args(false)
      ->needs(option);
  // One value to each --env: in "--env A=1 B=2" the second word falls to the positional CONFIG,
  // which --print-command excludes, so the mistake is reported rather than taken as another
  // variable.
  app.add_option("--env", print.environment,
                 "with --print-command: a variable of the machine (Path is C:\\Windows\\system32;C:\\Windows "
                 "unless given)")
      ->option_text("NAME=VALUE")
      ->allow_extra_args(false)
      ->needs(option);
  app.add_option("--tail", print.tail,
                 "with --print-command: the command-line tail as it stands, instead of the ARGUMENTs after \"--\", "
                 "which are quoted as Windows programs read them")
      ->option_text("TEXT")
      ->needs(option);
  // Handed back so that run can exclude the other modes from it. The options above are shut out
  // with it, as they need it.
  return option;
}

// Works in two stages with different exit statuses: first the arguments are parsed and their
// combinations checked, where a failure is wrong usage, then one mode is run, where an exception
// means refused. The options are bound to the local variables by reference, so these hold their
// defaults until app.parse fills them.
int run(const std::vector<std::string>& arguments) {
  CLI::App app{
      "quorvane-pack: packs a Java application into a configured Quorvane launcher (a Windows executable), "
      "or prints the configuration of one.",
      "quorvane-pack"};
  // Formatter, footer and help flag are set before init is added: a CLI11 subcommand copies them
  // from its parent when it is created, and would otherwise keep the library's own layout.
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(kFooter);
  app.set_help_flag("-h,--help", "show this help and exit");
  // kindName's default does not count as --kind being given, so the exclusions of kindOption below
  // apply only when the user writes the option.
  std::string config, output, launcher, inspected, kindName = "exe", updateKey, newKey;
  std::vector<std::string> sets;
  bool checkOnly = false, force = false, version = false;
  // Not marked as required, because --inspect, --print-command, --new-update-key, --version and
  // init do without it. The checks after parsing ask for it where it is needed.
  CLI::Option* configOption =
      app.add_option("CONFIG", config, "the configuration file (TOML), or a jar, which packs as init writes it")
          ->option_text("");
  CLI::Option* outputOption =
      app.add_option("-o,--output", output, "the executable to write (with --inspect: the configuration file)")
          ->option_text("FILE");
  app.add_option("--launcher", launcher,
                 "pack this launcher image instead of the built-in one (a launcher without resources, e.g. "
                 "the 64-bit test build's quorvane-bare.exe)")
      ->option_text("IMAGE");
  CLI::Option* inspectOption =
      app.add_option("--inspect", inspected,
                     "print the configuration of this executable as a configuration file (with -o: write it, and "
                     "the icon, splash image and archive it carries beside it)")
          ->option_text("EXE");
  CLI::Option* kindOption =
      app.add_option(
             "--kind", kindName,
             "what to write: exe (the launcher, the default), image (the application's folder: the launcher, "
             "the files and the runtime [installer] names), zip (that folder as a zip archive), msi (its "
             "Windows Installer package, built with wixl and msibuild of msitools), wxs (the package's WiX source, "
             "and the folder beside it), update (what to publish for [update]: the packages and their signed "
             "feed.json, into the folder -o names)")
          ->option_text("KIND")
          ->check(CLI::IsMember({"exe", "image", "zip", "msi", "wxs", "update"}));
  // needs only sees that --kind is there, not its value: "--kind zip --key K" passes the parser
  // and is refused by the check after it.
  app.add_option("--key", updateKey, "with --kind update: the update key (--new-update-key) that signs the feed")
      ->option_text("KEY")
      ->needs(kindOption);
  CLI::Option* newKeyOption =
      app.add_option("--new-update-key", newKey,
                     "write a new private key for signing updates (P-256, PEM, readable by its owner alone; an "
                     "existing file is never replaced) and print the public_key line for [update]")
          ->option_text("KEY");
  CLI::Option* setOption =
      app.add_option("--set", sets,
                     "a setting applied over the configuration file as if written there, its value in TOML "
                     "(application.console=true, 'installer.name=\"App Tools\"'); repeatable, in order, a later one "
                     "over an earlier: one file for the GUI launcher, the console one and the installer")
          ->option_text("TABLE.KEY=VALUE")
          ->allow_extra_args(false);  // one value to each --set: CONFIG after it stays CONFIG
  CLI::Option* checkOption = app.add_flag("--check", checkOnly, "check the configuration only, write nothing");
  app.add_flag("--force", force,
               "replace an existing output, whatever its kind: the executable, the application's folder (with "
               "everything in it), the zip, the MSI, the WiX source and its folder, --inspect's configuration file "
               "and the files beside it; without it an existing output is refused; an input is never replaced");
  app.add_flag("--version", version, "print the tool's version, the built-in launchers' and the license, and exit");
  PrintCommandRequest print;
  CLI::Option* printOption = addPrintCommandOptions(app, print);
  // CLI11 applies an exclusion in both directions, so each pair is named once, here or in the
  // calls further down.
  printOption->excludes(configOption)->excludes(inspectOption)->excludes(checkOption)->excludes(outputOption);
  // init has variables of its own, since its -o names a configuration file and not a packed
  // output. What follows the word init on the command line is matched against the subcommand's
  // options first.
  std::string initJar, initOutput;
  bool initForce = false;
  CLI::App* init = app.add_subcommand(
      "init",
      "write a commented configuration for a jar (what it runs, the Java its classes need, its name), which packs "
      "as it stands: beside the jar with its name and .toml, or where -o FILE says; an existing file is replaced "
      "only with --force");
  // Required only once init is used; CLI11 does not ask for a subcommand's options otherwise.
  init->add_option("JAR", initJar, "the application's jar")->required()->option_text("");
  init->add_option("-o,--output", initOutput, "the configuration file to write (default: the jar's name with .toml)")
      ->option_text("FILE");
  init->add_flag("--force", initForce, "replace an existing configuration file");
  // --output and --force stay allowed, as --inspect can write files.
  inspectOption->excludes(configOption)->excludes(checkOption)->excludes(kindOption)->excludes(setOption);
  newKeyOption->excludes(configOption)
      ->excludes(inspectOption)
      ->excludes(checkOption)
      ->excludes(kindOption)
      ->excludes(outputOption)
      ->excludes(printOption)
      ->excludes(setOption);
  // --set and --launcher stay allowed with --check, as checkConfiguration takes both.
  checkOption->excludes(kindOption);
  checkOption->excludes(outputOption);
  // After "--", the arguments --print-command gives the executable.
  auto dashes = std::find(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(), "--");
  // For "quorvane-pack --print-command app.toml -- -v x" this keeps "-v" and "x", and argv below
  // gets the first three words. CLI11 never sees the "--", after which it would take the rest as
  // positional arguments such as CONFIG.
  if (dashes != arguments.end()) print.arguments.assign(dashes + 1, arguments.end());
  std::vector<const char*> argv;
  argv.reserve(arguments.size());
  // The pointers lead into the strings of arguments, which must stay unchanged until parsing is
  // over.
  for (auto argument = arguments.begin(); argument != dashes; ++argument) argv.push_back(argument->c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
    // Comes before the checks below, so that --version works without a CONFIG or an output.
    if (version) {
      std::cout << versionText();
      return kDone;
    }
    // Can be tested only after parsing, which fills print.source. Without --print-command nothing
    // would use the arguments after "--", so they are refused.
    if (dashes != arguments.end() && print.source.empty()) throw CLI::ExtrasError({"--"});
    // The modes that need neither CONFIG nor -o. --check is not among them: it needs a CONFIG, and
    // only the last check below lets it off the output.
    const bool command = init->parsed() || !inspected.empty() || !print.source.empty() || !newKey.empty();
    if (kindName == "update" && updateKey.empty()) throw CLI::RequiredError("--key (with --kind update)");
    if (kindName != "update" && !updateKey.empty()) throw CLI::ValidationError("--key", "needs --kind update");
    if (!command && config.empty()) throw CLI::RequiredError("a configuration file or --inspect");
    if (!command && !checkOnly && output.empty()) throw CLI::RequiredError("-o,--output");
  } catch (const CLI::ParseError& e) {
    // --help arrives here too, since CLI11 throws for it: exit prints the help and returns 0. For
    // real errors it prints the message and returns the library's own codes, which all become
    // kUsage.
    int status = app.exit(e);
    return status == 0 ? kDone : kUsage;
  }
  try {
    if (init->parsed()) return initConfiguration(initJar, initOutput, initForce);
    if (!newKey.empty()) return newUpdateKeyFile(newKey);
    if (!print.source.empty()) return printCommand(print);
    if (!inspected.empty()) return inspectFile(inspected, output, force);
    // Has to come before the kinds: with --check kindName is still "exe", so packExe would run
    // with an empty output.
    if (checkOnly) return checkConfiguration(config, launcher, sets);
    if (kindName == "exe") return packExe(config, output, launcher, force, sets);
    if (kindName == "update") return packUpdate(config, output, updateKey, launcher, force, sets);
    // exe and update have returned above and IsMember admits six names, so only wxs is left for
    // the last branch. A kind added to that list but not here would be written as WiX source.
    const OutputKind kind = kindName == "image" ? OutputKind::Image
                            : kindName == "zip" ? OutputKind::Zip
                            : kindName == "msi" ? OutputKind::Msi
                                                : OutputKind::Wxs;
    return packInstaller(kind, config, output, launcher, force, sets);
  } catch (const std::exception& e) {
    // --check and --print-command write no files in any case, so their messages go without the
    // addition.
    say(std::string(e.what()) + (checkOnly || !print.source.empty() ? "" : "; nothing written"));
    return kRefused;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Starts as kRefused, so that both handlers below end with a failing status without setting one.
  int status = kRefused;
  try {
    fs_os::setUpStandardStreams();
    // run turns a mode's std::exception into a status itself. What gets to the handlers here comes
    // from outside that, such as the set-up of the streams or of the options, hence "internal
    // error".
    status = run(fs_os::commandLineArguments(argc, argv));
  } catch (const std::exception& e) {
    say(std::string("internal error: ") + e.what());
  } catch (...) {
    say("internal error");
  }
  // Ctrl-C on Windows: what was written is removed by now.
  fs_os::endIfInterrupted();
  return status;
}
