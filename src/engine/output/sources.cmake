# Sources and libraries of the playing side (appended to orvanta_engine).
set(ORVANTA_ENGINE_OUTPUT_SOURCES
    engine/output/OutputSystem.cpp)
set(ORVANTA_ENGINE_OUTPUT_LIBS)
