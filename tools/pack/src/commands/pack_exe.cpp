// quorvane-pack CONFIG -o EXE.
#include "commands/pack_exe.h"

#include <filesystem>
#include <stdexcept>
#include <string>

#include "commands/prepared.h"
#include "configuration/search_summary.h"
#include "output/output_files.h"
#include "output/packer.h"
#include "text/codepage.h"

namespace fs = std::filesystem;

namespace qpack {

int packExe(const std::string& config, const std::string& output, const std::string& launcher, bool force,
            const std::vector<std::string>& sets) {
  Prepared p = prepare(config, launcher, sets);
  const ReadResult& read = p.read;
  InputFiles inputs = inputsOf(p, config, launcher);
  OutputSet outputs(inputs, force);
  std::size_t written = 0;
  try {
    written = outputs.add(output, true);
  } catch (const std::runtime_error& e) {
    p.refusals.push_back(e.what());
  }
  if (!read.plan || !p.refusals.empty()) return refused(p, 0, false);
  // The launcher reads its own path through its code page: under a name
  // with a character Windows-1252 lacks it cannot start at all.
  std::string bad;
  if (!read.plan->manifest.utf8() && !utf8ToCp1252(fs::u8path(output).filename().u8string(), &bad)) {
    say("warning: " + output + ": its name holds " + (bad.empty() ? std::string("bytes that are not UTF-8") : bad) +
        ", which Windows-1252 lacks: a launcher of that name cannot start, since it cannot read its own path; "
        "rename it, or set [manifest] code_page = \"utf-8\"");
  }
  outputs.begin();
  for (const std::string& note : outputs.notes()) say(note);
  std::uint64_t size = writeExecutable(outputs, written, p.packed, p.image->checksumOffset(), *read.plan);
  outputs.commit();
  std::uint64_t archive = read.plan->archive ? read.plan->archive->size() : 0;
  say("wrote " + output + " (" + std::to_string(size) + " bytes" +
      (archive ? ", of which the appended archive " + std::to_string(archive) : std::string()) + ")");
  if (read.plan->signatureSpace != 0) {
    say("note: " + output + " is made to be signed: until a certificate table of " +
        std::to_string(read.plan->signatureSpace) +
        " bytes follows it, the runtime cannot read its archive (java -jar, java -cp, the launcher itself); sign "
        "it before it is run or shipped");
  }
  say("its users' VM options file: " + optionsFileOf(output) + " beside it" + userOptionsFileNote(*read.plan));
  say("it " + runtimeSearchSummary(*read.plan));
  return kDone;
}

}  // namespace qpack
