# MIRVANE_WINE_WORKS: whether the cross-built Windows programs can run here, under Wine on this
# machine (32-bit or 64-bit, as the build) or in the emulated 32-bit machine (see the toolchain
# files). Where neither can, they are built and inspected but not run. A failed probe is tried
# again at the next configure: the emulated machine may have been built since.
if(NOT MIRVANE_WINE_WORKS)
  set(works OFF)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd.exe /c exit 7
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET TIMEOUT 600)
    if(status EQUAL 7)
      set(works ON)
    endif()
  endif()
  set(MIRVANE_WINE_WORKS ${works} CACHE BOOL "Wine runs this build's Windows programs here" FORCE)
  message(STATUS "Wine runs ${CMAKE_SYSTEM_PROCESSOR} Windows programs: ${works}")
endif()

# In the emulated machine a boot costs far more than a program, so one machine, started by the
# setup test of the fixture win32_machine and powered off by its cleanup (whatever the other
# tests gave), runs every program of the test run.
if(MIRVANE_WINE_WORKS AND MIRVANE_WIN32_MACHINE)
  add_test(NAME win32_machine.start COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --start)
  add_test(NAME win32_machine.stop COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --stop)
  set_tests_properties(win32_machine.start PROPERTIES FIXTURES_SETUP win32_machine)
  set_tests_properties(win32_machine.stop PROPERTIES FIXTURES_CLEANUP win32_machine)
endif()

# mirvane_wine_test(NAME TARGET [ARGUMENT...]): a test that runs a cross-built program. Wine's
# own diagnostics stay off, as they would mix with the program's standard error.
function(mirvane_wine_test name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT WINEDEBUG=-all)
  if(MIRVANE_WIN32_MACHINE)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED win32_machine)
  endif()
endfunction()
