# Shared compile settings and helpers for every library of the tree.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_library(corvanta_warnings INTERFACE)
target_compile_options(corvanta_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)

if(CORVANTA_BUILD_FUZZERS)
    # Coverage instrumentation for every library the fuzz targets link.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
    add_link_options(-fsanitize=address,undefined)
    # libstdc++ 12 offers <expected> only when __cpp_concepts >= 202002L; clang 16 implements
    # what that level needs (conditionally trivial special members) but still reports 201907L.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L>
                            $<$<COMPILE_LANGUAGE:CXX>:-Wno-macro-redefined>)
    endif()
endif()

add_library(corvanta_sanitizers INTERFACE)
if(CORVANTA_SANITIZE)
    target_compile_options(corvanta_sanitizers INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(corvanta_sanitizers INTERFACE -fsanitize=address,undefined)
endif()

# Registers the tests of a GoogleTest binary with CTest, one CTest test per suite
# (cmake/CorvantaTestSuites.cmake).
include(CorvantaTestSuites)
function(corvanta_register_tests name)
    corvanta_register_test_suites(${name})
endfunction()

# Remembers a fuzz target and its seed folder (<folder of the source>/fuzz_seeds/<name>), for the
# bounded runs of `make fuzz`.
function(corvanta_add_fuzz_run name source)
    get_filename_component(dir ${source} DIRECTORY)
    set_property(GLOBAL APPEND PROPERTY CORVANTA_FUZZ_RUNS "${name}|${dir}/fuzz_seeds/${name}")
endfunction()

# Collects the sources of a library folder: every .cpp under src/ except tests (*_test.cpp),
# fuzz targets (*_fuzz.cpp), test-only support (*_testutil.cpp) and programs under src/bin/.
function(corvanta_collect_sources out_lib out_tests out_testutil out_fuzz dir)
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.cpp)
    set(lib "")
    set(tests "")
    set(testutil "")
    set(fuzz "")
    foreach(f IN LISTS all)
        if(f MATCHES "_test\\.cpp$")
            list(APPEND tests ${f})
        elseif(f MATCHES "_testutil\\.cpp$")
            list(APPEND testutil ${f})
        elseif(f MATCHES "_fuzz\\.cpp$")
            list(APPEND fuzz ${f})
        elseif(f MATCHES "/src/bin/")
        else()
            list(APPEND lib ${f})
        endif()
    endforeach()
    set(${out_lib} ${lib} PARENT_SCOPE)
    set(${out_tests} ${tests} PARENT_SCOPE)
    set(${out_testutil} ${testutil} PARENT_SCOPE)
    set(${out_fuzz} ${fuzz} PARENT_SCOPE)
endfunction()

# Adds the test executable of a library: every *_test.cpp beside the code, linked with the
# library and GoogleTest, with each test case registered in CTest.
function(corvanta_add_tests name lib tests testutil)
    if(NOT CORVANTA_BUILD_TESTS OR NOT tests)
        return()
    endif()
    add_executable(${name} ${tests} ${testutil})
    target_link_libraries(${name} PRIVATE ${lib} GTest::gtest GTest::gmock GTest::gtest_main
                                          corvanta_warnings corvanta_sanitizers)
    corvanta_register_tests(${name})
endfunction()

# Adds one libFuzzer executable per *_fuzz.cpp (only with clang and CORVANTA_BUILD_FUZZERS).
function(corvanta_add_fuzzers lib fuzz)
    if(NOT CORVANTA_BUILD_FUZZERS)
        return()
    endif()
    foreach(f IN LISTS fuzz)
        get_filename_component(n ${f} NAME_WE)
        add_executable(${n} ${f})
        target_compile_options(${n} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(${n} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_libraries(${n} PRIVATE ${lib})
        corvanta_add_fuzz_run(${n} ${f})
    endforeach()
endfunction()
