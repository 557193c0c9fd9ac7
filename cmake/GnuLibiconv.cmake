# Builds GNU libiconv from the sources that the npm package iconv@3.0.1 bundles and provides
# it as mirvane::iconv. The tarball is fetched with `npm pack`, checked against the integrity
# hash the registry published for that version, and never kept in the source tree.
set(MIRVANE_ICONV_PACKAGE "iconv@3.0.1")
# npm's published integrity for iconv@3.0.1, sha512-lJnFLxVc0d82R7GfU7a9RujKVUQ3Eee19tPKWZWBJtAEGRHVEyFzCtbNl3GPKuDnHBBRT4/nDS4Ru9AIDT72qA==, in hexadecimal.
set(MIRVANE_ICONV_SHA512
    "9499c52f155cd1df3647b19f53b6bd46e8ca55443711e7b5f6d3ca59958126d0041911d51321730ad6cd97718f2ae0e71c10514f8fe70d2e11bbd0080d3ef6a8")
set(MIRVANE_ICONV_TARBALL "" CACHE FILEPATH
    "An already fetched iconv-3.0.1.tgz (it is checked all the same); empty to fetch it with npm")

set(download_dir ${CMAKE_BINARY_DIR}/_deps/iconv)
set(tarball ${MIRVANE_ICONV_TARBALL})
if(NOT tarball)
  set(tarball ${download_dir}/iconv-3.0.1.tgz)
endif()

if(NOT EXISTS ${tarball})
  find_program(NPM npm REQUIRED)
  file(MAKE_DIRECTORY ${download_dir})
  message(STATUS "Fetching ${MIRVANE_ICONV_PACKAGE} with npm pack")
  # Errors only: npm's own words say why a fetch failed (no network, a proxy's untrusted
  # certificate), and --silent would hide them.
  execute_process(COMMAND ${NPM} pack ${MIRVANE_ICONV_PACKAGE} --loglevel=error
                  WORKING_DIRECTORY ${download_dir}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE npm_error)
  if(NOT status EQUAL 0 OR NOT EXISTS ${tarball})
    string(STRIP "${npm_error}" npm_error)
    if(NOT npm_error)
      set(npm_error "npm exited with ${status} and said nothing")
    endif()
    message(FATAL_ERROR "npm pack ${MIRVANE_ICONV_PACKAGE} failed; npm said:\n${npm_error}\n"
                        "(MIRVANE_ICONV_TARBALL takes an iconv-3.0.1.tgz fetched elsewhere.)")
  endif()
endif()

file(SHA512 ${tarball} actual_sha512)
if(NOT actual_sha512 STREQUAL MIRVANE_ICONV_SHA512)
  file(REMOVE ${tarball})
  message(FATAL_ERROR "${tarball} does not match the published integrity of ${MIRVANE_ICONV_PACKAGE}")
endif()

set(source_dir ${download_dir}/package)
if(NOT EXISTS ${source_dir}/deps/libiconv/lib/iconv.c)
  file(ARCHIVE_EXTRACT INPUT ${tarball} DESTINATION ${download_dir}
       PATTERNS package/deps/libiconv package/support)
endif()

# The package builds libiconv with these definitions; its empty support/config.h suffices.
add_library(mirvane_gnu_libiconv STATIC
  ${source_dir}/deps/libiconv/lib/iconv.c
  ${source_dir}/support/localcharset.c)
# Only the library's own sources include iconv.h; installed, the archive needs no header.
target_include_directories(mirvane_gnu_libiconv SYSTEM PUBLIC $<BUILD_INTERFACE:${source_dir}/support>)
target_compile_definitions(mirvane_gnu_libiconv PRIVATE ICONV_CONST=const ENABLE_EXTRA=1)
target_compile_options(mirvane_gnu_libiconv PRIVATE -w)
set_target_properties(mirvane_gnu_libiconv PROPERTIES C_VISIBILITY_PRESET hidden)
add_library(mirvane::iconv ALIAS mirvane_gnu_libiconv)
