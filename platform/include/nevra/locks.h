// Spinlocks, held for the length of a scope.
#pragma once

#include "nevra/types.h"

struct spinlock_t {
    u32 locked;
};

// Only its address matters: it names a class of locks.
struct lock_class_key {
    u8 nothing[0];
};

extern "C" {
void _raw_spin_lock(spinlock_t* lock);
void _raw_spin_unlock(spinlock_t* lock);
unsigned long _raw_spin_lock_irqsave(spinlock_t* lock);
void _raw_spin_unlock_irqrestore(spinlock_t* lock, unsigned long flags);
}

inline void spin_lock_init(spinlock_t& lock) {
    lock = {};
}

class plain_lock {
public:
    explicit plain_lock(spinlock_t& lock) : lock_(lock) { _raw_spin_lock(&lock_); }
    plain_lock(const plain_lock&) = delete;
    ~plain_lock() { _raw_spin_unlock(&lock_); }

private:
    spinlock_t& lock_;
};

// Also keeps this processor's interrupts off.
class irqsave_lock {
public:
    explicit irqsave_lock(spinlock_t& lock) : lock_(lock), flags_(_raw_spin_lock_irqsave(&lock)) {}
    irqsave_lock(const irqsave_lock&) = delete;
    ~irqsave_lock() { _raw_spin_unlock_irqrestore(&lock_, flags_); }

private:
    spinlock_t& lock_;
    unsigned long flags_;
};
