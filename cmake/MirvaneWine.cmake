# MIRVANE_WINE_WORKS: whether Wine can run a 32-bit Windows program on this machine. Some
# machines cannot execute 32-bit code at all (no IA-32 compatibility mode), and there the
# cross-built programs are built and inspected but not run.
if(NOT DEFINED MIRVANE_WINE_WORKS)
  set(works OFF)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd.exe /c exit 7
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET TIMEOUT 600)
    if(status EQUAL 7)
      set(works ON)
    endif()
  endif()
  set(MIRVANE_WINE_WORKS ${works} CACHE BOOL "Wine runs 32-bit Windows programs here")
  message(STATUS "Wine runs 32-bit Windows programs: ${works}")
endif()
