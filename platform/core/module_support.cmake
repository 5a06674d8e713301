# What the core needs to run modules. services/ holds those exports that need no real machine, so
# that the host tests use them too; runtime/ holds the others.

set(services frames.cpp library.cpp link_kinds.cpp log.cpp net_devices.cpp regions.cpp)
list(TRANSFORM services PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/services/)
add_library(core_services INTERFACE)
target_sources(core_services INTERFACE ${services} ${PROJECT_SOURCE_DIR}/image/base/numbers.cpp)

target_link_libraries(core_code PRIVATE core_interface core_services)
target_sources(core_code PRIVATE
    modules/archive.cpp modules/exports.cpp modules/loader.cpp modules/object_file.cpp
    runtime/clock.cpp runtime/heap.cpp runtime/interrupt_lines.cpp runtime/locks.cpp
    runtime/processor.cpp
    script/network_commands.cpp script/pelkin_commands.cpp script/script.cpp script/traffic.cpp)
