# Cross-builds the 32-bit Windows library with Debian's i686 mingw-w64 compilers.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
# The POSIX threads variant: GoogleTest needs std::mutex. The library itself uses no threads.
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_DLLTOOL i686-w64-mingw32-dlltool)
set(CMAKE_OBJDUMP i686-w64-mingw32-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine runs the cross-built tests.
find_program(MIRVANE_WINE wine)
if(MIRVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MIRVANE_WINE})
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")  # test programs need no MinGW runtime DLLs
