# Sources and libraries of the decoding side (appended to orvanta_engine).
set(ORVANTA_ENGINE_DECODE_SOURCES
    engine/decode/DecodingChannels.cpp)
set(ORVANTA_ENGINE_DECODE_LIBS)
