# The Windows build, cross-compiled with MinGW-w64 against a Qt for Windows (no QtTest there) and
# a GoogleTest built from its sources with the same toolchain. Tests run through Wine.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network SerialPort UiTools)
set(KESTRA_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources for the Windows build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${KESTRA_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)
if(CMAKE_CROSSCOMPILING)
    # Finds the Qt and MinGW runtime DLLs and the Qt plugins without copying them beside each test.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/windows/wine-run.sh)
endif()
