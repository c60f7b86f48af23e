# Sources of the engine effect kernels (appended to orvanta_engine).
set(ORVANTA_ENGINE_FX_SOURCES
    engine/fx/EchoEffect.cpp
    engine/fx/EffectFactory.cpp
    engine/fx/PeakEqEffect.cpp
    engine/fx/PhaserEffect.cpp
    engine/fx/ReverbEffect.cpp)
