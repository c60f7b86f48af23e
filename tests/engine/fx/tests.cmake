# Tests of the engine effect kernels. Paths are relative to tests/.
orvanta_test(fx_tests
    SOURCES engine/fx/EffectTest.cpp
    LINKS orvanta_engine)
