# Cross-building the programs for 64-bit Windows with Debian's mingw-w64 compiler, in its POSIX
# threads flavour (the one whose C++ library is complete: GoogleTest needs std::mutex). The programs
# are linked statically (no libstdc++, libgcc or winpthread DLL beside them), so that they run on a
# bare Windows; tests and other target programs run through Wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUELVAR_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${QUELVAR_MINGW_PREFIX}-g++-posix ${QUELVAR_MINGW_PREFIX}-g++
             REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${QUELVAR_MINGW_PREFIX}-gcc-posix ${QUELVAR_MINGW_PREFIX}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${QUELVAR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUELVAR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(QUELVAR_WINE NAMES wine wine64)
if(QUELVAR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUELVAR_WINE})
endif()

# Release programs go out without their symbol tables.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
