# Tests of the playing side. Paths are relative to tests/.
orvanta_test(output_mixer_tests
    SOURCES engine/output/MixerTest.cpp
    LINKS orvanta_engine)
