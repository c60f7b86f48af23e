# Tests of the Winamp DSP host. The test libraries come from fixtures/TestDspPlugin.cpp; the test
# programs export the host's message entry and the test board to the libraries they load.
set(_dsp_fixtures "")
foreach(_kind "pair;1" "gap;2" "asker;3" "texts;4")
    list(GET _kind 0 _name)
    list(GET _kind 1 _id)
    add_library(orvanta_test_dsp_${_name} MODULE fixtures/TestDspPlugin.cpp)
    target_compile_definitions(orvanta_test_dsp_${_name} PRIVATE TEST_DSP_KIND=${_id})
    target_link_libraries(orvanta_test_dsp_${_name} PRIVATE orvanta_addin_abi)
    set_target_properties(orvanta_test_dsp_${_name} PROPERTIES PREFIX ""
        OUTPUT_NAME dsp_test_${_name} CXX_VISIBILITY_PRESET hidden
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-dsp)
    orvanta_warnings(orvanta_test_dsp_${_name})
    list(APPEND _dsp_fixtures orvanta_test_dsp_${_name})
endforeach()

# A library in plain C from the public header alone, built with the strict C flags a third
# party might use.
add_library(orvanta_test_dsp_c MODULE fixtures/MinimalCDsp.c)
target_link_libraries(orvanta_test_dsp_c PRIVATE orvanta_addin_abi)
set_target_properties(orvanta_test_dsp_c PROPERTIES PREFIX "" OUTPUT_NAME dsp_test_c
    C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF C_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-dsp)
target_compile_options(orvanta_test_dsp_c PRIVATE -Wall -Wextra -Wpedantic -Werror)
list(APPEND _dsp_fixtures orvanta_test_dsp_c)

# Libraries hostile while they load (see fixtures/HostileLibrary.cpp), and the probe that loads
# them in a process of its own.
set(_hostile_fixtures "")
foreach(_kind "exit;1" "abort;2" "fault;3" "hang;4" "late;5")
    list(GET _kind 0 _name)
    list(GET _kind 1 _id)
    add_library(orvanta_test_hostile_${_name} MODULE fixtures/HostileLibrary.cpp)
    target_compile_definitions(orvanta_test_hostile_${_name} PRIVATE HOSTILE_KIND=${_id})
    target_link_libraries(orvanta_test_hostile_${_name} PRIVATE orvanta_addin_abi Threads::Threads)
    set_target_properties(orvanta_test_hostile_${_name} PROPERTIES PREFIX ""
        OUTPUT_NAME hostile_${_name} CXX_VISIBILITY_PRESET hidden
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-hostile)
    orvanta_warnings(orvanta_test_hostile_${_name})
    list(APPEND _hostile_fixtures orvanta_test_hostile_${_name})
endforeach()
set(_hostile_defs
    ORVANTA_TEST_HOSTILE_DIR="${CMAKE_BINARY_DIR}/test-hostile"
    ORVANTA_PROBE="$<TARGET_FILE:orvanta-probe>")

function(orvanta_dsp_test name)
    orvanta_test(${name} WIDGETS ${ARGN})
    set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
    add_dependencies(${name} ${_dsp_fixtures} ${_hostile_fixtures} dsp_orvanta orvanta-probe)
    target_sources(${name} PRIVATE plugins/winamp/DspTestSupport.cpp)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
    target_compile_definitions(${name} PRIVATE
        ORVANTA_TEST_DSP_DIR="${CMAKE_BINARY_DIR}/test-dsp"
        ORVANTA_PLUGINS_DIR="${CMAKE_BINARY_DIR}/bin/Plugins" ${_hostile_defs})
endfunction()

orvanta_dsp_test(winamp_tests
    SOURCES plugins/winamp/DspPageTest.cpp plugins/winamp/WinampWindowTest.cpp
            plugins/winamp/DspStageTest.cpp plugins/winamp/HostileLibraryTest.cpp
            plugins/winamp/OrvantaDspTest.cpp
    LINKS orvanta_winamp)

# Stop against a module that asks the host from inside every call, with the real engine.
orvanta_dsp_test(winamp_thread_tests
    SOURCES plugins/winamp/DspStopTest.cpp
    LINKS orvanta_winamp orvanta_decode_fixtures
    LABELS threads)

# Our own library heard through the sound server (or the null device without one).
orvanta_dsp_test(winamp_sound_tests
    SOURCES plugins/winamp/DspSoundTest.cpp engine/output/SoundCheck.cpp
    LINKS orvanta_winamp orvanta_decode_fixtures)

# Modules resolve orvanta_dsp_send_message against the player itself: it must stay exported.
find_program(ORVANTA_NM nm)
if(ORVANTA_NM)
    add_test(NAME orvanta_exports_dsp_message_entry
        COMMAND sh -c "${ORVANTA_NM} -D --defined-only \"$1\" | grep -qw orvanta_dsp_send_message"
                sh $<TARGET_FILE:orvanta>)
endif()
