# Tests of the decoding side: decoders, stages, the DSP/effect chain, network streams, add-ins
# and bad input. Fixtures are made by the tests themselves.
pkg_check_modules(ORVANTA_TEST_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(ORVANTA_TEST_OPENMPT REQUIRED IMPORTED_TARGET libopenmpt)
find_library(ORVANTA_LAME_LIBRARY mp3lame REQUIRED)

add_library(orvanta_decode_fixtures STATIC engine/decode/AudioFixtures.cpp)
target_link_libraries(orvanta_decode_fixtures
    PUBLIC orvanta_engine PkgConfig::ORVANTA_TEST_SNDFILE ${ORVANTA_LAME_LIBRARY})
orvanta_warnings(orvanta_decode_fixtures)

orvanta_test(decode_tests
    SOURCES engine/decode/FileDecodeTest.cpp engine/decode/StageTest.cpp engine/decode/LoopRegionTest.cpp
            engine/decode/ProcessingChainTest.cpp engine/decode/FormatProofTest.cpp
            engine/decode/PlayableFormTest.cpp engine/decode/DamagedFlacTest.cpp
            engine/decode/ModuleTailTest.cpp
    LINKS orvanta_decode_fixtures PkgConfig::ORVANTA_TEST_OPENMPT)

orvanta_test(decode_network_tests
    SOURCES engine/decode/UrlStreamTest.cpp engine/decode/TestHttpServer.cpp
            engine/decode/BadInputTest.cpp engine/decode/ConcurrencyTest.cpp
    LINKS orvanta_decode_fixtures
    LABELS threads)

if(TARGET bassffmpeg)
    pkg_check_modules(ORVANTA_TEST_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
    add_library(orvanta_test_wrong_version_addin MODULE engine/decode/WrongVersionAddIn.c)
    target_link_libraries(orvanta_test_wrong_version_addin PRIVATE orvanta_addin_abi)
    set_target_properties(orvanta_test_wrong_version_addin PROPERTIES PREFIX ""
        OUTPUT_NAME basswrongversion C_VISIBILITY_PRESET hidden
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-addins)
    # An M4A that only the add-in reads, for this test and the installed player's.
    add_library(orvanta_m4a_fixture STATIC engine/decode/M4aFixture.cpp)
    target_link_libraries(orvanta_m4a_fixture PUBLIC PkgConfig::ORVANTA_TEST_FFMPEG)
    orvanta_warnings(orvanta_m4a_fixture)
    orvanta_test(decode_addin_tests
        SOURCES engine/decode/AddInTest.cpp
        LINKS orvanta_decode_fixtures orvanta_m4a_fixture)
    add_dependencies(decode_addin_tests bassffmpeg orvanta_test_wrong_version_addin)
    target_compile_definitions(decode_addin_tests PRIVATE
        ORVANTA_TEST_FFMPEG_ADDIN="$<TARGET_FILE:bassffmpeg>"
        ORVANTA_TEST_WRONG_VERSION_ADDIN="$<TARGET_FILE:orvanta_test_wrong_version_addin>")
endif()

# libFuzzer targets, one per decoder, built with clang beside the normal build and run briefly
# as tests from seeds the seed program writes. Only where clang is installed.
find_program(ORVANTA_CLANGXX clang++)
if(ORVANTA_CLANGXX AND NOT ORVANTA_SANITIZE STREQUAL "thread")
    add_executable(decode_fuzz_seeds engine/decode/fuzz/MakeFuzzSeeds.cpp)
    target_link_libraries(decode_fuzz_seeds PRIVATE orvanta_decode_fixtures)
    orvanta_warnings(decode_fuzz_seeds)
    set(_seeds ${CMAKE_BINARY_DIR}/fuzz-seeds)
    add_test(NAME decode_fuzz_seeds COMMAND decode_fuzz_seeds ${_seeds})
    set_tests_properties(decode_fuzz_seeds PROPERTIES FIXTURES_SETUP decode_fuzz_seeds)

    pkg_check_modules(ORVANTA_FUZZ_LIBS REQUIRED libmpg123 sndfile libopenmpt)
    set(_src ${PROJECT_SOURCE_DIR}/src/engine/decode)
    set(_fuzz_sources ${PROJECT_SOURCE_DIR}/tests/engine/decode/fuzz/DecodeFuzz.cpp
        ${_src}/ByteSource.cpp ${_src}/ContainerSniff.cpp ${_src}/Mp3Decoder.cpp
        ${_src}/MpegProbe.cpp ${_src}/PlayableForm.cpp ${_src}/SndfileDecoder.cpp
        ${_src}/ModuleDecoder.cpp)
    foreach(_pair "mp3;1" "sndfile;2" "module;3" "probe;4")
        list(GET _pair 0 _name)
        list(GET _pair 1 _id)
        set(_bin ${CMAKE_BINARY_DIR}/bin/decode_fuzz_${_name})
        add_custom_command(OUTPUT ${_bin}
            COMMAND ${ORVANTA_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined
                    -DORVANTA_FUZZ_DECODER=${_id} -I${PROJECT_SOURCE_DIR}/src
                    ${ORVANTA_FUZZ_LIBS_CFLAGS} ${_fuzz_sources} ${ORVANTA_FUZZ_LIBS_LDFLAGS}
                    -o ${_bin}
            DEPENDS ${_fuzz_sources}
            COMMENT "Building the ${_name} fuzz target with clang"
            VERBATIM)
        add_custom_target(decode_fuzz_${_name} ALL DEPENDS ${_bin})
        add_test(NAME decode_fuzz_${_name}
            COMMAND ${_bin} -seed=1 -runs=40000 -max_total_time=40 -rss_limit_mb=2048
                    -max_len=65536 ${_seeds}/${_name})
        set_tests_properties(decode_fuzz_${_name} PROPERTIES
            FIXTURES_REQUIRED decode_fuzz_seeds TIMEOUT 180 LABELS fuzz
            ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/engine/decode/fuzz/lsan.supp")
    endforeach()
endif()
