// Gives a guest the modules to run, and the cards for them to drive.
#pragma once

#include <map>

#include "runner/guest.h"

using archive_files = std::map<std::string, byte_vector>;

// The delivered modules and the stand-ins, by name.
archive_files built_modules();

// An initrd whose script the stand-in core runs; core/script/script.h has the commands.
byte_vector module_archive(const std::string& script, archive_files files = built_modules());

// Two NE2000 cards, joined by a hub that leads nowhere else.
command_line joined_cards();

// Loads, uses and unloads every module.
void add_whole_system(guest& machine);
