# Sources of the engine effect kernels (appended to orvanta_engine).
set(ORVANTA_ENGINE_FX_SOURCES
    engine/fx/EffectFactory.cpp)
