# Provides the target mirvane::iconv: the C library's iconv by default, or GNU libiconv built
# from the sources that the iconv npm package bundles.
if(MIRVANE_USE_GNU_LIBICONV)
  include(GnuLibiconv)
else()
  find_package(Iconv REQUIRED)
  add_library(mirvane_iconv INTERFACE)
  target_link_libraries(mirvane_iconv INTERFACE Iconv::Iconv)
  add_library(mirvane::iconv ALIAS mirvane_iconv)
endif()
