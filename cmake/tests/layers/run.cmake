# The layer check (corvanta_layers, corvanta_check_target_includes LAYERED) over the scratch
# project beside this file: it configures as it is, and fails, naming what climbs, once `low`
# includes or links `high`, a QML file of `low` (its module's or a resource) imports the module of
# `high`, or a library is in no layer, and naming what goes past a seal, once `high` includes a
# sealed header of `low` (not one of its exceptions) or an exception no longer does, once
# `high` includes the header of no layer sealed to the layers below it, and, naming the folder,
# once the files of one folder (sources, headers, QML) go into two layers' libraries.
# The includes are read in both forms, the links as CMake resolves them (through an interface
# library, under a generator expression), and a QML file loaded by its URL counts as imported.
# Built, the project compiles as it is (an exception to the seal too), and the compiler refuses
# what no check reads (an include through a macro): a header of a library that is not linked,
# and a sealed header above the layers it is visible to.
#   cmake -DSOURCE=<this folder> -DWORK=<scratch folder> -DCMAKE_DIR=<cmake/> -P run.cmake
function(configure_case name expected)
    set(dir ${WORK}/${name})
    file(REMOVE_RECURSE ${dir})
    file(COPY ${SOURCE}/ DESTINATION ${dir}/src)
    foreach(change IN LISTS ARGN)
        string(REGEX MATCH "^([^:]+):(.*)$" _ "${change}")
        file(APPEND ${dir}/src/${CMAKE_MATCH_1} "${CMAKE_MATCH_2}\n")
    endforeach()
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir}/src -B ${dir}/build
                            -DCORVANTA_CMAKE_DIR=${CMAKE_DIR}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    # A case named build_* also builds what configured: its expectation is then the build's.
    set(step configure)
    if(name MATCHES "^build_")
        set(step build)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${name}: the configure failed:\n${err}")
        endif()
        execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir}/build
                        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
        string(APPEND err "${out}")
    endif()
    if(expected STREQUAL "")
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${name}: the ${step} failed:\n${err}")
        endif()
        return()
    endif()
    if(result EQUAL 0)
        message(FATAL_ERROR "${name}: the ${step} passed; expected it to fail with \"${expected}\"")
    endif()
    string(REGEX REPLACE "[ \n]+" " " flat "${err}")
    string(FIND "${flat}" "${expected}" at)
    if(at LESS 0)
        message(FATAL_ERROR "${name}: the ${step} failed without \"${expected}\":\n${err}")
    endif()
endfunction()

configure_case(as_is "")
configure_case(include_climbs
    "app/src/low/low.hpp: \"high/high.hpp\" climbs from low (bottom) to high (top)"
    "app/src/low/low.hpp:#include \"high/high.hpp\"")
configure_case(link_climbs "low (bottom) links high (top), a higher layer"
    "app/CMakeLists.txt:target_link_libraries(low PRIVATE high)")
configure_case(in_no_layer "other is in no layer"
    "app/CMakeLists.txt:add_library(other STATIC src/low/low.cpp)")
configure_case(seal_skipped
    "app/src/high/high.cpp: \"low/low.hpp\" reaches low past its layers (high is top); above its own layer it is reached through middle"
    "app/src/high/high.cpp:#include \"low/low.hpp\"")
configure_case(seal_exception ""
    "app/src/high/high.cpp:#include \"low/low.hpp\""
    "app/CMakeLists.txt:set(LOW_EXCEPTIONS app/src/high/high.cpp PARENT_SCOPE)")
configure_case(seal_stale_exception
    "app/src/high/high.cpp is an exception to the seal of low but includes none of its sealed headers"
    "app/CMakeLists.txt:set(LOW_EXCEPTIONS app/src/high/high.cpp PARENT_SCOPE)")
configure_case(sealed_header_below ""
    "app/src/mid/mid.cpp:#include \"outside/handle.hpp\""
    "app/src/low/low.hpp:#include <outside/handle.hpp>")
configure_case(sealed_header_above
    "app/src/high/high.cpp: <outside/handle.hpp> is included only by the layers bottom, middle (high is top)"
    "app/src/high/high.cpp:#include <outside/handle.hpp>")
configure_case(sealed_header_exception ""
    "app/src/high/high.hpp:#include \"outside/handle.hpp\""
    "app/CMakeLists.txt:set(HANDLE_EXCEPTIONS app/src/high/high.hpp PARENT_SCOPE)")
configure_case(sealed_header_stale_exception
    "app/src/high/high.hpp is an exception to the seal of outside/handle.hpp but does not include it"
    "app/CMakeLists.txt:set(HANDLE_EXCEPTIONS app/src/high/high.hpp PARENT_SCOPE)")
configure_case(qml_import_climbs
    "app/qml/low/Low.qml: \"import Scratch.High\" climbs from low (bottom) to high (top)"
    "app/qml/low/Low.qml:import Scratch.High")
