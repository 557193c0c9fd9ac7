# Fails unless DLL is a PE32 (i386) library, or with BITS=64 a PE32+ (x86-64) one, that exports
# exactly Usc2ToUtf8 at ordinal 1 and Utf16ToUsc2 at ordinal 2, and imports from system DLLs
# only.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${DLL}")
endif()

if(BITS EQUAL 64)
  set(kind "PE32+ x86-64")
  set(format "file format pei-x86-64")
  set(magic "Magic[ \t]+020b[ \t]+\\(PE32\\+\\)")
else()
  set(kind "PE32 i386")
  set(format "file format pei-i386")
  set(magic "Magic[ \t]+010b[ \t]+\\(PE32\\)")
endif()
string(REGEX MATCH "${format}" format_line "${headers}")
string(REGEX MATCH "${magic}" magic_line "${headers}")
message(STATUS "image: ${format_line}; ${magic_line}")
if(NOT format_line OR NOT magic_line)
  message(FATAL_ERROR "${DLL} is not a ${kind} image")
endif()

# Exactly two exports: ordinal 1 and 2 in the address table, named in that order.
string(REGEX MATCH "Ordinal Base[ \t]+[0-9]+" base "${headers}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\]" ordinals "${headers}")
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t[^\n]+\n)+" names "${headers}")
message(STATUS "exports: ${base}; ${ordinals}; ${names}")
if(NOT base MATCHES "[ \t]1$"
   OR NOT ordinals MATCHES "^\\[ +0\\] \\+base\\[ +1\\];\\[ +1\\] \\+base\\[ +2\\]$"
   OR NOT names MATCHES "Table\n\t\\[ +0\\] Usc2ToUtf8\n\t\\[ +1\\] Utf16ToUsc2\n$")
  message(FATAL_ERROR "${DLL} does not export exactly Usc2ToUtf8 at 1 and Utf16ToUsc2 at 2")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
list(TRANSFORM imports TOUPPER)
message(STATUS "imports: ${imports}")
foreach(import IN LISTS imports)
  if(NOT import MATCHES "^(KERNEL32|USER32|MSVCRT)\\.DLL$")
    message(FATAL_ERROR "${DLL} imports ${import}, which is no system DLL")
  endif()
endforeach()

# A host compiled against mirvane.h and linked with the import library imports both
# functions from Mirvane.dll by their plain names.
if(HOST)
  execute_process(COMMAND ${OBJDUMP} -p ${HOST} OUTPUT_VARIABLE host RESULT_VARIABLE status)
  string(REGEX MATCH "DLL Name: Mirvane\\.dll\n[^\n]*\n([^\n]+\n)+" table "${host}")
  message(STATUS "the host's imports from Mirvane.dll: ${table}")
  if(NOT status EQUAL 0 OR NOT table MATCHES "[ \t]Usc2ToUtf8\n" OR NOT table MATCHES "[ \t]Utf16ToUsc2\n")
    message(FATAL_ERROR "${HOST} does not import Usc2ToUtf8 and Utf16ToUsc2 by name")
  endif()
endif()
