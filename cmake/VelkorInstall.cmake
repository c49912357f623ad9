# cmake --install puts the library, Velkor.h, a CMake package and a
# pkg-config file in place, so that find_package(Velkor) or
# pkg-config velkor finds them.
include(CMakePackageConfigHelpers)

# A shared Velkor holds the platform layer; a static one needs it beside it.
set(velkor_installed_targets velkor velkor_compile_options velkor_cp932_literals)
if(NOT BUILD_SHARED_LIBS)
  list(APPEND velkor_installed_targets velkor_platform)
endif()
install(TARGETS ${velkor_installed_targets}
  EXPORT VelkorTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/Source/Library/Main/Velkor.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Velkor)
install(EXPORT VelkorTargets
  NAMESPACE Velkor::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Velkor)

set(velkor_shared OFF)
if(BUILD_SHARED_LIBS)
  set(velkor_shared ON)
endif()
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

# The pkg-config file finds the prefix from its own place, so that the tree
# may be installed anywhere (cmake --install --prefix).
file(RELATIVE_PATH velkor_pc_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
# A static Velkor is linked with the platform layer and the system
# libraries (their shared forms: --static would ask for their own static
# dependencies); a shared one needs none of them.
set(velkor_pc_requires "")
set(velkor_pc_libs "")
if(NOT BUILD_SHARED_LIBS)
  set(velkor_pc_requires "sdl2 egl libzip libjpeg libpng zlib libmpg123 sndfile vorbisfile freetype2 fontconfig")
  set(velkor_pc_libs "-lvelkor_platform -pthread")
  if(CMAKE_DL_LIBS)
    string(APPEND velkor_pc_libs " -l${CMAKE_DL_LIBS}")
  endif()
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/velkor.pc.in ${PROJECT_BINARY_DIR}/velkor.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velkor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
