# Prints the core's sources, one a line, relative to the source root, as
# cmake/CoreSources.cmake lists them; fails when one of them is missing.
# For the builds outside CMake (scripts/build-r-package):
#   cmake -P cmake/PrintCoreSources.cmake
include(${CMAKE_CURRENT_LIST_DIR}/CoreSources.cmake)
get_filename_component(root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
foreach(source ${TILMAR_CORE_SOURCES})
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "cmake/CoreSources.cmake lists ${source}, which is missing")
  endif()
  file(RELATIVE_PATH relative ${root} ${source})
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${relative})
endforeach()
