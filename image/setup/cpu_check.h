// Whether the processor can run the kernel.
#pragma once

#include "common/cpu_probe.h"

struct setup_cpu_record {
    int level;  // The family, or 64 with long mode.
    int model;
    cpu_feature_set features;
    std::array<u32, 3> vendor;
    bool probed;
};

extern setup_cpu_record setup_cpu_info;

// Returns 0, or -1 after saying what is lacking.
int setup_check_cpu();

// Fills setup_cpu_info, once.
void setup_probe_cpu();

// A bit for each feature word in which something required is missing.
u32 setup_missing_features();

// Brings out features of the first word that some processors have and hide.
void repair_basic_features();
