# Sources and libraries of the playing side (appended to orvanta_engine).
pkg_check_modules(ORVANTA_RTAUDIO REQUIRED IMPORTED_TARGET rtaudio)
pkg_check_modules(ORVANTA_SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
pkg_check_modules(ORVANTA_PULSE REQUIRED IMPORTED_TARGET libpulse)
set(ORVANTA_ENGINE_OUTPUT_SOURCES
    engine/output/Downmix.cpp
    engine/output/Mixer.cpp
    engine/output/NullDevice.cpp
    engine/output/OutputSystem.cpp
    engine/output/PulseDevice.cpp
    engine/output/RateConverter.cpp
    engine/output/RtAudioDevice.cpp
    engine/output/ThreadPriority.cpp
    engine/output/UserStream.cpp)
set(ORVANTA_ENGINE_OUTPUT_LIBS PkgConfig::ORVANTA_RTAUDIO PkgConfig::ORVANTA_SAMPLERATE
    PkgConfig::ORVANTA_PULSE)
