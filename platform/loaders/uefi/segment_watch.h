// 32-bit firmware, called by the image from long mode, must find its own descriptor table and its
// own selectors in place again. The loader stands between the image and the services that it calls
// on every boot, and ends the emulator with a failure when they differ.
#pragma once

// Compares with what the firmware has at this moment.
void watch_segments();
void stop_watching_segments();