configure_case(qml_resource_import_climbs
    "app/qml/low/Window.qml: \"import Scratch.High\" climbs from low (bottom) to high (top)"
    "app/CMakeLists.txt:set_property(TARGET low PROPERTY CORVANTA_QML_FILES \${CMAKE_CURRENT_SOURCE_DIR}/qml/low/Window.qml)")
configure_case(angle_include_climbs
    "app/src/low/low.hpp: <high/high.hpp> climbs from low (bottom) to high (top)"
    "app/src/low/low.hpp:#include <high/high.hpp>")
configure_case(indented_include_climbs
    "app/src/low/low.cpp: \"high/high.hpp\" climbs from low (bottom) to high (top)"
    "app/src/low/low.cpp:#if 1\n#  include \"high/high.hpp\"\n#endif")
configure_case(interface_link_climbs
    "low (bottom) links high (top) through bridge, a higher layer"
    "app/CMakeLists.txt:add_library(bridge INTERFACE)"
    "app/CMakeLists.txt:target_link_libraries(bridge INTERFACE high)"
    "app/CMakeLists.txt:target_link_libraries(low PRIVATE bridge)")
configure_case(include_through_two_interface_libraries ""
    "app/src/low/low_more.cpp:#include \"low/low.hpp\""
    "app/CMakeLists.txt:add_library(hop_inner INTERFACE)"
    "app/CMakeLists.txt:target_link_libraries(hop_inner INTERFACE low)"
    "app/CMakeLists.txt:add_library(hop_outer INTERFACE)"
    "app/CMakeLists.txt:target_link_libraries(hop_outer INTERFACE hop_inner)"
    "app/CMakeLists.txt:add_library(low_more STATIC src/low/low_more.cpp)"
    "app/CMakeLists.txt:target_link_libraries(low_more PRIVATE hop_outer)"
    "app/CMakeLists.txt:set(BOTTOM_MORE low_more PARENT_SCOPE)")
configure_case(conditional_link_climbs "low (bottom) links high (top), a higher layer"
    "app/CMakeLists.txt:target_link_libraries(low PRIVATE $<$<BOOL:ON>:high>)")
configure_case(interface_library_link_climbs "low_api (bottom) links high (top), a higher layer"
    "app/CMakeLists.txt:add_library(low_api INTERFACE)"
    "app/CMakeLists.txt:target_link_libraries(low_api INTERFACE high)"
    "app/CMakeLists.txt:set(BOTTOM_MORE low_api PARENT_SCOPE)")
configure_case(qml_url_climbs
    "app/qml/low/Low.qml: \"qrc:/qt/qml/Scratch/High/High.qml\" climbs from low (bottom) to high (top)"
    "app/qml/low/Low.qml:// Loader { source: \"qrc:/qt/qml/Scratch/High/High.qml\" }")
configure_case(cpp_url_climbs
    "app/src/low/low.cpp: \"qrc:/qt/qml/Scratch/High/High.qml\" climbs from low (bottom) to high (top)"
    "app/src/low/low.cpp:#define LOW_HIGH_VIEW \"qrc:/qt/qml/Scratch/High/High.qml\"")
configure_case(source_folder_two_layers
    "app/src/low/ holds files of high (top), low (bottom): a folder's files go into the libraries of one layer"
    "app/src/low/low_view.cpp:#define LOW_VIEW 2"
    "app/CMakeLists.txt:target_sources(high PRIVATE src/low/low_view.cpp)")
configure_case(header_folder_two_layers
    "app/src/mid/ holds files of high (top), mid (middle): a folder's files go into the libraries of one layer"
    "app/src/mid/mid_view.hpp:#pragma once"
    "app/CMakeLists.txt:target_sources(high PRIVATE src/mid/mid_view.hpp)")
configure_case(qml_folder_two_layers
    "app/qml/low/ holds files of high (top), low (bottom): a folder's files go into the libraries of one layer"
    "app/CMakeLists.txt:set_property(TARGET high PROPERTY CORVANTA_QML_FILES \${CMAKE_CURRENT_SOURCE_DIR}/qml/low/Window.qml)")
configure_case(folder_one_layer_two_libraries ""
    "app/src/low/low_more.cpp:#define LOW_MORE 3"
    "app/CMakeLists.txt:add_library(low_more STATIC src/low/low_more.cpp)"
    "app/CMakeLists.txt:set(BOTTOM_MORE low_more PARENT_SCOPE)")
configure_case(build_as_is "")
configure_case(build_unlinked_include "high/high.hpp"
    "app/src/low/low.cpp:#define LOW_HIGH_HEADER \"high/high.hpp\""
    "app/src/low/low.cpp:#include LOW_HIGH_HEADER")
configure_case(build_sealed_include "low/low.hpp"
    "app/src/high/high.cpp:#define HIGH_LOW_HEADER \"low/low.hpp\""
    "app/src/high/high.cpp:#include HIGH_LOW_HEADER")
configure_case(build_sealed_exception ""
    "app/src/high/high.cpp:#include \"low/low.hpp\""
    "app/CMakeLists.txt:set(LOW_EXCEPTIONS app/src/high/high.cpp PARENT_SCOPE)")
