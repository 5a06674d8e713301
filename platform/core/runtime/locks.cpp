// Spinlocks for one processor, where a lock found taken will never be released.

#include "nevra/locks.h"

#include "core/panic.h"
#include "core/runtime/processor.h"

void _raw_spin_lock(spinlock_t* lock) {
    if (__atomic_exchange_n(&lock->locked, 1, __ATOMIC_ACQUIRE))
        panic("a spinlock is taken twice");
}

void _raw_spin_unlock(spinlock_t* lock) {
    if (!__atomic_exchange_n(&lock->locked, 0, __ATOMIC_RELEASE))
        panic("a free spinlock is released");
}

unsigned long _raw_spin_lock_irqsave(spinlock_t* lock) {
    const bool were_on = interrupts_are_on();
    disable_interrupts();
    _raw_spin_lock(lock);
    return were_on;
}

void _raw_spin_unlock_irqrestore(spinlock_t* lock, unsigned long flags) {
    _raw_spin_unlock(lock);
    if (flags)
        enable_interrupts();
}
