# Writes build_identity.h: who built the image, with what and when.

# The date is that of the first configuration, so that an unchanged tree is not rebuilt.
if(DEFINED ENV{SOURCE_DATE_EPOCH} OR NOT NEVRA_BUILD_DATE)
    string(TIMESTAMP date "%a %b %d %H:%M:%S UTC %Y" UTC)
    set(NEVRA_BUILD_DATE ${date} CACHE INTERNAL "")
endif()

cmake_host_system_information(RESULT host QUERY HOSTNAME)
execute_process(COMMAND id -un OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_LINKER} -v OUTPUT_VARIABLE linker OUTPUT_STRIP_TRAILING_WHITESPACE)

file(CONFIGURE OUTPUT build_identity.h CONTENT [[
#pragma once

#define NEVRA_RELEASE "${NEVRA_RELEASE}"
#define NEVRA_BUILDER "${user}@${host}"
#define NEVRA_TOOLCHAIN "g++ ${CMAKE_CXX_COMPILER_VERSION}, ${linker}"
#define NEVRA_BUILD "#1 SMP PREEMPT ${NEVRA_BUILD_DATE}"
]])
