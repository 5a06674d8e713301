// The kernel log.
#pragma once

#include "nevra/module.h"

// Level prefixes for _printk.
#define LEVEL_ERROR "\0013"
#define LEVEL_INFO "\0016"

#define MODULE_DEBUG_SECTION "module_debug_sites"

struct net_device;

struct device {
    const char* name;
};

// The place of an optional debug line, which is off until the core enables it.
struct debug_site {
    const char* module_name;
    const char* source;
    const char* function;
    const char* format;
    bool enabled;
};

extern "C" {
[[gnu::format(printf, 1, 2)]] void _printk(const char* format, ...);
[[gnu::format(printf, 2, 3)]] void _dev_warn(const device* dev, const char* format, ...);
[[gnu::format(printf, 2, 3)]] void netdev_err(const net_device* dev, const char* format, ...);
[[gnu::format(printf, 2, 3)]] void netdev_warn(const net_device* dev, const char* format, ...);
[[gnu::format(printf, 2, 3)]] void netdev_notice(const net_device* dev, const char* format, ...);
[[gnu::format(printf, 3, 4)]] void
__dynamic_netdev_dbg(const debug_site* site, const net_device* dev, const char* format, ...);
}

// The arguments are evaluated only while the site is enabled.
#define NETDEV_DEBUG(source, function, dev, format, ...)                                           \
    do {                                                                                           \
        TABLE_ENTRY(MODULE_DEBUG_SECTION)                                                          \
        static constinit debug_site site{MODULE_NAME, source, function, format, false};            \
        if (site.enabled)                                                                          \
            __dynamic_netdev_dbg(&site, dev, format __VA_OPT__(, ) __VA_ARGS__);                   \
    } while (false)
