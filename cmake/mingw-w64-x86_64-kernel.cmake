# Cross toolchain for the Windows x64 kernel-mode image: Debian's mingw-w64
# (packages g++-mingw-w64-x86-64 and mingw-w64-x86-64-dev). The target is the
# kernel, so nothing of the C or C++ runtime is linked; see
# platform/windows/CMakeLists.txt for the flags.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(USBDISP_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${USBDISP_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${USBDISP_MINGW_PREFIX}-g++)
set(CMAKE_ASM_COMPILER ${USBDISP_MINGW_PREFIX}-gcc)
set(CMAKE_RC_COMPILER ${USBDISP_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${USBDISP_MINGW_PREFIX}-objdump)

# The kernel headers live beside the user-mode ones, under ddk/.
set(CMAKE_FIND_ROOT_PATH /usr/${USBDISP_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The platform's default Windows libraries (kernel32, user32, ...) are user
# mode; a kernel image names its libraries itself.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)

# Compiler checks link a user-mode program, which a kernel build never does.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
