#pragma once

// Stores the BIOS's memory map, and its two older ways to tell the memory's size.
void probe_memory_layout();
