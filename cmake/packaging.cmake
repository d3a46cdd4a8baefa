# Installation (`cmake --install`) and the Debian packages (`cpack -G DEB`):
# the launcher package (program, menu entry, icon, AppStream metainfo, man
# page) and the admin tool's package, named from the project bundle:
#   package_name        the launcher's package and program (default "launcher");
#                       the admin tool is "{package_name}-admin"
#   package_maintainer  "Name <address>" (default "{project_name} <packages@example.com>")
#   package_summary     one line (default "Game launcher of {project_name}")
#   package_app_id      reverse-DNS id of the menu entry and the metainfo
#                       (default "com.example.{package_name}")
#   package_license     SPDX expression (default "LicenseRef-proprietary")
# besides project_name, updater_version (the package version) and site_url
# (its homepage). The values are plain TOML strings before the first table.
include(GNUInstallDirs)

# Sets `out` to the bundle's top-level string `key`, or `default`.
function(launcher_bundle_string out key default)
  file(STRINGS ${LAUNCHER_BUNDLE} lines)
  set(value "${default}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*\\[")
      break()
    endif()
    if(line MATCHES "^[ \t]*${key}[ \t]*=[ \t]*\"([^\"]*)\"")
      set(value "${CMAKE_MATCH_1}")
      break()
    endif()
  endforeach()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

launcher_bundle_string(PKG_PROJECT_NAME project_name "Tessaris Project")
launcher_bundle_string(PKG_VERSION updater_version "1.0.0")
launcher_bundle_string(PKG_HOMEPAGE site_url "https://tessaris.example")
launcher_bundle_string(PKG_NAME package_name "launcher")
launcher_bundle_string(PKG_MAINTAINER package_maintainer "${PKG_PROJECT_NAME} <packages@example.com>")
launcher_bundle_string(PKG_SUMMARY package_summary "Game launcher of ${PKG_PROJECT_NAME}")
launcher_bundle_string(PKG_APP_ID package_app_id "com.example.${PKG_NAME}")
launcher_bundle_string(PKG_LICENSE package_license "LicenseRef-proprietary")
if(NOT PKG_NAME MATCHES "^[a-z0-9][a-z0-9+.-]+$")
  message(FATAL_ERROR "${LAUNCHER_BUNDLE}: package_name \"${PKG_NAME}\" is no Debian package name "
    "(lower-case letters, digits, + - . and at least two characters)")
endif()
if(NOT PKG_MAINTAINER MATCHES "^[^<>]+ <[^<> ]+@[^<> ]+>$")
  message(FATAL_ERROR "${LAUNCHER_BUNDLE}: package_maintainer \"${PKG_MAINTAINER}\" is not \"Name <address>\"")
endif()
if(NOT PKG_APP_ID MATCHES "^[A-Za-z][A-Za-z0-9_-]*(\\.[A-Za-z0-9_-]+)+$")
  message(FATAL_ERROR "${LAUNCHER_BUNDLE}: package_app_id \"${PKG_APP_ID}\" is no reverse-DNS id")
