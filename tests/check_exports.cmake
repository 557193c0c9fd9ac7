# Fails unless the shared library LIBRARY defines exactly the two exported functions in its
# dynamic symbol table.
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" names "${symbols}")
list(TRANSFORM names STRIP)
list(SORT names)
message(STATUS "defined dynamic symbols: ${names}")
if(NOT names STREQUAL "Usc2ToUtf8;Utf16ToUsc2")
  message(FATAL_ERROR "expected exactly Usc2ToUtf8 and Utf16ToUsc2, found: ${names}")
endif()
