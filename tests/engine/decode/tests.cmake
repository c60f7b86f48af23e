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
