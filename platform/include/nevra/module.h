// What makes an object file a module. The build supplies MODULE_NAME and NEVRA_CORE_RELEASE.
#pragma once

#include "nevra/types.h"

#define NEVRA_VERSION_MAGIC NEVRA_CORE_RELEASE " SMP preempt mod_unload "

// The sections in which the loader finds the records below.
#define MODULE_INFO_SECTION ".modinfo"
#define MODULE_RECORD_SECTION "module_record"
#define MODULE_PARAMETER_SECTION "module_parameters"
#define MODULE_EXPORT_SECTION "module_exports"

struct module_record {
    char name[32];
    int (*init)();
    void (*exit)();
};

struct kernel_param_ops {
    int (*set)(const char* text, void* variable);
};

struct kernel_param {
    const char* name;
    const kernel_param_ops* ops;
    void* variable;
    u16 permission;
};

// The loader reads every export as an exported_symbol<const void>.
template <typename T>
struct exported_symbol {
    const char* name;
    T* address;
};

template <typename T>
constexpr exported_symbol<T> export_entry(const char* name, T* address) {
    return {name, address};
}

extern "C" {
extern const kernel_param_ops param_ops_int;

extern module_record this_module;
int init_module();
void cleanup_module();
}

constexpr kernel_param int_parameter(const char* name, int* variable, u16 permission) {
    return {name, &param_ops_int, variable, permission};
}

// The records of a section form an array, so the compiler must not align them any further.
#define TABLE_ENTRY(section_name) [[gnu::section(section_name), gnu::used, gnu::aligned(8)]]

#define MODULE_INFO_ENTRY(id, text)                                                                \
    [[gnu::section(MODULE_INFO_SECTION), gnu::used,                                                \
      gnu::aligned(1)]] static const char info_##id[] = text

#define MODULE_INFO(key, value) MODULE_INFO_ENTRY(key, #key "=" value)

#define MODULE_INT_PARAMETER(name, permission, description)                                        \
    MODULE_INFO_ENTRY(parm_##name, "parm=" #name ":" description);                                 \
    MODULE_INFO_ENTRY(parmtype_##name, "parmtype=" #name ":int");                                  \
    TABLE_ENTRY(MODULE_PARAMETER_SECTION)                                                          \
    static constexpr auto parameter_##name = int_parameter(#name, &(name), permission)

#define EXPORT_SYMBOL(name)                                                                        \
    TABLE_ENTRY(MODULE_EXPORT_SECTION)                                                             \
    static constexpr auto export_##name = export_entry(#name, &(name))

// Once in each module: its entry points, its record and what every module says of itself.
#define MODULE_ENTRY_POINTS(on_load, on_unload)                                                    \
    int init_module() {                                                                            \
        return on_load();                                                                          \
    }                                                                                              \
    void cleanup_module() {                                                                        \
        on_unload();                                                                               \
    }                                                                                              \
    TABLE_ENTRY(MODULE_RECORD_SECTION)                                                             \
    constinit module_record this_module{MODULE_NAME, init_module, cleanup_module};                 \
    MODULE_INFO(name, MODULE_NAME);                                                                \
    MODULE_INFO(intree, "Y");                                                                      \
    MODULE_INFO(retpoline, "Y");                                                                   \
    MODULE_INFO(vermagic, NEVRA_VERSION_MAGIC)
