# Cross toolchain for the Wine-only harness drivers: Debian's mingw-w64 with
# POSIX threads (the emulator uses std::mutex). These images run in a Wine
# user process, so the C and C++ runtimes are linked; see
# rigs/windows/wine/CMakeLists.txt.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(USBDISP_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${USBDISP_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${USBDISP_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${USBDISP_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${USBDISP_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
