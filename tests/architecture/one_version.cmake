# The R package's DESCRIPTION carries the version of the file VERSION (which
# scripts/build-r-package writes into it).
#   cmake -DSOURCE_DIR=... -P one_version.cmake
file(STRINGS ${SOURCE_DIR}/VERSION version LIMIT_COUNT 1)
file(STRINGS ${SOURCE_DIR}/r/tilmar/DESCRIPTION described REGEX "^Version:")
if(NOT described STREQUAL "Version: ${version}")
  message(FATAL_ERROR "r/tilmar/DESCRIPTION has \"${described}\" where VERSION has ${version}: "
                      "run scripts/build-r-package, which writes it")
endif()
