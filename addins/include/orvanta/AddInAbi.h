/* The C interface between the engine and its add-ins (shared objects named bass*.so in the
 * AddIns folder). An add-in exports one function, orvanta_addin_entry, that returns a table
 * describing the formats it adds and the functions that decode them. The engine hands the add-in
 * its input as an I/O record, so every byte still comes through the engine's own file and
 * network code (and its protocol rules).
 *
 * Versioning: ORVANTA_ADDIN_ABI_VERSION changes whenever a record or a function here changes
 * in an incompatible way; the engine refuses an add-in whose table carries another version.
 * Records may grow at their end; `size` fields say how large the caller's copy is.
 *
 * Threading: orvanta_addin_entry and the format list are used on the UI thread. A decoder is
 * used by one thread at a time (the thread that reads its channel), but different decoders of
 * one add-in may be used on different threads at once. The I/O callbacks may block (network).
 * Nothing may longjmp or throw across this interface. */
#ifndef ORVANTA_ADDIN_ABI_H
#define ORVANTA_ADDIN_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORVANTA_ADDIN_ABI_VERSION 1u
#define ORVANTA_ADDIN_ENTRY_NAME "orvanta_addin_entry"
#define ORVANTA_ADDIN_UNKNOWN_FRAMES UINT64_MAX

/* The input of one decoder, owned by the engine; valid until close(). */
typedef struct OrvantaAddInIo {
    void* user;
    /* bytes read into buffer, 0 at the end, -1 on an error */
    int64_t (*read)(void* user, void* buffer, int64_t size);
    /* whence as in fseek (0 set, 1 current, 2 end); the new position, or -1 when the input
     * cannot go there (an endless network stream cannot seek at all) */
    int64_t (*seek)(void* user, int64_t offset, int whence);
    /* total bytes, or -1 when unknown */
    int64_t (*size)(void* user);
} OrvantaAddInIo;

typedef struct OrvantaAddInFormat {
    const char* name;       /* e.g. "MPEG-4 Audio" */
    const char* extensions; /* e.g. "*.m4a;*.aac;*.mp4" */
} OrvantaAddInFormat;

typedef struct OrvantaAddInStreamInfo {
    uint32_t size; /* sizeof(OrvantaAddInStreamInfo) of the engine */
    uint32_t rate; /* Hz */
    uint32_t channels;
    uint32_t bits;   /* bits of the stored samples, 0 when not meaningful (lossy codecs) */
    uint64_t frames; /* total frames, or ORVANTA_ADDIN_UNKNOWN_FRAMES */
} OrvantaAddInStreamInfo;

typedef struct OrvantaAddInDecoder OrvantaAddInDecoder; /* the add-in's own */

/* flags for open() */
#define ORVANTA_ADDIN_OPEN_PRESCAN 0x1u /* the caller wants an exact length */

typedef struct OrvantaAddInApi {
    uint32_t abiVersion; /* ORVANTA_ADDIN_ABI_VERSION the add-in was built with */
    uint32_t size;       /* sizeof(OrvantaAddInApi) of the add-in */
    const char* name;
    uint32_t formatCount;
    const OrvantaAddInFormat* formats;

    /* A decoder for the input, or NULL when the add-in does not recognise it. `nameHint` is the
     * file name or URL (for the extension); `info` is filled on success. Output is always
     * interleaved signed 16-bit at info->rate and info->channels. */
    OrvantaAddInDecoder* (*open)(const OrvantaAddInIo* io, const char* nameHint, uint32_t flags,
                                 OrvantaAddInStreamInfo* info);
    /* up to `frames` frames into `out`: the frames written, 0 at the end, -1 on an error */
    int64_t (*read)(OrvantaAddInDecoder* decoder, int16_t* out, uint64_t frames);
    /* 0 when the next read starts at `frame`, -1 when it cannot go there */
    int (*seek)(OrvantaAddInDecoder* decoder, uint64_t frame);
    void (*close)(OrvantaAddInDecoder* decoder);
} OrvantaAddInApi;

/* The one export. `hostAbiVersion` is the engine's ORVANTA_ADDIN_ABI_VERSION; an add-in that
 * cannot serve it returns NULL. */
typedef const OrvantaAddInApi* (*OrvantaAddInEntry)(uint32_t hostAbiVersion);

#ifdef __cplusplus
}
#endif

#endif
