// The decompressor's record of the processor, filled on the first question.
#pragma once

#include "common/cpu_probe.h"

void probe_cpu_features();
void ensure_cpu_features();
bool cpu_feature_present(cpu_feature feature);
