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

# Wine runs the cross-built tests: directly where this machine executes 32-bit code (Wine's
# 32-bit loader starts), and otherwise inside the emulated 32-bit machine of
# scripts/win32-machine, booted for each test run in win32-machine/ of the build tree.
find_program(MIRVANE_WINE wine)
find_program(MIRVANE_WINE32_LOADER wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
set(native_status 1)
if(MIRVANE_WINE AND MIRVANE_WINE32_LOADER)
  execute_process(COMMAND ${MIRVANE_WINE32_LOADER} --version RESULT_VARIABLE native_status
                  OUTPUT_QUIET ERROR_QUIET)
endif()
if(native_status EQUAL 0)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MIRVANE_WINE})
else()
  get_filename_component(machine_scripts ${CMAKE_CURRENT_LIST_DIR}/../../scripts/win32-machine
                         ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${machine_scripts}/run --instance ${CMAKE_BINARY_DIR}/win32-machine)
  set(MIRVANE_WIN32_MACHINE ON)
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")  # test programs need no MinGW runtime DLLs
# Hosts call a 32-bit DLL with the stack aligned to 4 bytes, where GCC assumes 16: every
# function that keeps vectors on the stack realigns it first. And as on x86-64, vector moves to
# and from the stack are written unaligned, so that no spill faults whatever the alignment.
set(CMAKE_C_FLAGS_INIT "-mstackrealign -Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-mstackrealign -Wa,-muse-unaligned-vector-move")
