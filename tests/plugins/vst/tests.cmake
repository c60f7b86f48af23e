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
# With a Windows test plug-in under Wine in the real pipeline.
orvanta_test(vst_process_sound_tests WIDGETS
    SOURCES plugins/vst/VstProcessSoundTest.cpp engine/output/SoundCheck.cpp
    LINKS orvanta_vst orvanta_decode_fixtures)

# The test plug-in in the real pipeline, loaded and closed while the engine plays through it.
orvanta_test(vst_playback_tests WIDGETS
    SOURCES plugins/vst/VstPlaybackTest.cpp
    LINKS orvanta_vst orvanta_decode_fixtures
    LABELS threads)
target_include_directories(vst_playback_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
target_compile_definitions(vst_playback_tests PRIVATE ${_vst_fixture_defs})
add_dependencies(vst_playback_tests orvanta_test_vst)

# Plug-ins in the plug-in host program: a test effect built natively and, with mingw-w64, as
# Windows DLLs (one good, one without an entry point, one without the magic), run under Wine.
add_library(orvanta_process_test_vst MODULE fixtures/ProcessTestEffect.cpp)
target_include_directories(orvanta_process_test_vst PRIVATE ${PROJECT_SOURCE_DIR}/src)
set_target_properties(orvanta_process_test_vst PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${_vst_fixture_dir})
set(_process_test_dlls)
if(ORVANTA_MINGW_CXX)
    foreach(_variant "process_test_vst;" "process_test_noentry;-DPROCESS_TEST_NO_ENTRY"
                     "process_test_nomagic;-DPROCESS_TEST_NO_MAGIC")
        list(GET _variant 0 _name)
        list(GET _variant 1 _define)
        set(_dll ${_vst_fixture_dir}/${_name}.dll)
        add_custom_command(OUTPUT ${_dll}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${_vst_fixture_dir}
            COMMAND ${ORVANTA_MINGW_CXX} -std=c++20 -O2 -shared -static ${_define}
                    -I${PROJECT_SOURCE_DIR}/src
                    ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/ProcessTestEffect.cpp -o ${_dll}
            DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/ProcessTestEffect.cpp
                    ${PROJECT_SOURCE_DIR}/src/plugins/vst/VstDefinitions.h
            COMMENT "Building the Windows test plug-in ${_name}.dll")
        list(APPEND _process_test_dlls ${_dll})
    endforeach()
endif()
add_custom_target(orvanta_process_test_dlls DEPENDS ${_process_test_dlls})

orvanta_test(vst_process_tests WIDGETS
    SOURCES plugins/vst/VstProcessTest.cpp
    LINKS orvanta_vst orvanta_decode_fixtures
    LABELS threads
    TIMEOUT 600)
target_compile_definitions(vst_process_tests PRIVATE
    ORVANTA_PROCESS_TEST_VST="$<TARGET_FILE:orvanta_process_test_vst>"
    ORVANTA_PROCESS_TEST_DLL_DIR="${_vst_fixture_dir}")
add_dependencies(vst_process_tests orvanta_process_test_vst orvanta_process_test_dlls
    orvanta-plugin-host)
target_compile_definitions(vst_process_sound_tests PRIVATE
    ORVANTA_PROCESS_TEST_DLL_DIR="${_vst_fixture_dir}")
add_dependencies(vst_process_sound_tests orvanta_process_test_dlls orvanta-plugin-host)
add_dependencies(vst_system_plugin_tests orvanta-plugin-host)
