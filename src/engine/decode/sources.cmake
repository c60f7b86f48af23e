# Sources and libraries of the decoding side (appended to orvanta_engine).
pkg_check_modules(ORVANTA_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(ORVANTA_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(ORVANTA_OPENMPT REQUIRED IMPORTED_TARGET libopenmpt)
pkg_check_modules(ORVANTA_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(ORVANTA_SOUNDTOUCH REQUIRED IMPORTED_TARGET soundtouch)

# The add-in interface header is shared by the engine and the add-ins it loads.
if(NOT TARGET orvanta_addin_abi)
    add_library(orvanta_addin_abi INTERFACE)
    target_include_directories(orvanta_addin_abi INTERFACE ${PROJECT_SOURCE_DIR}/addins/include)
endif()

set(ORVANTA_ENGINE_DECODE_SOURCES
    engine/decode/AddIns.cpp
    engine/decode/ByteSource.cpp
    engine/decode/Channel.cpp
    engine/decode/ContainerSniff.cpp
    engine/decode/DecodingChannels.cpp
    engine/decode/HttpByteSource.cpp
    engine/decode/ModuleDecoder.cpp
    engine/decode/MpegProbe.cpp
    engine/decode/Mp3Decoder.cpp
    engine/decode/PlayableForm.cpp
    engine/decode/ProcessingChain.cpp
    engine/decode/ReverseStage.cpp
    engine/decode/SndfileDecoder.cpp
    engine/decode/SourceOpener.cpp
    engine/decode/TempoStage.cpp)
set(ORVANTA_ENGINE_DECODE_LIBS
    orvanta_addin_abi
    PkgConfig::ORVANTA_MPG123 PkgConfig::ORVANTA_SNDFILE PkgConfig::ORVANTA_OPENMPT
    PkgConfig::ORVANTA_CURL PkgConfig::ORVANTA_SOUNDTOUCH)
