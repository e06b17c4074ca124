# The installed library: libtilmar with the public headers (include/tilmar/),
# a CMake package (find_package(tilmar), target tilmar::tilmar) and a
# pkg-config file (tilmar.pc). Only the library's files are in the install
# component "library":
#   cmake --install build --component library --prefix PREFIX
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_library(tilmar_library $<TARGET_OBJECTS:tilmar_objects>)
add_library(tilmar::tilmar ALIAS tilmar_library)
set_target_properties(tilmar_library PROPERTIES
  OUTPUT_NAME tilmar EXPORT_NAME tilmar
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
target_include_directories(tilmar_library PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(tilmar_library INTERFACE cxx_std_17)
target_link_libraries(tilmar_library PUBLIC Threads::Threads)
if(BUILD_SHARED_LIBS)
  # Template code of the standard library instantiated here is not the
  # library's to export either: the version script keeps tilmar's alone.
  target_link_options(tilmar_library PRIVATE -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/tilmar.map
                                             -Wl,--no-undefined)
  set_property(TARGET tilmar_library APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tilmar.map)
endif()

set(tilmar_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tilmar)
install(TARGETS tilmar_library EXPORT tilmarTargets COMPONENT library
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tilmar DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT library
        FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/include/tilmar/Version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tilmar
        COMPONENT library)
install(EXPORT tilmarTargets NAMESPACE tilmar:: DESTINATION ${tilmar_cmake_dir} COMPONENT library)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tilmarConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/tilmarConfig.cmake INSTALL_DESTINATION ${tilmar_cmake_dir})
# 0.x: a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tilmarConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tilmarConfig.cmake ${PROJECT_BINARY_DIR}/tilmarConfigVersion.cmake
        DESTINATION ${tilmar_cmake_dir} COMPONENT library)
# Relocatable: the prefix is found from where the file lies.
file(RELATIVE_PATH TILMAR_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tilmar.pc.in ${PROJECT_BINARY_DIR}/tilmar.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tilmar.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tilmar COMPONENT library)
