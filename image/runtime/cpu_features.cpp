#include "runtime/cpu_features.h"

namespace {

struct {
    cpu_feature_set features;
    bool probed;
} cpu_feature_info;

}  // namespace

void probe_cpu_features() {
    // Set first: in an SEV-ES guest the probe's CPUID enters a handler that may ask for a feature.
    cpu_feature_info.probed = true;
    probe_cpu(cpu_feature_info.features);
}

void ensure_cpu_features() {
    if (!cpu_feature_info.probed)
        probe_cpu_features();
}

bool cpu_feature_present(cpu_feature feature) {
    ensure_cpu_features();
    return cpu_feature_info.features.has(feature);
}
