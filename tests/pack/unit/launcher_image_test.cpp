/*
 * Checks that imageKind tells bare launchers, packed launchers, other programs and DLLs apart, on
 * images all made from the built-in launcher, either packed with a small plan or changed in their
 * bytes and parsed again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "configuration/config_reader.h"
#include "image/launcher_image.h"
#include "output/packer.h"
#include "test_support.h"

namespace qpack {
namespace {

// The built-in launcher with a change made to its bytes.
PeImage changedLauncher(void (*change)(Bytes&)) {
  // A copy, so the change does not reach the launcher the other cases use.
  Bytes bytes = test::builtInLauncher().bytes;
  change(bytes);
  return parsePeImage(bytes, "changed.exe");
}

TEST(LauncherImage, TellsLaunchersFromOtherProgramsAndLibraries) {
  ReadResult read = readConfiguration(
      "[application]\nmain_class = \"M\"\n", "app.toml",
      [](const std::string&) -> LoadedFile {
        return {std::nullopt, "none"};
      },
      test::defaultIcon());
  ASSERT_TRUE(read.plan);
  const PeImage packed = parsePeImage(packExecutable(test::builtInLauncher(), *read.plan), "app.exe");
  struct Case {
    const char* what;
    PeImage image;
    ImageKind kind;
  } cases[] = {
      {"the built-in launcher", test::builtInLauncher(), ImageKind::BareLauncher},
      {"a packed launcher", packed, ImageKind::PackedLauncher},
      {"a program without the launcher's code", changedLauncher([](Bytes& b) {
         // sizeof counts the closing zero, so the mark matches only at the end of a string.
         // Overwriting its first byte keeps the next search from finding it again.
         const char mark[] = "--qvn-";
         for (auto at = std::search(b.begin(), b.end(), mark, mark + sizeof mark); at != b.end();
              at = std::search(at, b.end(), mark, mark + sizeof mark)) {
           *at = 'X';
         }
       }),
       ImageKind::OtherProgram},
      {"a DLL", changedLauncher([](Bytes& b) {
         // 0x3C holds the offset of the PE signature, whose four bytes precede the COFF header.
         std::size_t coff = ByteView(b, "b").u32(0x3C) + 4;
         set16(b, coff + 18, static_cast<std::uint16_t>(ByteView(b, "b").u16(coff + 18) | kImageFileDll));
       }),
       ImageKind::Dll},
  };
  for (const Case& c : cases) EXPECT_EQ(imageKind(c.image), c.kind) << c.what;
}

}  // namespace
}  // namespace qpack
