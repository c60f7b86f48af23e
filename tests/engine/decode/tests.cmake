# Tests of the decoding side: decoders, stages, the DSP/effect chain, network streams, add-ins
# and bad input. Fixtures are made by the tests themselves.
pkg_check_modules(ORVANTA_TEST_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
find_library(ORVANTA_LAME_LIBRARY mp3lame REQUIRED)

add_library(orvanta_decode_fixtures STATIC engine/decode/AudioFixtures.cpp)
target_link_libraries(orvanta_decode_fixtures
    PUBLIC orvanta_engine PkgConfig::ORVANTA_TEST_SNDFILE ${ORVANTA_LAME_LIBRARY})
orvanta_warnings(orvanta_decode_fixtures)

orvanta_test(decode_tests
    SOURCES engine/decode/FileDecodeTest.cpp engine/decode/StageTest.cpp
            engine/decode/ProcessingChainTest.cpp
    LINKS orvanta_decode_fixtures)

orvanta_test(decode_network_tests
    SOURCES engine/decode/UrlStreamTest.cpp engine/decode/TestHttpServer.cpp
            engine/decode/BadInputTest.cpp
    LINKS orvanta_decode_fixtures
    LABELS threads)

if(TARGET bassffmpeg)
    pkg_check_modules(ORVANTA_TEST_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
    add_library(orvanta_test_wrong_version_addin MODULE engine/decode/WrongVersionAddIn.c)
    target_link_libraries(orvanta_test_wrong_version_addin PRIVATE orvanta_addin_abi)
    set_target_properties(orvanta_test_wrong_version_addin PROPERTIES PREFIX ""
        OUTPUT_NAME basswrongversion C_VISIBILITY_PRESET hidden
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-addins)
    orvanta_test(decode_addin_tests
        SOURCES engine/decode/AddInTest.cpp
        LINKS orvanta_decode_fixtures PkgConfig::ORVANTA_TEST_FFMPEG)
    add_dependencies(decode_addin_tests bassffmpeg orvanta_test_wrong_version_addin)
    target_compile_definitions(decode_addin_tests PRIVATE
        ORVANTA_TEST_FFMPEG_ADDIN="$<TARGET_FILE:bassffmpeg>"
        ORVANTA_TEST_WRONG_VERSION_ADDIN="$<TARGET_FILE:orvanta_test_wrong_version_addin>")
endif()