endif()
string(REGEX REPLACE " <.*" "" PKG_DEVELOPER "${PKG_MAINTAINER}")
string(TOUPPER "${PKG_NAME}" PKG_NAME_UPPER)
set(PKG_DESCRIPTION "The launcher of ${PKG_PROJECT_NAME} shows the project's news and game servers,\nkeeps the game files identical to the signed release on the project's mirrors\nand starts the game.")
string(TIMESTAMP PKG_YEAR "%Y" UTC)
set(PKG_COPYRIGHT "${PKG_YEAR} ${PKG_DEVELOPER}")
set(PKG_DEB_NAME "${PKG_NAME}")
# Dates honour SOURCE_DATE_EPOCH, so that a package can be made again bit for bit.
string(TIMESTAMP PKG_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP PKG_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(pkg_gen ${CMAKE_BINARY_DIR}/packaging)
set(pkg_src ${CMAKE_SOURCE_DIR}/packaging/linux)
file(MAKE_DIRECTORY ${pkg_gen})
configure_file(${pkg_src}/launcher.desktop.in ${pkg_gen}/${PKG_APP_ID}.desktop @ONLY)
configure_file(${pkg_src}/metainfo.xml.in ${pkg_gen}/${PKG_APP_ID}.metainfo.xml @ONLY)
# Compressed files as Debian wants them: gzip -9 without a name or time.
function(launcher_gzip template out)
  configure_file(${template} ${out} @ONLY)
  execute_process(COMMAND gzip -9nf ${out} RESULT_VARIABLE r)
  if(NOT r EQUAL 0)
    message(FATAL_ERROR "gzip ${out} failed")
  endif()
endfunction()
launcher_gzip(${pkg_src}/launcher.1.in ${pkg_gen}/${PKG_NAME}.1)
launcher_gzip(${pkg_src}/launcher-admin.1.in ${pkg_gen}/${PKG_NAME}-admin.1)
foreach(deb ${PKG_NAME} ${PKG_NAME}-admin)
  set(PKG_DEB_NAME ${deb})
  file(MAKE_DIRECTORY ${pkg_gen}/doc/${deb})
  launcher_gzip(${pkg_src}/changelog.in ${pkg_gen}/doc/${deb}/changelog)
  configure_file(${pkg_src}/copyright.in ${pkg_gen}/doc/${deb}/copyright @ONLY)
endforeach()

# A renamed program is no installed target, which `--strip` (and CPack's
# CPACK_STRIP_FILES) would strip: stripped here as Debian's own tools do.
function(launcher_install_strip component file)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${file}\" RESULT_VARIABLE r)
  if(NOT r EQUAL 0)
    message(FATAL_ERROR \"strip ${file} failed\")
  endif()
endif()" COMPONENT ${component})
endfunction()

if(TARGET launcher)
  install(PROGRAMS $<TARGET_FILE:launcher> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${PKG_NAME}
          COMPONENT launcher)
  launcher_install_strip(launcher ${PKG_NAME})
  install(FILES ${pkg_gen}/${PKG_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT launcher)
  install(FILES ${pkg_gen}/${PKG_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
          COMPONENT launcher)
  foreach(size ${LAUNCHER_ICON_SIZES})
    install(FILES ${LAUNCHER_ICON_DIR}/${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${PKG_NAME}.png COMPONENT launcher)
  endforeach()
  install(FILES ${pkg_gen}/${PKG_NAME}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT launcher)
  install(FILES ${pkg_gen}/doc/${PKG_NAME}/changelog.gz ${pkg_gen}/doc/${PKG_NAME}/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PKG_NAME} COMPONENT launcher)
endif()
if(TARGET launcher-admin)
  install(PROGRAMS $<TARGET_FILE:launcher-admin> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${PKG_NAME}-admin
          COMPONENT admin)
  launcher_install_strip(admin ${PKG_NAME}-admin)
  install(FILES ${pkg_gen}/${PKG_NAME}-admin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT admin)
  install(FILES ${pkg_gen}/doc/${PKG_NAME}-admin/changelog.gz ${pkg_gen}/doc/${PKG_NAME}-admin/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PKG_NAME}-admin COMPONENT admin)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PKG_NAME})
set(CPACK_PACKAGE_VERSION ${PKG_VERSION})
set(CPACK_PACKAGE_VENDOR "${PKG_DEVELOPER}")
set(CPACK_PACKAGE_CONTACT "${PKG_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL launcher admin)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PKG_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PKG_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_NAME ${PKG_NAME})
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_SECTION misc)  # "games" wants the program in /usr/games
set(CPACK_DEBIAN_LAUNCHER_DESCRIPTION "${PKG_SUMMARY}\n${PKG_DESCRIPTION}")
set(CPACK_DEBIAN_ADMIN_PACKAGE_NAME ${PKG_NAME}-admin)
set(CPACK_DEBIAN_ADMIN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_ADMIN_DESCRIPTION "Release tool of ${PKG_PROJECT_NAME}\nMakes the signing key of the game project, publishes signed releases of the\ngame and of the launcher for the project's mirrors, checks them and\nsynchronises a game folder without a window. Players do not need it.")
include(CPack)
