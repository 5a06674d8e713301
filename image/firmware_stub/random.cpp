#include "firmware_stub/random.h"

#include "firmware_stub/services.h"

namespace {

constexpr method<efi_rng, const efi_guid*, uintn, void*> get_rng{1};
constexpr const efi_guid* default_algorithm = nullptr;

}  // namespace

efi_status rng_read(size_t size, void* buffer) {
    efi_rng* rng;
    const efi_status status = locate_protocol(rng);
    return failed(status) ? status : get_rng(rng, default_algorithm, size, buffer);
}
