# Cross-builds the 64-bit Windows library with Debian's x86-64 mingw-w64 compilers.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
# The POSIX threads variant: GoogleTest needs std::mutex. The library itself uses no threads.
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_DLLTOOL x86_64-w64-mingw32-dlltool)
set(CMAKE_OBJDUMP x86_64-w64-mingw32-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The machine's own 64-bit Wine runs the cross-built tests, in a Wine prefix of the build tree's
# own: a prefix made earlier by 32-bit Wine alone cannot run 64-bit programs, and the tests
# leave nothing behind outside the build tree. Wine starts child processes (the death tests')
# through WINELOADER.
find_program(MIRVANE_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(MIRVANE_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix WINELOADER=${MIRVANE_WINE64} ${MIRVANE_WINE64})
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")  # test programs need no MinGW runtime DLLs
# GCC does not align the Win64 stack for the 32- and 64-byte vectors it spills there, and the
# aligned moves it writes for them would fault: the assembler writes every aligned vector move
# as its unaligned form, which costs nothing on aligned addresses.
# And it keeps every jump off the 32-byte boundaries of the code: a jump that crosses or ends
# on one is decoded afresh each time it runs on Skylake-family processors (their microcode's
# cure for an erratum), a cost that a hot loop pays or not as the link happens to place it.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move -Wa,-mbranches-within-32B-boundaries")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move -Wa,-mbranches-within-32B-boundaries")
