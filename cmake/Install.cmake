# The install tree of the SDK: lib/libtavsdk.so (versioned, with its soname), include/tav/ with every public header,
# lib/pkgconfig/tavsdk.pc and lib/cmake/TavSdk/ (package, version file, imported target TavSdk::tavsdk). Nothing of
# the tests, benchmarks or test servers is installed.
include(CMakePackageConfigHelpers)

install(TARGETS tavsdk EXPORT TavSdkTargets LIBRARY DESTINATION lib)
file(GLOB TAV_PUBLIC_HEADERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Include/*.h)
install(FILES ${TAV_PUBLIC_HEADERS} DESTINATION include/tav)

install(EXPORT TavSdkTargets NAMESPACE TavSdk:: FILE TavSdkTargets.cmake DESTINATION lib/cmake/TavSdk)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/TavSdkConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/TavSdkConfig.cmake INSTALL_DESTINATION lib/cmake/TavSdk)
# One major version is one interface: a game asking for 1.x takes any 1.y.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/TavSdkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/TavSdkConfig.cmake ${CMAKE_BINARY_DIR}/package/TavSdkConfigVersion.cmake
  DESTINATION lib/cmake/TavSdk)

configure_file(${CMAKE_SOURCE_DIR}/cmake/tavsdk.pc.in ${CMAKE_BINARY_DIR}/package/tavsdk.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/tavsdk.pc DESTINATION lib/pkgconfig)
