# The Debian package, made by CPack from the install rules of
# cmake/install.cmake:  cpack -G DEB  (in the build folder).
# Its library dependencies are computed from the executable by dpkg-shlibdeps
# (the player --pack writes is inside the executable, not a file of its own);
# the font, the General MIDI sound font and Xvfb are named here because the
# program finds them at run time, not by linking.
set(CPACK_PACKAGE_NAME greeting-show)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The greeting-show authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "birthday greeting show played over the desktop")
set(CPACK_PACKAGE_DESCRIPTION
"greeting-show takes a screenshot of the desktop, covers the screen with it
and plays a birthday show over it: a tune while hearts of small flowers
appear, greeting cards around a cake, falling flowers, bursts of flowers and
a closing message. A greeting file changes the message, cards and music; a
greeting can also be packed into a copy of the program or recorded into a
video file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Plain 0755/0644 whatever the umask of the person building.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The closing text's font, and a General MIDI sound font for MIDI tunes (any
# package that provides one will do).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-ukai, timgm6mb-soundfont | sf2-soundfont-gm")
# --record draws the show on a private Xvfb and encodes it with ffmpeg. Greetings with FLAC, Ogg Vorbis or
# MP3 sounds need the sound-file library, MIDI ones the synthesiser, and --pack
# cuts the fonts it carries down with HarfBuzz's subsetter: all three are
# opened when first needed, so they are recommended rather than depended on.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg, xvfb, libsndfile1, libfluidsynth3, libharfbuzz-subset0")

set(CPACK_GENERATOR DEB)
include(CPack)
