/*
 * Lays out a packed executable as the launcher image, then the archive, with a PE checksum over
 * both, either whole in memory or streamed to an output. Both ways place the archive at the
 * image's size through appendedArchive, so the layout is the same.
 */
#include "output/packer.h"

#include "archive/signature.h"
#include "archive/zip_archive.h"

namespace qpack {
namespace {

Bytes littleEndian32(std::uint32_t value) {
  Bytes out;
  put32(out, value);
  return out;
}

}  // namespace

ByteSource appendedArchive(const PackPlan& plan, std::uint64_t imageSize) {
  if (!plan.archive) return ByteSource();
  ByteSource archive = archiveAt(*plan.archive, imageSize);
  if (plan.signatureSpace == 0) return archive;
  return withSignatureSpace(archive, imageSize, plan.signatureSpace);
}

Bytes packedImage(const PeImage& launcher, const PackPlan& plan) {
  return imageWithResources(launcher, planResources(plan));
}

Bytes packExecutable(const PeImage& launcher, const PackPlan& plan) {
  Bytes image = packedImage(launcher, plan);
  const ByteSource archive = appendedArchive(plan, image.size());
  // Set before the archive is appended, since peChecksum takes the two parts separately.
  set32(image, launcher.checksumOffset(), peChecksum(image, launcher.checksumOffset(), archive));
  archive.forEachChunk([&image](const std::uint8_t* data, std::size_t size) { image.insert(image.end(), data, data + size); });
  return image;
}

std::uint64_t writeExecutable(OutputSet& outputs, std::size_t output, const Bytes& image, std::size_t checksumOffset,
                              const PackPlan& plan) {
  PeChecksum sum(checksumOffset);
  sum.add(image);
  outputs.write(output, image);
  std::uint64_t size = image.size();
  appendedArchive(plan, image.size()).forEachChunk([&](const std::uint8_t* data, std::size_t count) {
    sum.add(data, count);
    outputs.write(output, data, count);
    size += count;
  });
  // The archive is read once, so the sum is known only after its last chunk; the field, zero in
  // the image from packedImage, is filled in afterwards.
  outputs.writeAt(output, checksumOffset, littleEndian32(sum.value()));
  return size;
}

}  // namespace qpack
