// The commands that a script gives to devices. Each is false after a refusal.
#pragma once

#include <span>

using arguments = std::span<const char* const>;

bool command_up(arguments words);
bool command_show(arguments words);
bool command_join(arguments words);
bool command_send(arguments words);
bool command_exchange(arguments words);
bool command_link(arguments words);
bool command_unlink(arguments words);

bool command_attach(arguments words);
bool command_detach(arguments words);
bool command_ports(arguments words);
