// The room that the setup program keeps for its stack. Shared with assembly and the file's header.
#pragma once

#define SETUP_STACK_SIZE 0x400
