# The project's images, given without editing the source tree:
#   LAUNCHER_LOGO        the logo of the page (PNG)
#   LAUNCHER_ICON        the program icon (PNG, square); empty: made from the logo
#   LAUNCHER_BACKGROUND  the page's default background (JPEG)
# The icon at every size (LAUNCHER_ICON_DIR/<size>.png) is made at configure
# time by scripts/make-icons.sh, and again whenever its source changes.
set(LAUNCHER_LOGO "${CMAKE_SOURCE_DIR}/resources/logo.png" CACHE FILEPATH
    "Logo shown by the page (PNG); the icon is made from it unless LAUNCHER_ICON names one")
set(LAUNCHER_ICON "" CACHE FILEPATH "Program icon (square PNG, at least 256 x 256); empty: made from LAUNCHER_LOGO")
set(LAUNCHER_BACKGROUND "${CMAKE_SOURCE_DIR}/resources/background.jpg" CACHE FILEPATH
    "Default background of the page (JPEG)")
set(LAUNCHER_ICON_SIZES 16 22 24 32 48 64 128 256)

foreach(image LAUNCHER_LOGO LAUNCHER_BACKGROUND)
  if(NOT EXISTS "${${image}}")
    message(FATAL_ERROR "${image}: no such file: ${${image}}")
  endif()
endforeach()
if(LAUNCHER_ICON AND NOT EXISTS "${LAUNCHER_ICON}")
  message(FATAL_ERROR "LAUNCHER_ICON: no such file: ${LAUNCHER_ICON}")
endif()

set(icon_source "${LAUNCHER_ICON}")
if(NOT icon_source)
  set(icon_source "${LAUNCHER_LOGO}")
endif()
set(LAUNCHER_ICON_DIR ${CMAKE_BINARY_DIR}/branding/icon)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${icon_source}")
file(SHA256 "${icon_source}" icon_hash)
set(icon_stamp "${icon_source}\n${icon_hash}\n${LAUNCHER_ICON_SIZES}\n")
set(old_stamp "")
if(EXISTS ${LAUNCHER_ICON_DIR}/stamp)
  file(READ ${LAUNCHER_ICON_DIR}/stamp old_stamp)
endif()
if(NOT old_stamp STREQUAL icon_stamp)
  find_program(LAUNCHER_CONVERT convert)
  find_program(LAUNCHER_IDENTIFY identify)
  find_program(LAUNCHER_BASH bash)
  if(NOT LAUNCHER_CONVERT OR NOT LAUNCHER_IDENTIFY OR NOT LAUNCHER_BASH)
    message(FATAL_ERROR "The icon is made with ImageMagick (Debian package imagemagick) and bash: not found")
  endif()
  file(REMOVE_RECURSE ${LAUNCHER_ICON_DIR})
  execute_process(COMMAND ${LAUNCHER_BASH} ${CMAKE_SOURCE_DIR}/scripts/make-icons.sh "${icon_source}"
                          ${LAUNCHER_ICON_DIR} ${LAUNCHER_ICON_SIZES}
                  RESULT_VARIABLE icon_result ERROR_VARIABLE icon_error)
  if(NOT icon_result EQUAL 0)
    message(FATAL_ERROR "Could not make the icon from ${icon_source}: ${icon_error}")
  endif()
  file(WRITE ${LAUNCHER_ICON_DIR}/stamp "${icon_stamp}")
endif()
# The program's own icon (the window, the desktop shortcut, the Windows icon resource).
set(LAUNCHER_ICON_PNG ${LAUNCHER_ICON_DIR}/256.png)
