# Tests of the VST host. The test plug-ins are built here from tests/fixtures/ as shared objects:
# one with both entry points, one with "VSTPluginMain" only, one with none.
set(_vst_fixture_dir ${CMAKE_BINARY_DIR}/test-plugins)
foreach(_variant "orvanta_test_vst;" "orvanta_test_vst_pluginmain;TEST_VST_NO_MAIN"
                 "orvanta_test_vst_noentry;TEST_VST_NO_ENTRY")
    list(GET _variant 0 _name)
    list(LENGTH _variant _len)
    add_library(${_name} MODULE fixtures/TestVstPlugin.cpp)
    target_include_directories(${_name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    set_target_properties(${_name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
        LIBRARY_OUTPUT_DIRECTORY ${_vst_fixture_dir})
    if(_len GREATER 1)
        list(GET _variant 1 _define)
        if(_define)
            target_compile_definitions(${_name} PRIVATE ${_define})
        endif()
    endif()
endforeach()

set(_vst_fixture_defs
    ORVANTA_TEST_VST="$<TARGET_FILE:orvanta_test_vst>"
    ORVANTA_TEST_VST_PLUGINMAIN="$<TARGET_FILE:orvanta_test_vst_pluginmain>"
    ORVANTA_TEST_VST_NOENTRY="$<TARGET_FILE:orvanta_test_vst_noentry>")

orvanta_test(vst_tests
    SOURCES plugins/vst/VstHostTest.cpp plugins/vst/VstCallbackTest.cpp
            plugins/vst/VstPresetTest.cpp plugins/vst/VstBridgeTest.cpp
    LINKS orvanta_vst
    LABELS threads)
target_include_directories(vst_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
target_compile_definitions(vst_tests PRIVATE ${_vst_fixture_defs})
add_dependencies(vst_tests orvanta_test_vst orvanta_test_vst_pluginmain orvanta_test_vst_noentry)

# Its own program: it replaces the global allocation functions to count them.
orvanta_test(vst_allocation_tests
    SOURCES plugins/vst/VstBridgeAllocationTest.cpp support/CountingAllocator.cpp
    LINKS orvanta_vst)
target_include_directories(vst_allocation_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
target_compile_definitions(vst_allocation_tests PRIVATE ${_vst_fixture_defs})
add_dependencies(vst_allocation_tests orvanta_test_vst)

orvanta_test(vst_widget_tests WIDGETS
    SOURCES plugins/vst/VstWindowTest.cpp plugins/vst/VstFileSelectorTest.cpp
    LINKS orvanta_vst)
target_include_directories(vst_widget_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
target_compile_definitions(vst_widget_tests PRIVATE ${_vst_fixture_defs} ${_hostile_defs})
add_dependencies(vst_widget_tests orvanta_test_vst orvanta_test_vst_pluginmain
                 ${_hostile_fixtures} orvanta-probe)

# With a real plug-in from the system and the real engine, heard through the sound server that
# scripts/run-tests starts (or on the null device).
orvanta_test(vst_system_plugin_tests WIDGETS
    SOURCES plugins/vst/VstDragonflyTest.cpp engine/output/SoundCheck.cpp
    LINKS orvanta_vst orvanta_decode_fixtures)

# The test plug-in in the real pipeline, loaded and closed while the engine plays through it.
orvanta_test(vst_playback_tests WIDGETS
    SOURCES plugins/vst/VstPlaybackTest.cpp
    LINKS orvanta_vst orvanta_decode_fixtures
    LABELS threads)
target_include_directories(vst_playback_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
target_compile_definitions(vst_playback_tests PRIVATE ${_vst_fixture_defs})
add_dependencies(vst_playback_tests orvanta_test_vst)
