/*
 * Builds the map of resources for the launcher from a finished plan; the archive, the signature
 * space and the installer settings take no part in it.
 */
#include "configuration/pack_plan.h"

namespace qpack {

ResourceMap planResources(const PackPlan& plan) {
  ResourceMap resources;
  for (const auto& [id, value] : plan.config) {
    Bytes data(value.begin(), value.end());
    // The end mark is part of the data, so an empty value still gives one byte.
    data.push_back(static_cast<std::uint8_t>(kConfigValueEnd));
    resources[ResourceKey{kRtRcData, static_cast<std::uint16_t>(id), kLanguageNeutralDefault}] = data;
  }
  addIconResources(resources, plan.icon, kLanguageNeutralDefault);
  if (plan.version) {
    resources[ResourceKey{kRtVersion, 1, kLanguageNeutralDefault}] = versionResource(*plan.version);
  }
  if (plan.splash) resources[ResourceKey{kRtBitmap, 1, kLanguageNeutralDefault}] = *plan.splash;
  resources[ResourceKey{kRtManifest, 1, kLanguageNeutralDefault}] = manifestFor(plan.manifest);
  return resources;
}

}  // namespace qpack
