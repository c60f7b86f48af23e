# Tests of the playing side. Paths are relative to tests/.
orvanta_test(output_mixer_tests
    SOURCES engine/output/MixerTest.cpp
    LINKS orvanta_engine)

orvanta_test(output_thread_tests
    SOURCES engine/output/RingTest.cpp engine/output/OutputSystemTest.cpp
    LINKS orvanta_engine
    LABELS threads)

# Its own program: it replaces the global allocation functions to count them.
orvanta_test(output_allocation_tests
    SOURCES engine/output/DeviceThreadAllocationTest.cpp support/CountingAllocator.cpp
    LINKS orvanta_engine
    LABELS threads)

# End to end through a sound server when scripts/run-tests has started one, else the null device.
orvanta_test(output_sound_tests
    SOURCES engine/output/SoundTest.cpp engine/output/SoundCheck.cpp
            engine/output/DeviceLossTest.cpp
    LINKS orvanta_engine)
