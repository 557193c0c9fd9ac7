# Configures a project that builds GNU libiconv while npm cannot reach its registry, as on a
# machine with no network, and fails unless the configure fails with npm's own reason.
set(work ${WORK_DIR}/npm_failure)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/project)
file(WRITE ${work}/project/CMakeLists.txt
     "cmake_minimum_required(VERSION 3.20)\nproject(npm_failure NONE)\n"
     "include(${SOURCE_DIR}/cmake/GnuLibiconv.cmake)\n")

# A registry address nothing listens on, no retries, and a cache of its own, so that nothing
# fetched before can answer.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env npm_config_registry=http://127.0.0.1:9/
          npm_config_fetch_retries=0 npm_config_cache=${work}/npm-cache
          ${CMAKE_COMMAND} -S ${work}/project -B ${work}/build
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)

if(status EQUAL 0)
  message(FATAL_ERROR "the configure succeeded with no registry to fetch from")
endif()
if(NOT err MATCHES "npm pack iconv@3.0.1 failed" OR NOT err MATCHES "ECONNREFUSED")
  message(FATAL_ERROR "the configure's message does not carry npm's reason:\n${err}")
endif()
message(STATUS "the configure failed with npm's own reason")
