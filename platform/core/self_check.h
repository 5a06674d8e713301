#pragma once

// Whether the core's segments arrived whole and its relocations fit the address it runs at.
// Reports each finding.
bool check_own_contents();
