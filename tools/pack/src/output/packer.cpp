#include "output/packer.h"

#include <algorithm>
#include <functional>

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

namespace {

// Where an executable goes: a file of the output set, or memory. write adds
// bytes at the end; writeAt puts the checksum into what was written.
struct ExecutableSink {
  std::function<void(const std::uint8_t* data, std::size_t size)> write;
  std::function<void(std::size_t offset, const Bytes& bytes)> writeAt;
};

// The one way an executable is written: the image, the archive in chunks,
// summed on the way, then the checksum over the whole file. Its size.
std::uint64_t emitExecutable(const ExecutableSink& sink, const Bytes& image, std::size_t checksumOffset,
                             const PackPlan& plan) {
  PeChecksum sum(checksumOffset);
  sum.add(image);
  sink.write(image.data(), image.size());
  std::uint64_t size = image.size();
  appendedArchive(plan, image.size()).forEachChunk([&](const std::uint8_t* data, std::size_t count) {
    sum.add(data, count);
    sink.write(data, count);
    size += count;
  });
  sink.writeAt(checksumOffset, littleEndian32(sum.value()));
  return size;
}

}  // namespace

Bytes packExecutable(const PeImage& launcher, const PackPlan& plan) {
  Bytes out;
  ExecutableSink memory{
      [&out](const std::uint8_t* data, std::size_t size) { out.insert(out.end(), data, data + size); },
      [&out](std::size_t offset, const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), out.begin() + offset); }};
  emitExecutable(memory, packedImage(launcher, plan), launcher.checksumOffset(), plan);
  return out;
}

std::uint64_t writeExecutable(OutputSet& outputs, std::size_t output, const Bytes& image, std::size_t checksumOffset,
                              const PackPlan& plan) {
  ExecutableSink file{[&](const std::uint8_t* data, std::size_t size) { outputs.write(output, data, size); },
                      [&](std::size_t offset, const Bytes& bytes) { outputs.writeAt(output, offset, bytes); }};
  return emitExecutable(file, image, checksumOffset, plan);
}

}  // namespace qpack
