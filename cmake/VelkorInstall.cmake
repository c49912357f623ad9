# cmake --install puts the two libraries, Velkor.h and a CMake package in
# place, so that find_package(Velkor CONFIG) finds them.
include(CMakePackageConfigHelpers)

install(TARGETS velkor velkor_platform velkor_compile_options velkor_cp932_literals
  EXPORT VelkorTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/Source/Library/Main/Velkor.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Velkor)
install(EXPORT VelkorTargets
  NAMESPACE Velkor::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Velkor)

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/VelkorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VelkorConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Velkor)
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/VelkorConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/VelkorConfig.cmake
  ${PROJECT_BINARY_DIR}/VelkorConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/VelkorDependencies.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Velkor)
