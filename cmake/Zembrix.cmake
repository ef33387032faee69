# Common compile settings for every target of the project.
add_library(zembrix_options INTERFACE)
target_include_directories(zembrix_options INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_options(zembrix_options INTERFACE -Wall -Wextra)
target_compile_definitions(zembrix_options INTERFACE QT_NO_KEYWORDS_FOR_FOREACH
  ZEMBRIX_VERSION="${PROJECT_VERSION}")
if(ZEMBRIX_SANITIZE)
  target_compile_options(zembrix_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(zembrix_options INTERFACE -fsanitize=address,undefined)
endif()

# Folder libraries are static in release builds. The test build makes them shared: a hundred test
# programs each carrying its own copy of every sanitized library would take gigabytes and long links.
set(ZEMBRIX_LIBRARY_TYPE STATIC CACHE STRING "STATIC or SHARED folder libraries")

# zembrix_library(<target> [SUBDIRS dir...] DEPS <targets...>)
# One library per source folder, made of the .cpp/.h files of that folder (main.cpp excluded:
# it belongs to a program) and of the listed subfolders.
function(zembrix_library name)
  cmake_parse_arguments(Z "" "" "SUBDIRS;DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(sub IN LISTS Z_SUBDIRS)
    file(GLOB subsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.h)
    list(APPEND srcs ${subsrcs})
  endforeach()
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  # A folder whose code has not been written yet still gives a linkable library.
  set(anchor ${CMAKE_CURRENT_BINARY_DIR}/${name}_anchor.cpp)
  if(NOT EXISTS ${anchor})
    file(WRITE ${anchor} "// Keeps the library non-empty.\nnamespace { [[maybe_unused]] int ${name}_anchor; }\n")
  endif()
  add_library(${name} ${ZEMBRIX_LIBRARY_TYPE} ${srcs} ${anchor})
  target_link_libraries(${name} PUBLIC zembrix_options ${Z_DEPS})
  add_dependencies(${name} zembrix_resources)
endfunction()
