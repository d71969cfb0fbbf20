# Two Debian packages of what `cmake --install` places: `cpack -G DEB` in the build folder.
#
#   zorvan-program  the desktop program with its desktop entry, MIME type and icons; it depends
#                   on zorvan-cli, so installing it brings everything, as one package used to.
#   zorvan-cli      the command-line tool, its manual page and the simulated loader: QtCore and
#                   QtSerialPort only, so a production line's server installs it alone.
#
# Run-time libraries are found by dpkg-shlibdeps from the installed programs where it is
# available; otherwise the Qt 6 libraries they link are listed by hand. Qt's platform plugins
# are loaded at run time, not linked, so the desktop program always names them.

set(ZORVAN_PACKAGE_CONTACT "Zorvan Program developers <zorvan-program@example.invalid>"
    CACHE STRING "Maintainer named in the Debian packages")

set(CPACK_PACKAGE_NAME "zorvan-program")
set(CPACK_PACKAGE_VENDOR "Zorvan Program developers")
set(CPACK_PACKAGE_CONTACT "${ZORVAN_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_GENERATOR "DEB")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program cli)
set(CPACK_COMPONENT_PROGRAM_DEPENDS cli)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${zorvan_release})
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME "zorvan-program")
# The first line of a description is the package's synopsis; the lines after it stay within
# 80 columns, as Debian's tools want them.
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
    "Serial boot-loader firmware programmer for UPS microcontrollers, desktop
Zorvan Program writes new firmware into the microcontroller of an
uninterruptible power supply through the device's serial boot loader. It
reads a model profile (.m08) and a Motorola S-record firmware file (.s19),
builds the transfer image and sends it record by record. This package holds
the desktop program zorvan-program; it brings the command-line tool
zorvan-cli and the simulated loader zorvan-loader-sim with it.")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "hicolor-icon-theme, shared-mime-info, desktop-file-utils")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME "zorvan-cli")
set(CPACK_COMPONENT_CLI_DESCRIPTION
    "Serial boot-loader firmware programmer for UPS microcontrollers, command line
zorvan-cli converts a Motorola S-record firmware file (.s19) for a model
profile (.m08) and sends it to a UPS microcontroller's serial boot loader,
without a window and without any graphical library, for scripts and
production lines. zorvan-loader-sim is a simulated device loader on a
pseudo-terminal for trying it without hardware.")

find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "qt6-qpa-plugins")
else()
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS
      "libc6, libstdc++6, libqt6core6, libqt6gui6, libqt6widgets6, libqt6serialport6, libqt6dbus6, libqt6network6, qt6-qpa-plugins")
  set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "libc6, libstdc++6, libqt6core6, libqt6serialport6")
endif()

include(CPack)
