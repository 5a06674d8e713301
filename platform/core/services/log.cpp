// The kernel log: lines of the form "  level: text" on the console.

#include "nevra/log.h"

#include "base/text.h"
#include "core/console.h"
#include "nevra/netdevice.h"

namespace {

void log_about(const char* level, const char* subject, const char* format, va_list arguments) {
    print("  %s: %s: ", level, subject);
    print_arguments(format, arguments);
}

}  // namespace

// A function's variable arguments can be reached only from its own body.
#define LOG_OWN_ARGUMENTS(level, subject)                                                          \
    va_list arguments;                                                                             \
    va_start(arguments, format);                                                                   \
    log_about(level, subject, format, arguments);                                                  \
    va_end(arguments)

void _printk(const char* format, ...) {
    const char* text = format;
    print("  %s: ", skip_prefix(text, LEVEL_ERROR)  ? "error"
                    : skip_prefix(text, LEVEL_INFO) ? "info"
                                                    : "log");
    va_list arguments;
    va_start(arguments, format);
    print_arguments(text, arguments);
    va_end(arguments);
}

void _dev_warn(const device* dev, const char* format, ...) {
    LOG_OWN_ARGUMENTS("warning", dev->name);
}

void netdev_err(const net_device* dev, const char* format, ...) {
    LOG_OWN_ARGUMENTS("error", dev->name);
}

void netdev_warn(const net_device* dev, const char* format, ...) {
    LOG_OWN_ARGUMENTS("warning", dev->name);
}

void netdev_notice(const net_device* dev, const char* format, ...) {
    LOG_OWN_ARGUMENTS("notice", dev->name);
}

void __dynamic_netdev_dbg(const debug_site* site, const net_device* dev, const char* format, ...) {
    LOG_OWN_ARGUMENTS(site->function, dev->name);
}
