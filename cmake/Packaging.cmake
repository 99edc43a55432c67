# The Debian package: `cpack -G DEB` in the build folder makes quizrun_<version>_amd64.deb from the
# project's install() rules (whatever they are: no file list is kept here) plus the files of
# packaging/: the desktop entry, the icon, the runner's man page, the copyright, the changelog, the
# lintian overrides and the demo test as a bare package block.
include(GNUInstallDirs)

set(QUIZRUN_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(QUIZRUN_DEB_MAINTAINER "quizrun developers <quizrun@example.org>" CACHE STRING
    "Maintainer field of the Debian package (name <address>)")

install(FILES ${QUIZRUN_PACKAGING_DIR}/quizrun.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUIZRUN_PACKAGING_DIR}/quizrun.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${QUIZRUN_PACKAGING_DIR}/quizrun.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUIZRUN_PACKAGING_DIR}/quizedit.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUIZRUN_PACKAGING_DIR}/quizedit.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${QUIZRUN_PACKAGING_DIR}/quizedit.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUIZRUN_PACKAGING_DIR}/quizedit.ru.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man1 RENAME quizedit.1)
# The exam session: a display manager's session entry, the script it starts, and examples of the
# policy file, the exam file and an Xorg snippet (not enabled: the README tells how to use them).
install(PROGRAMS ${QUIZRUN_PACKAGING_DIR}/quizrun-session DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUIZRUN_PACKAGING_DIR}/quizrun-exam.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/xsessions)
install(FILES ${QUIZRUN_PACKAGING_DIR}/examples/exam.conf ${QUIZRUN_PACKAGING_DIR}/examples/quizrun.conf
              ${QUIZRUN_PACKAGING_DIR}/examples/50-quizrun-exam.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quizrun/examples)
install(FILES ${QUIZRUN_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quizrun)
install(FILES ${QUIZRUN_PACKAGING_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME quizrun)

# The changelog names the package's version: it is made from the project's.
configure_file(${QUIZRUN_PACKAGING_DIR}/changelog.Debian.in ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.Debian DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quizrun)

# The demo test as a bare package block: `quizrun /usr/share/quizrun/demo-test` runs it. A block
# carries no program, so nothing architecture-dependent lands in /usr/share.
set(QUIZRUN_DEMO_BLOCK ${CMAKE_BINARY_DIR}/packaging/demo-test)
file(GLOB_RECURSE QUIZRUN_DEMO_BLOCK_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/demo/test.json
    ${PROJECT_SOURCE_DIR}/demo/media/*)
add_custom_command(
    OUTPUT ${QUIZRUN_DEMO_BLOCK}
    COMMAND quizpack build ${PROJECT_SOURCE_DIR}/demo -o ${QUIZRUN_DEMO_BLOCK} --block-only
    DEPENDS quizpack ${QUIZRUN_DEMO_BLOCK_SOURCES}
    COMMENT "Packing the demo test as a bare block")
add_custom_target(quizrun_demo_block ALL DEPENDS ${QUIZRUN_DEMO_BLOCK})
install(FILES ${QUIZRUN_DEMO_BLOCK} DESTINATION ${CMAKE_INSTALL_DATADIR}/quizrun)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quizrun)
set(CPACK_PACKAGE_VENDOR "quizrun developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT ${QUIZRUN_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUIZRUN_DEB_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A Debian revision: the package is not made by Debian from an upstream tarball, but its
# changelog is changelog.Debian, which goes with a non-native version.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen test runner for packaged tests")
# The first line of the control field is the summary above; this is the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "quizrun shows a test to a learner in a window that covers the screen:
registration, the questions one by one (single and multiple choice, keywords,
ordering, with pictures, sounds, videos and documents), then the result, which
is appended to Results.txt beside the test file. One file carries one test;
test packages made on Windows run unchanged.
.
quizedit is the teachers' test editor: questions, variants, attachments and
settings, a preview graded as the runner grades, and the build of a test file.
.
quizpack is the teachers' command-line tool: it builds, inspects and unpacks
test packages, and turns a class's results into a table and an item analysis.")

# Shared libraries are found by dpkg-shlibdeps. What the runner loads at run time without
# linking it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(QUIZRUN_DEB_RUNTIME_DEPENDS
    # Qt's xcb platform plugin: without it Qt cannot open a window on X and the runner stops.
    "qt6-qpa-plugins"
    # GStreamer elements of the player's pipelines: decodebin, the audio and video converters,
    # AVI, MP3 and the common demuxers. Sound and video questions need them.
    "gstreamer1.0-plugins-base"
    "gstreamer1.0-plugins-good"
    # The General MIDI soundfont MIDI attachments are rendered with (default-GM.sf2 and the
    # other names the runner looks for).
    "timgm6mb-soundfont | fluid-soundfont-gm | sf3-soundfont-gm")
list(JOIN QUIZRUN_DEB_RUNTIME_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(QUIZRUN_DEB_RUNTIME_RECOMMENDS
    # MPEG-1 program streams (.mpg) and the decoders of libav (WMA and other formats).
    "gstreamer1.0-plugins-bad"
    "gstreamer1.0-libav"
    # The ASF demuxer: without it WMA sounds (and WMV videos, also when named .AVI) made on
    # Windows do not play. Recommended, not required: the rest of a test runs without it.
    "gstreamer1.0-plugins-ugly"
    # The audio sink the player uses on a PulseAudio or PipeWire desktop.
    "gstreamer1.0-pulseaudio"
    # Qt's own dialogs and standard buttons in Russian.
    "qt6-translations-l10n"
    # The fonts of the designed look and of the metafile renderer.
    "fonts-liberation")
list(JOIN QUIZRUN_DEB_RUNTIME_RECOMMENDS ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)

# After cpack installs into its staging folder: man pages and the changelog gzipped as Debian
# wants them (whoever's install rule put them there), timestamps left out.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackagingCompress.cmake)

include(CPack)
# The description of test.json for teachers, named by quizpack's manual.
install(FILES ${PROJECT_SOURCE_DIR}/docs/test-json.md ${PROJECT_SOURCE_DIR}/docs/test-json.ru.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quizrun)
