// What the processor says about itself.
#pragma once

#include <array>

#include "base/integers.h"

inline constexpr u32 cpuid_standard_max = 0;
inline constexpr u32 cpuid_standard_features = 1;
inline constexpr u32 cpuid_structured_features = 7;
inline constexpr u32 cpuid_extended_max = 0x80000000;
inline constexpr u32 cpuid_extended_features = 0x80000001;

// The feature words, by their source.
enum feature_word : unsigned {
    word_leaf1_edx = 0,
    word_extended_edx = 1,
    word_synthetic = 3,  // Known by name only; it stays 0.
    word_leaf1_ecx = 4,
    word_extended_ecx = 6,
    word_leaf7_ecx = 16,
};

inline constexpr unsigned features_per_word = 32;

enum class cpu_feature : unsigned {
    fpu = word_leaf1_edx * features_per_word + 0,
    tsc = word_leaf1_edx * features_per_word + 4,
    msr = word_leaf1_edx * features_per_word + 5,
    pae = word_leaf1_edx * features_per_word + 6,
    cx8 = word_leaf1_edx * features_per_word + 8,
    cmov = word_leaf1_edx * features_per_word + 15,
    fxsr = word_leaf1_edx * features_per_word + 24,
    sse = word_leaf1_edx * features_per_word + 25,
    sse2 = word_leaf1_edx * features_per_word + 26,
    long_mode = word_extended_edx * features_per_word + 29,
    nopl = word_synthetic * features_per_word + 20,
    cpuid = word_synthetic * features_per_word + 25,
    rdrand = word_leaf1_ecx * features_per_word + 30,
    shadow_stacks = word_leaf7_ecx * features_per_word + 7,
    la57 = word_leaf7_ecx * features_per_word + 16,
};

constexpr unsigned word_of(cpu_feature feature) {
    return static_cast<unsigned>(feature) / features_per_word;
}

constexpr u32 mask_of(cpu_feature feature) {
    return u32{1} << static_cast<unsigned>(feature) % features_per_word;
}

struct cpu_feature_set {
    std::array<u32, 22> words;

    constexpr bool has(cpu_feature feature) const {
        return words[word_of(feature)] & mask_of(feature);
    }
    constexpr void add(cpu_feature feature) { words[word_of(feature)] |= mask_of(feature); }
};

struct cpu_identity {
    std::array<u32, 3> vendor;  // Twelve characters.
    bool has_signature;
    u32 signature;  // Family, model and stepping.
};

// Fills the words that the processor has a source for. Leaves the x87 unit enabled and initialised.
cpu_identity probe_cpu(cpu_feature_set& features);
