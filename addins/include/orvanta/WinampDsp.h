/* Writing a Winamp 2 style DSP plug-in for Orvanta on Linux.
 *
 * A DSP plug-in library is a shared object named dsp_<something>.so, placed in the folder
 * "Plugins" of Orvanta's home folder (or in any folder the user picks on the effect manager's
 * page "音效插件"). It exports one function with C linkage:
 *
 *     const OrvantaDspHeader* winampDSPGetHeader2(void);
 *
 * which returns the library's header record. The header's getModule(i) returns the module record
 * of module i, counting from 0 without gaps, and NULL past the last module (Orvanta asks indexes
 * 0 to 7; a module after a NULL answer is not offered to the user). The records below have the
 * published member order of the Winamp 2 DSP interface at this platform's sizes (pointers and
 * int as the C compiler lays them out); a plug-in may let its records be longer, Orvanta reads
 * only these members.
 *
 * What Orvanta does with a module, all on its user-interface thread unless said otherwise:
 *   - writes hwndParent (the host window, below) and hDllInstance (the dlopen handle of the
 *     library) when it loads the library;
 *   - Init(module) when the user starts the module (its result is not examined);
 *   - Config(module) when the user asks for the module's settings; a modal dialog is fine (the
 *     host process runs Qt 6 Widgets, so a plug-in may use it too);
 *   - ModifySamples(module, samples, numsamples, bps, nch, srate) on the player's audio thread,
 *     for every block while the module runs and its switch is on. samples holds numsamples
 *     frames of nch interleaved signed 16-bit samples (bps is 16) in native byte order at
 *     srate Hz, usually 1152 stereo frames. The module changes them in place and returns the
 *     number of frames now in the buffer: fewer, the same, or more. The buffer has room for
 *     80000 bytes (20000 stereo frames); an answer below 0 or beyond that room is ignored and
 *     the block keeps the size it had. A fault (a signal such as SIGSEGV, or a C++ exception)
 *     inside the call switches the module off until the user switches it on again.
 *   - Quit(module) when the user stops the module. Orvanta never calls Quit while a
 *     ModifySamples call runs, and unloads the library only after Quit returned.
 * Only one module of one library runs at a time. A library is also loaded briefly, without
 * Init, to list its description and its modules.
 *
 * The host window. hwndParent is an opaque handle to a window of Orvanta's: pass it to
 * orvanta_dsp_send_message() (exported by the Orvanta executable, so a plug-in that simply calls
 * it gets it resolved when Orvanta loads the library; a plug-in that wants to load elsewhere too
 * can look it up with dlsym(RTLD_DEFAULT, ORVANTA_DSP_SEND_MESSAGE_NAME)). The handle stays
 * valid until the plug-in's Quit returned. The message ORVANTA_DSP_WM_USER with lParam one of
 * the query numbers below gets these answers; every other message or query answers 0:
 *
 *     ORVANTA_DSP_QUERY_VERSION          0x5010
 *     ORVANTA_DSP_QUERY_PLAYING          1 playing, 3 paused, 0 stopped or no track
 *     ORVANTA_DSP_QUERY_LIST_LENGTH      1
 *     ORVANTA_DSP_QUERY_LIST_POSITION    0
 *     ORVANTA_DSP_QUERY_TRACK_INFO       wParam 0: 44100 (rate), 1: 16 (bits), 2: 2 (channels)
 *     ORVANTA_DSP_QUERY_LIST_TITLE       the address of a NUL-terminated UTF-8 title (the name
 *                                        of the track that played when the module was started,
 *                                        or "Winamp 5.10"), valid while the window exists
 *
 * orvanta_dsp_send_message() may be called from any thread, including from inside
 * ModifySamples: it answers on the calling thread, never waits for the user-interface thread
 * and takes no lock there. */
#ifndef ORVANTA_WINAMP_DSP_H
#define ORVANTA_WINAMP_DSP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORVANTA_DSP_HEADER_VERSION 0x20
#define ORVANTA_DSP_ENTRY_NAME "winampDSPGetHeader2"
#define ORVANTA_DSP_SEND_MESSAGE_NAME "orvanta_dsp_send_message"

#define ORVANTA_DSP_WM_USER 0x400u
#define ORVANTA_DSP_QUERY_VERSION 0
#define ORVANTA_DSP_QUERY_PLAYING 104
#define ORVANTA_DSP_QUERY_LIST_LENGTH 124
#define ORVANTA_DSP_QUERY_LIST_POSITION 125
#define ORVANTA_DSP_QUERY_TRACK_INFO 126
#define ORVANTA_DSP_QUERY_LIST_TITLE 212

/* The host window a module may send queries to (Orvanta's own; never dereference it). */
typedef struct OrvantaDspWindow OrvantaDspWindow;

typedef struct OrvantaDspModule {
    char* description;            /* NUL-terminated, names the module */
    OrvantaDspWindow* hwndParent; /* written by the host */
    void* hDllInstance;           /* written by the host */
    void (*Config)(struct OrvantaDspModule* module);
    int (*Init)(struct OrvantaDspModule* module); /* 0 on success */
    int (*ModifySamples)(struct OrvantaDspModule* module, short int* samples, int numsamples,
                         int bps, int nch, int srate);
    void (*Quit)(struct OrvantaDspModule* module);
    void* userData; /* the plug-in's own */
} OrvantaDspModule;

typedef struct OrvantaDspHeader {
    int version;       /* ORVANTA_DSP_HEADER_VERSION */
    char* description; /* NUL-terminated, names the library */
    OrvantaDspModule* (*getModule)(int index);
} OrvantaDspHeader;

typedef const OrvantaDspHeader* (*OrvantaDspGetHeader)(void);

/* Sends a message to a host window and returns the answer (see above). A NULL window answers 0;
 * any other handle must be one the host gave. */
intptr_t orvanta_dsp_send_message(OrvantaDspWindow* window, uint32_t message, uintptr_t wParam,
                                  intptr_t lParam);

#ifdef __cplusplus
}
#endif

#endif /* ORVANTA_WINAMP_DSP_H */
