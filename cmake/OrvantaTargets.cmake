# Shared helpers for the project's targets.

# Warnings that every target of ours compiles with; the build treats none of them as noise.
function(orvanta_warnings target)
    get_target_property(_type ${target} TYPE)
    if(_type STREQUAL "INTERFACE_LIBRARY")
        return()
    endif()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion)
endfunction()

# orvanta_layer(NAME SOURCES ... LINKS ...): one library for one layer folder of src/.
# A layer with no sources yet is an interface library, so later issues only add files.
function(orvanta_layer name)
    cmake_parse_arguments(L "" "" "SOURCES;LINKS" ${ARGN})
    if(L_SOURCES)
        add_library(${name} STATIC ${L_SOURCES})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${name} PUBLIC ${L_LINKS})
        set_target_properties(${name} PROPERTIES AUTOMOC ON POSITION_INDEPENDENT_CODE ON)
        orvanta_warnings(${name})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${name} INTERFACE ${L_LINKS})
    endif()
endfunction()

# orvanta_test(NAME SOURCES ... LINKS ... [WIDGETS] [LABELS ...]): one GoogleTest program
# registered with CTest. WIDGETS tests get the offscreen Qt main.
function(orvanta_test name)
    cmake_parse_arguments(T "WIDGETS" "TIMEOUT" "SOURCES;LINKS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    if(T_WIDGETS)
        target_link_libraries(${name} PRIVATE orvanta_widget_test_main)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock ${T_LINKS})
    orvanta_warnings(${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    # The environment (offscreen Qt, the null audio device) comes from scripts/run-tests: a
    # list-valued ENVIRONMENT property does not survive gtest_discover_tests' argument passing.
    set(_props TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
        list(APPEND _props LABELS "${T_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
endfunction()
