// The stand-in core's user: a script in the initrd, with one command on each line. A line that
// begins with "!" is expected to be refused, and one that begins with "#" is a comment.
//
//   load FILE [NAME=VALUE...]       unload MODULE           debug MODULE
//   up DEVICE                       show DEVICE             join DEVICE GROUP
//   send DEVICE ADDRESS COUNT       exchange FROM TO COUNT
//   link KIND NAME [ADDRESS]        unlink DEVICE
//   attach DRIVER [OPTION...]       detach                  ports
#pragma once

#include "base/address.h"

// True if every line went as expected and nothing was left behind. Also true, and without any
// effect on the machine, if the initrd is no archive with a script.
bool run_initrd_script(memory_region initrd);
