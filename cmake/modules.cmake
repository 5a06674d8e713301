# All that a module sees of the kernel core and the framework.
add_library(core_interface INTERFACE)
target_include_directories(core_interface INTERFACE ${PROJECT_SOURCE_DIR}/platform/include)
target_compile_definitions(core_interface INTERFACE NEVRA_CORE_RELEASE="${NEVRA_RELEASE}")

# add_module(name folder SOURCES...): the target module_NAME links the relocatable object folder/NAME
# from the objects of module_NAME_code.
function(add_module name folder)
    set(code module_${name}_code)
    set(script ${PROJECT_SOURCE_DIR}/cmake/module.ld)

    add_library(${code} OBJECT ${ARGN})
    target_compile_definitions(${code} PRIVATE MODULE_NAME="${name}")
    target_link_libraries(${code} PRIVATE module_flags core_interface)

    file(MAKE_DIRECTORY ${folder})
    add_custom_command(OUTPUT ${folder}/${name}
        COMMAND ${CMAKE_LINKER} --relocatable --force-group-allocation --strip-debug -T ${script}
            -o ${folder}/${name} $<TARGET_OBJECTS:${code}>
        DEPENDS ${code} $<TARGET_OBJECTS:${code}> ${script}
        COMMAND_EXPAND_LISTS)
    add_custom_target(module_${name} DEPENDS ${folder}/${name})
endfunction()
