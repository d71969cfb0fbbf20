# How the test programs are built: precompiled headers shared between them, and what the
# sanitizer build leaves out. tests/CMakeLists.txt calls zorvan_finish_test_programs() after
# every test folder is added, so a new test program needs nothing of its own here.
#
# Precompiled headers. Most test programs are one source file whose own code is small next to
# the standard library, GoogleTest and Qt headers it includes; parsing those took about half
# of their build. Each test program therefore reuses one of three precompiled headers
# (REUSE_FROM), chosen by what it links:
#
#   zorvan_pch_plain  GoogleTest and the standard library     GoogleTest programs without Qt
#   zorvan_pch_qt     the same and QtCore                     GoogleTest programs on QtCore or io
#   zorvan_pch_window the standard library, QtCore, QtWidgets programs that link zorvan_gui
#
# A precompiled header is used only where the compiler options and the macros it reads are
# the same as when it was built; the three hosts link the same libraries as their users, so
# their flags agree. QtTest stays out of them: its header reads QT_TESTCASE_BUILDDIR, which
# differs in every test folder. Programs with no GoogleTest and no zorvan_gui (the QtTest
# program of io, helper programs) include their headers as usual.
#
# The libraries of src/ keep their own includes: clang-tidy reads their compile commands, and a
# precompiled header would hide a missing include there.

set(zorvan_pch_std
  <algorithm> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <iterator> <map> <memory> <optional> <sstream> <string> <string_view> <vector>
  <fcntl.h> <sys/stat.h> <sys/wait.h> <unistd.h>)
set(zorvan_pch_gtest <gtest/gtest.h>)
set(zorvan_pch_qtcore
  <QByteArray> <QCoreApplication> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QList> <QObject> <QProcess> <QSettings> <QString>
  <QStringList> <QTemporaryDir> <QTimer> <QUrl>)
set(zorvan_pch_widgets
  <QApplication> <QDialog> <QLabel> <QLineEdit> <QMainWindow> <QMenuBar> <QPushButton>
  <QWidget>)

# zorvan_pch_host(NAME LIBRARIES... HEADERS...): an object library of one empty source that
# builds the precompiled header NAME's users reuse.
function(zorvan_pch_host name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBRARIES;HEADERS")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The precompiled header's host: no code of its own.\n")
  endif()
  add_library(${name} OBJECT ${source})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  target_precompile_headers(${name} PRIVATE ${arg_HEADERS})
endfunction()

# Every target defined in DIR and the folders below it.
function(zorvan_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    zorvan_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(zorvan_finish_test_programs)
  zorvan_pch_host(zorvan_pch_plain LIBRARIES GTest::gtest
                  HEADERS ${zorvan_pch_std} ${zorvan_pch_gtest})
  zorvan_pch_host(zorvan_pch_qt LIBRARIES GTest::gtest Qt6::Core
                  HEADERS ${zorvan_pch_std} ${zorvan_pch_gtest} ${zorvan_pch_qtcore})
  if(NOT ZORVAN_SANITIZE)
    # The same libraries as zorvan_gui's users see, so the same QT_*_LIB macros.
    zorvan_pch_host(zorvan_pch_window
                    LIBRARIES Qt6::Core Qt6::Gui Qt6::Widgets Qt6::SerialPort Qt6::DBus Qt6::Network
                    HEADERS ${zorvan_pch_std} ${zorvan_pch_qtcore} ${zorvan_pch_widgets})
  endif()

  zorvan_targets_below(${CMAKE_CURRENT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(NOT libs)
      set(libs "")
    endif()
    set(gtest OFF)
    if("GTest::gtest" IN_LIST libs OR "GTest::gtest_main" IN_LIST libs)
      set(gtest ON)
    endif()
    set(qt OFF)
    foreach(lib zorvan_io Qt6::Core Qt6::SerialPort Qt6::Test)
      if(lib IN_LIST libs)
        set(qt ON)
      endif()
    endforeach()

    if("zorvan_gui" IN_LIST libs)
      if(NOT ZORVAN_SANITIZE)
        target_precompile_headers(${target} REUSE_FROM zorvan_pch_window)
      endif()
    elseif(gtest AND qt)
      target_precompile_headers(${target} REUSE_FROM zorvan_pch_qt)
    elseif(gtest)
      target_precompile_headers(${target} REUSE_FROM zorvan_pch_plain)
    endif()
  endforeach()
endfunction()

# The sanitizer build (ZORVAN_SANITIZE) covers everything below the window: core, io, the
# command-line programs, the simulated loader and their tests. The window's library and every
# program that links it stay out of "all", and the GoogleTest cases such a program would list
# are not registered there. Tests that run a window program through add_test carry the label
# "window" (zorvan_add_qt_test gives it, and so does tests/gui); scripts/test runs ctest
# -LE window in the sanitizer build. All of them run in the plain build.
function(zorvan_leave_out_window)
  zorvan_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(NOT (target STREQUAL "zorvan_gui" OR (libs AND "zorvan_gui" IN_LIST libs)))
      continue()
    endif()
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    # gtest_discover_tests() registers a program's cases through an include file of its folder.
    get_target_property(dir ${target} SOURCE_DIR)
    get_property(includes DIRECTORY ${dir} PROPERTY TEST_INCLUDE_FILES)
    list(FILTER includes EXCLUDE REGEX "/${target}\\[[0-9]+\\]_include\\.cmake$")
    set_property(DIRECTORY ${dir} PROPERTY TEST_INCLUDE_FILES ${includes})
  endforeach()
endfunction()
