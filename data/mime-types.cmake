# The MIME types of every format the player opens: the engine's own decoders (MPEG audio, the
# formats of libsndfile, the tracker modules of libopenmpt) and the FFmpeg add-in. The desktop
# entry and the media-player interface on the session bus both list them.
set(ORVANTA_MIME_TYPES
    # MPEG audio
    audio/mpeg audio/x-mp3 audio/x-mpeg audio/mp3
    # libsndfile: WAVE, AIFF, FLAC, Ogg Vorbis and Opus, and its other containers
    audio/x-wav audio/wav audio/vnd.wave audio/x-aiff audio/x-aifc audio/aiff
    audio/flac audio/x-flac audio/ogg audio/x-vorbis+ogg audio/vorbis audio/x-opus+ogg
    audio/opus audio/basic audio/x-w64 audio/x-voc audio/x-caf
    # tracker modules (MOD, XM, S3M, IT, MTM, MO3 and more)
    audio/x-mod audio/x-xm audio/x-s3m audio/x-it audio/x-mo3 audio/x-stm
    # the FFmpeg add-in
    audio/mp4 audio/x-m4a audio/x-m4b audio/aac audio/x-aac audio/3gpp audio/x-ms-wma
    audio/x-ms-asf application/vnd.ms-asf audio/x-ape audio/x-wavpack audio/x-tta
    audio/x-musepack audio/ac3 audio/eac3 audio/vnd.dts audio/x-matroska audio/webm
    audio/x-tak)
