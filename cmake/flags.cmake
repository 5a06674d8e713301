# One set of flags for each kind of code. A target takes its set by linking to it.

add_compile_options(-g -Wall -Wextra -Werror -Wa,--noexecstack
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build
    "$<$<COMPILE_LANGUAGE:CXX>:-Wshadow;-Wundef;-Wmissing-declarations>"
    # Records are filled by naming the fields that are not zero.
    -Wno-missing-field-initializers)

# No operating system, no C++ runtime, no floating-point or vector state, and address 0 is memory.
add_library(freestanding_flags INTERFACE)
target_compile_options(freestanding_flags INTERFACE
    -ffreestanding -mgeneral-regs-only -mno-red-zone -fno-stack-protector -fcf-protection=none
    -fno-asynchronous-unwind-tables -fno-strict-aliasing -fno-delete-null-pointer-checks
    -ffunction-sections -fdata-sections --param=min-pagesize=0
    "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti;-fno-threadsafe-statics>")

function(add_flag_set name)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE freestanding_flags)
    target_compile_options(${name} INTERFACE ${ARGN})
endfunction()

add_flag_set(real_mode_flags -m16 -march=i386 -mregparm=3 -mpreferred-stack-boundary=2
    -Os -fomit-frame-pointer -fno-pie)
add_flag_set(image_flags -Os -fPIE -include ${PROJECT_SOURCE_DIR}/image/base/hidden.h)
add_flag_set(core_flags -O2 -fno-pie -mcmodel=kernel)
# Retpolines are inline, so that a module imports no thunk from the core.
add_flag_set(module_flags -O2 -fno-pie -mcmodel=kernel -mindirect-branch=thunk-inline
    -fno-jump-tables)
add_flag_set(loader32_flags -m32 -Os -fno-pie)

add_library(host_flags INTERFACE)
target_compile_options(host_flags INTERFACE -O2)

# Tests, and delivered code under test.
add_library(sanitized_flags INTERFACE)
target_compile_options(sanitized_flags INTERFACE
    -Og -g1 -fno-pie -fno-strict-aliasing -fsanitize=address,undefined -fno-sanitize-recover=all)
target_link_options(sanitized_flags INTERFACE -no-pie -fsanitize=address,undefined)

option(NEVRA_FUZZ "Instrument that code for libFuzzer; needs clang++" OFF)
if(NEVRA_FUZZ)
    # A firmware function is always passed eight words, however many it takes.
    set(clang_options -O1 -w -fsanitize=fuzzer-no-link -fno-sanitize=function
        -fconstexpr-steps=100000000)
    target_compile_options(sanitized_flags INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${clang_options}>")
endif()

# Links a program that runs on the bare machine, laid out by its own script.
function(link_with_script target script)
    cmake_path(ABSOLUTE_PATH script)
    target_link_options(${target} PRIVATE -nostdlib -static -no-pie -T ${script}
        LINKER:--gc-sections,--build-id=none,--no-warn-rwx-segments ${ARGN})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
