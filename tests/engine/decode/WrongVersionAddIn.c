/* A test add-in that speaks a future version of the add-in interface: the engine must refuse it. */
#include <orvanta/AddInAbi.h>

#include <stddef.h>

static const OrvantaAddInFormat formats[] = {{"Nothing", "*.nothing"}};

static const OrvantaAddInApi api = {
    ORVANTA_ADDIN_ABI_VERSION + 1, sizeof(OrvantaAddInApi), "future", 1, formats, NULL, NULL, NULL,
    NULL};

__attribute__((visibility("default"))) const OrvantaAddInApi* orvanta_addin_entry(uint32_t host) {
    (void)host;
    return &api;
}
