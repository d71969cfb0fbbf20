# A Debian package of everything `cmake --install` places: `cpack -G DEB` in the build folder.
#
# Run-time libraries are found by dpkg-shlibdeps from the installed programs where it is
# available; otherwise the Qt 6 libraries they link are listed by hand. Qt's platform plugins
# are loaded at run time, not linked, so they are always named.

set(ZORVAN_PACKAGE_CONTACT "Zorvan Program developers <zorvan-program@example.invalid>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME "zorvan-program")
set(CPACK_PACKAGE_VENDOR "Zorvan Program developers")
set(CPACK_PACKAGE_CONTACT "${ZORVAN_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Zorvan Program writes new firmware into the microcontroller of an uninterruptible power
supply through the device's serial boot loader. It reads a model profile (.m08) and a
Motorola S-record firmware file (.s19), builds the transfer image and sends it record by
record. The package holds the desktop program zorvan-program, the command-line tool
zorvan-cli for scripts and production lines, and zorvan-loader-sim, a simulated device
loader on a pseudo-terminal for trying the programs without hardware.")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_GENERATOR "DEB")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme, shared-mime-info, desktop-file-utils")

find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libstdc++6, libqt6core6, libqt6gui6, libqt6widgets6, libqt6serialport6, libqt6dbus6, libqt6network6, qt6-qpa-plugins")
endif()

include(CPack)
