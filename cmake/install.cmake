# What `cmake --install` puts where: the program, its menu entry, icon,
# software-centre description, manual page, example greeting and licence.
# The Debian package (cmake/package.cmake) is made from exactly these files.
include(GNUInstallDirs)

# The reverse-DNS name that ties the menu entry, the icon and the software-centre
# description together. Changing it renames all three.
set(GS_APP_ID "org.greeting_show.GreetingShow" CACHE STRING "Application ID of the installed program")
# The date of the release named by the project version (changelog, manual page, metainfo).
set(GS_RELEASE_DATE "2026-12-12")
set(GS_RELEASE_DATE_RFC2822 "Sat, 12 Dec 2026 12:00:00 +0000")
set(GS_PACKAGE_MAINTAINER "The greeting-show authors <greeting-show@users.noreply.invalid>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")
set(GS_SCREENSHOT_URL "https://greeting-show.invalid/screenshots/cards.png"
    CACHE STRING "Where software centres fetch the program's screenshot from")
# FHS: games live in <prefix>/games (/usr/games, /usr/local/games), which the
# default PATH of Debian's users includes.
set(GS_INSTALL_GAMESDIR "games" CACHE PATH "Folder of the executable, relative to the prefix")

# The version --version prints, from the project version alone.
target_compile_definitions(gs_show PRIVATE GS_VERSION="${PROJECT_VERSION}")
# A read-only relocation table once loaded, as Debian builds its own programs.
target_link_options(greeting-show PRIVATE LINKER:-z,relro LINKER:-z,now)
target_link_options(greeting-show-maker PRIVATE LINKER:-z,relro LINKER:-z,now)

set(GS_DATA_OUT ${CMAKE_BINARY_DIR}/data)
configure_file(${CMAKE_SOURCE_DIR}/data/greeting-show.desktop.in ${GS_DATA_OUT}/${GS_APP_ID}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/greeting-show.metainfo.xml.in
               ${GS_DATA_OUT}/${GS_APP_ID}.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/greeting-show.6.in ${GS_DATA_OUT}/greeting-show.6 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/changelog.in ${GS_DATA_OUT}/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/greeting-show-maker.desktop.in
               ${GS_DATA_OUT}/${GS_APP_ID}.Maker.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/greeting-show-maker.6.in ${GS_DATA_OUT}/greeting-show-maker.6 @ONLY)

# The licence, in the machine-readable form Debian reads from
# share/doc/<package>/copyright: a header, then LICENSE indented by one space
# with blank lines written as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE gs_licence)
string(REGEX REPLACE "\n+$" "" gs_licence "${gs_licence}")
string(REGEX MATCH "Copyright \\(c\\) [^\n]*" gs_copyright_line "${gs_licence}")
string(REGEX REPLACE "^Copyright \\(c\\) " "" gs_copyright_holder "${gs_copyright_line}")
string(REGEX REPLACE "^MIT License\n+" "" gs_licence_body "${gs_licence}")
string(REPLACE "\n\n" "\n.\n" gs_licence_body "${gs_licence_body}")
string(REPLACE "\n" "\n " gs_licence_body "${gs_licence_body}")
file(CONFIGURE OUTPUT ${GS_DATA_OUT}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: greeting-show

Files: *
Copyright: ${gs_copyright_holder}
License: Expat

License: Expat
 ${gs_licence_body}
")
# Debian wants manual pages and changelogs compressed, without a time stamp in
# the gzip header so that the package is reproducible.
find_program(GS_GZIP gzip REQUIRED)
foreach(name greeting-show.6 greeting-show-maker.6 changelog)
  add_custom_command(OUTPUT ${GS_DATA_OUT}/${name}.gz
    COMMAND ${GS_GZIP} -9 -n -c ${GS_DATA_OUT}/${name} > ${GS_DATA_OUT}/${name}.gz
    DEPENDS ${GS_DATA_OUT}/${name}
    COMMENT "Compressing ${name}")
endforeach()
add_custom_target(gs_install_data ALL DEPENDS ${GS_DATA_OUT}/greeting-show.6.gz
                  ${GS_DATA_OUT}/greeting-show-maker.6.gz ${GS_DATA_OUT}/changelog.gz)

set(GS_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/greeting-show)
install(TARGETS greeting-show RUNTIME DESTINATION ${GS_INSTALL_GAMESDIR})
install(FILES ${GS_DATA_OUT}/${GS_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${GS_DATA_OUT}/${GS_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/data/icons/greeting-show.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps RENAME ${GS_APP_ID}.svg)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/hicolor/${size}x${size}/greeting-show.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps RENAME ${GS_APP_ID}.png)
endforeach()
install(FILES ${GS_DATA_OUT}/greeting-show.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
# The greeting maker: its own program (greeting-show --make starts it from
# beside greeting-show), menu entry, icon and manual page.
install(TARGETS greeting-show-maker RUNTIME DESTINATION ${GS_INSTALL_GAMESDIR})
install(FILES ${GS_DATA_OUT}/${GS_APP_ID}.Maker.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/icons/greeting-show-maker.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps RENAME ${GS_APP_ID}.Maker.svg)
install(FILES ${GS_DATA_OUT}/greeting-show-maker.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${GS_DOCDIR}/examples)
install(FILES ${GS_DATA_OUT}/copyright DESTINATION ${GS_DOCDIR})
# A native Debian package (no revision) keeps its changelog as changelog.gz.
install(FILES ${GS_DATA_OUT}/changelog.gz DESTINATION ${GS_DOCDIR})
# Why the program carries a JPEG library of its own (the packed greeting's player).
install(FILES ${CMAKE_SOURCE_DIR}/data/greeting-show.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME greeting-show)

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
