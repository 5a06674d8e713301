/*
 * Gathers random bytes from the firmware's generator, a stored variable and an earlier seed table
 * into one new table for the core. install_seed_table finds the sources first, because
 * seed_sources sizes the allocation from them; fill_and_install then appends each source at the
 * current seed.size and installs the result. The earlier table is wiped and freed only after the
 * new one is in place. rng_read stands apart and serves callers who want plain bytes.
 */
#include "firmware_stub/random.h"

#include <algorithm>

#include "base/c_library.h"
#include "firmware_stub/log.h"
#include "firmware_stub/memory.h"

namespace {

constexpr method<efi_status(efi_rng* self, const efi_guid* algorithm, uintn size, void* buffer)>
    get_rng{1};
constexpr const efi_guid* default_algorithm = nullptr;

constexpr size_t rng_seed_size = 32;
// An earlier seed above this size is ignored whole, not cut short.
constexpr u32 largest_inherited_seed = 512;
constexpr char16_t seed_variable[] = u"RandomSeed";

// The same object sizes the block and steers the filling, so it must not change in between, or the
// bytes could outgrow the block.
struct seed_sources {
    efi_rng* rng;
    size_t variable_size;
    nevra_efi_random_seed* previous;

    u32 inherited_size() const {
        return previous && previous->size <= largest_inherited_seed ? previous->size : 0;
    }

    // A sum that would wrap asks for more than any firmware grants.
    u64 table_size() const {
        // With a generator and an earlier seed of 64 bytes, this is the header plus 96.
        const u64 rest = sizeof *previous + (rng ? rng_seed_size : 0) + inherited_size();
        return rest + std::min(variable_size, all_ones - rest);
    }
};

// Asks for raw output first and falls back to the default algorithm only when raw is unsupported.
// The size grows only on success, so the next source overwrites whatever a failed call left.
efi_status add_rng_bytes(nevra_efi_random_seed& seed, efi_rng* rng) {
    u8* const place = seed.bits() + seed.size;
    efi_status status = get_rng(rng, &efi_rng::algorithm_raw, rng_seed_size, place);
    if (status == efi_status::unsupported)
        status = get_rng(rng, default_algorithm, rng_seed_size, place);
    if (!failed(status))
        seed.size += rng_seed_size;
    return status;
}

// A seed that cannot be deleted would be used again by the next boot, so it does not count.
efi_status add_variable_bytes(nevra_efi_random_seed& seed, size_t room) {
    u8* const place = seed.bits() + seed.size;
    // Goes in as the room available and comes back as the number of bytes read.
    size_t size = room;
    efi_status status = read_variable(seed_variable, &BOOT_RANDOM_SEED_GUID, nullptr, &size, place);
    if (!failed(status))
        status = write_variable(seed_variable, &BOOT_RANDOM_SEED_GUID, 0, 0, nullptr);
    // The read may have worked and only the deletion failed, so the whole room is cleared.
    if (failed(status))
        memset(place, 0, room);
    else
        seed.size += low_half(size);
    return status;
}

efi_status fill_and_install(nevra_efi_random_seed& seed, const seed_sources& sources) {
    seed.size = 0;
    efi_status status = efi_status::not_found;
    if (sources.rng)
        status = add_rng_bytes(seed, sources.rng);
    if (sources.variable_size != 0)
        status = add_variable_bytes(seed, sources.variable_size);
    // One working source is enough: a failure is reported only when no fresh bytes came at all. An
    // earlier seed alone does not justify a new table.
    if (seed.size == 0)
        return failed(status) ? status : efi_status::not_found;  // The variable was empty.

    if (const u32 inherited = sources.inherited_size()) {
        memcpy(seed.bits() + seed.size, sources.previous->bits(), inherited);
        seed.size += inherited;
    }
    return install_table(BOOT_RANDOM_SEED_GUID, &seed);
}

void warn_of_no_seed(const seed_sources& sources, const char* reason) {
    stub_log(reason);
    if (sources.previous)
        stub_log(STUB_WARNING "Retaining bootloader-supplied seed only");
}

}  // namespace

efi_status rng_read(size_t size, void* buffer) {
    efi_rng* rng;
    const efi_status status = locate_protocol(rng);
    return failed(status) ? status : get_rng(rng, default_algorithm, size, buffer);
}

efi_status install_seed_table() {
    seed_sources sources{};
    const efi_status rng_status = locate_protocol(sources.rng);
    // With no buffer this call only reports the variable's size. Its status is not needed, since a
    // missing variable leaves the size at 0.
    read_variable(seed_variable, &BOOT_RANDOM_SEED_GUID, nullptr, &sources.variable_size, nullptr);
    if (!sources.rng && sources.variable_size == 0)
        return rng_status;
    sources.previous =
        static_cast<nevra_efi_random_seed*>(find_config_table(BOOT_RANDOM_SEED_GUID));

    pool_block<nevra_efi_random_seed> seed;
    // This memory type outlives boot services, so the core can still read the table.
    if (const efi_status status = seed.allocate(memory_type::acpi_reclaim, sources.table_size());
        failed(status)) {
        warn_of_no_seed(sources, STUB_WARNING "Failed to allocate memory for RNG seed.\n");
        return status;
    }
    if (const efi_status status = fill_and_install(*seed, sources); failed(status)) {
        // Clears what the sources wrote before the block goes back to the firmware's pool.
        memset(seed.get(), 0, sources.table_size());
        warn_of_no_seed(sources, STUB_WARNING
                        "Failed to obtain seed from EFI_RNG_PROTOCOL or EFI variable\n");
        return status;
    }
    seed.release();  // The core owns it from here.

    // The new table has taken over the GUID, so nothing leads to the old block any more. A table
    // that contributed no bytes is left alone.
    if (const u32 inherited = sources.inherited_size()) {
        memset(sources.previous->bits(), 0, inherited);
        efi::free_pool(sources.previous);
    }
    return efi_status::success;
}
