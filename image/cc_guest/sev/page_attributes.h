// Changes to single 4 KiB pages of the boot mapping. Each returns 0, or error_no_memory when the
// 2 MiB page around it could not be split.
#pragma once

#include "base/integers.h"

int change_page_attrs(u64 address, u64 set, u64 clear);

int page_clear_enc_bit(u64 address);
int page_set_enc_bit(u64 address);
int page_clear_present(u64 address);
