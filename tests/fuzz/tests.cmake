# libFuzzer targets of the readers of what comes from outside besides sound (the playlist file,
# the settings file, the hand-over frame, VST program and bank files), built with clang beside
# the normal build like the decoders' and run briefly as tests from small seeds written here.
if(ORVANTA_CLANGXX AND NOT ORVANTA_SANITIZE STREQUAL "thread")
    set(_reader_seeds ${CMAKE_BINARY_DIR}/fuzz-seeds-readers)
    file(WRITE ${_reader_seeds}/m3u/plain "/music/a.mp3\r\n/music/b.flac\r\n")
    file(WRITE ${_reader_seeds}/m3u/extended
         "#EXTM3U\n#EXTINF:12,Title\n/music/c d.ogg\n\n  \n/music/é.wav\n")
    file(WRITE ${_reader_seeds}/settings/plain
         "[FormMain]\nVolume=80\nTitle=x\n\n[FormVST]\nVstEna=0\nVstPlugFile=/p/a.so\n")
    file(WRITE ${_reader_seeds}/settings/odd
         "; comment\n[ FormMain ]\r\n volume = 12 \r\n[Folders]\nOpen=/a=b\n")
    # a frame: its body size (28), the magic "ORV1", then each name ending in a NUL
    file(MAKE_DIRECTORY ${_reader_seeds}/frame)
    add_custom_command(OUTPUT ${_reader_seeds}/frame/two
        COMMAND printf "\\000\\000\\000\\034ORV1/music/a.mp3\\000http://x/y\\000"
                > ${_reader_seeds}/frame/two
        VERBATIM)

    find_package(PkgConfig REQUIRED)
    pkg_check_modules(ORVANTA_FUZZ_QT REQUIRED Qt6Core)
    pkg_check_modules(ORVANTA_FUZZ_QT_WIDGETS REQUIRED Qt6Widgets)
    # the starts of a program file and a bank file, in both forms (the fuzzer finds the rest)
    file(WRITE ${_reader_seeds}/vst/program "CcnK0000FxCk0001TVst00010001Warm")
    file(WRITE ${_reader_seeds}/vst/program-chunk "CcnK0000FPCh0001TVst00010001Warm")
    file(WRITE ${_reader_seeds}/vst/bank "CcnK0000FxBk0002TVst00010002")
    file(WRITE ${_reader_seeds}/vst/bank-chunk "CcnK0000FBCh0002TVst00010002")
    set(_reader_fuzz ${PROJECT_SOURCE_DIR}/tests/fuzz/ReaderFuzz.cpp)
    set(_src ${PROJECT_SOURCE_DIR}/src)
    set(_reader_sources_m3u ${_src}/playlist/PlaylistFile.cpp ${_src}/platform/AtomicFile.cpp)
    set(_reader_sources_settings ${_src}/core/SettingsFile.cpp ${_src}/platform/AtomicFile.cpp)
    set(_reader_sources_frame ${_src}/desktop/HandOverFrame.cpp ${_src}/desktop/FileNameBytes.cpp)
    set(_reader_sources_vst ${_src}/plugins/vst/VstHostComponent.cpp
        ${_src}/plugins/vst/VstHostCallback.cpp ${_src}/plugins/vst/VstHostDialogs.cpp
        ${_src}/plugins/vst/VstPresets.cpp ${_src}/plugins/vst/RemoteEffect.cpp
        ${_src}/ui/DialogFilter.cpp ${_src}/platform/HomeFolder.cpp
        ${_src}/platform/AtomicFile.cpp ${_src}/platform/BoundedRead.cpp
        ${_src}/platform/ForeignCall.cpp ${_src}/platform/LibraryProbe.cpp
        ${_src}/platform/SharedLibrary.cpp)
    # Each reader's number is what ORVANTA_FUZZ_READER selects in ReaderFuzz.cpp.
    set(_reader_names m3u settings frame vst)
    set(_readers ${_reader_names})
    # The plug-in files' target loads the test plug-in, which a sanitized build makes with the
    # compiler's own address sanitizer; clang's cannot share a process with it. The plain build
    # runs that target.
    if(ORVANTA_SANITIZE)
        list(REMOVE_ITEM _readers vst)
    endif()
    foreach(_name ${_readers})
        list(FIND _reader_names ${_name} _index)
        math(EXPR _id "${_index} + 1")
        set(_bin ${CMAKE_BINARY_DIR}/bin/reader_fuzz_${_name})
        set(_flags "")
        set(_deps "")
        if(_name STREQUAL "frame")
            set(_flags -fPIC ${ORVANTA_FUZZ_QT_CFLAGS} ${ORVANTA_FUZZ_QT_LDFLAGS})
        elseif(_name STREQUAL "vst")
            set(_flags -fPIC ${ORVANTA_FUZZ_QT_WIDGETS_CFLAGS} ${ORVANTA_FUZZ_QT_WIDGETS_LDFLAGS}
                -DORVANTA_FUZZ_VST="$<TARGET_FILE:orvanta_test_vst>" -ldl)
            set(_deps orvanta_test_vst)
        endif()
        add_custom_command(OUTPUT ${_bin}
            COMMAND ${ORVANTA_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined
                    -DORVANTA_FUZZ_READER=${_id} -I${_src} ${_reader_fuzz}
                    ${_reader_sources_${_name}} ${_flags} -o ${_bin}
            DEPENDS ${_reader_fuzz} ${_reader_sources_${_name}} ${_reader_seeds}/frame/two ${_deps}
            COMMENT "Building the ${_name} reader's fuzz target with clang"
            VERBATIM)
        add_custom_target(reader_fuzz_${_name} ALL DEPENDS ${_bin})
        add_test(NAME reader_fuzz_${_name}
            COMMAND ${_bin} -seed=1 -runs=40000 -max_total_time=40 -rss_limit_mb=2048
                    -max_len=65536 ${_reader_seeds}/${_name})
        set_tests_properties(reader_fuzz_${_name} PROPERTIES TIMEOUT 180 LABELS fuzz
            ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
    endforeach()
endif()
