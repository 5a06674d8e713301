# zstd's decoder, unmodified, compiled for the image. The packaged library cannot go there: it uses
# SSE, the stack protector and the red zone.

set(NEVRA_ZSTD_SOURCE "" CACHE PATH "A zstd source tree (1.5.4 or later) in place of Debian's")

set(zstd_tree ${NEVRA_ZSTD_SOURCE})
if(NOT zstd_tree)
    set(zstd_tree ${PROJECT_BINARY_DIR}/zstd)
    if(NOT EXISTS ${zstd_tree})
        execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tools/fetch_zstd.sh ${zstd_tree}
            RESULT_VARIABLE fetch_failed)
        if(fetch_failed)
            message(FATAL_ERROR "Cannot fetch zstd's source, which takes Debian 12 or 13 and its "
                "mirror. Name a source tree (1.5.4 or later) with ZSTD_SOURCE=folder.")
        endif()
    endif()
endif()
set(zstd_version 0)
if(EXISTS ${zstd_tree}/lib/zstd.h)
    file(STRINGS ${zstd_tree}/lib/zstd.h zstd_version
        REGEX "^#define ZSTD_VERSION_(MAJOR|MINOR|RELEASE) +[0-9]+$")
    list(TRANSFORM zstd_version REPLACE "[^0-9]*([0-9]+)$" "\\1")
    list(JOIN zstd_version . zstd_version)
endif()
if(zstd_version VERSION_LESS 1.5.4 OR NOT EXISTS ${zstd_tree}/lib/decompress/huf_decompress_amd64.S)
    unset(NEVRA_ZSTD_SOURCE CACHE)
    message(FATAL_ERROR "${zstd_tree} is no source tree of zstd 1.5.4 or later. "
        "Name one with ZSTD_SOURCE=folder.")
endif()
# The fuzzers' build takes the same tree.
set(NEVRA_ZSTD_TREE ${zstd_tree} CACHE INTERNAL "")

set(zstd_sources
    common/entropy_common.c common/error_private.c common/fse_decompress.c common/xxhash.c
    common/zstd_common.c decompress/huf_decompress.c decompress/huf_decompress_amd64.S
    decompress/zstd_ddict.c decompress/zstd_decompress.c decompress/zstd_decompress_block.c)
list(TRANSFORM zstd_sources PREPEND ${zstd_tree}/lib/)

set(NEVRA_ZSTD_ENVIRONMENT ${PROJECT_SOURCE_DIR}/image/decompressor/zstd_environment)

add_library(zstd_decoder STATIC ${zstd_sources})
target_link_libraries(zstd_decoder PRIVATE freestanding_flags)
target_include_directories(zstd_decoder PRIVATE
    ${NEVRA_ZSTD_ENVIRONMENT} ${NEVRA_ZSTD_ENVIRONMENT}/decoder)
target_include_directories(zstd_decoder SYSTEM INTERFACE ${zstd_tree}/lib)
target_compile_options(zstd_decoder PRIVATE -O2 -fPIE -w)
target_compile_definitions(zstd_decoder PRIVATE
    ZSTD_NO_INTRINSICS ZSTD_TRACE=0 ZSTD_LEGACY_SUPPORT=0 ZSTD_STRIP_ERROR_STRINGS
    # The other decoder of sequences costs 17 KB, and serves only windows larger than level 19's.
    ZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT
    # With the default of 65536 the context is 8 bytes larger than its workspace.
    ZSTD_DECODER_INTERNAL_BUFFER=65024)
