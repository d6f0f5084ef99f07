# The install tree of the SDK: lib/libtavsdk.so (versioned, with its soname), include/tav/ with every public header,
# lib/pkgconfig/tavsdk.pc and lib/cmake/TavSdk/ (package, version file, imported target TavSdk::tavsdk), the
# real-browser overlay host (lib/tavsdk/overlay/, OverlayHosts/Chromium) with bin/tavsdk-register-overlay, and the
# reference and guide under share/doc/tavsdk/. Nothing of the tests, benchmarks or test servers is installed.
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

# The API reference (doxygen over the public headers and the export table) and the guide (docs/, its export names
# linked into the reference) under share/doc/tavsdk/. A build without doxygen installs neither.
find_program(TAV_DOXYGEN doxygen)
if(TAV_DOXYGEN)
  file(GLOB_RECURSE _tav_guide_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*)
  set(_tav_reference ${CMAKE_BINARY_DIR}/reference)
  add_custom_command(OUTPUT ${_tav_reference}/html/index.html ${_tav_reference}/guide/integration.md
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/docs.sh --out ${_tav_reference} > /dev/null
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_tav_reference}/guide
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/docs-link.py ${_tav_reference}/tavsdk.tag
      ${CMAKE_SOURCE_DIR}/docs ${_tav_reference}/guide reference
    DEPENDS ${TAV_PUBLIC_HEADERS} ${CMAKE_SOURCE_DIR}/Sdk/Exports/Exports.tsv ${CMAKE_SOURCE_DIR}/scripts/docs.sh
      ${CMAKE_SOURCE_DIR}/scripts/docs-filter.py ${CMAKE_SOURCE_DIR}/scripts/docs-link.py ${_tav_guide_pages}
    COMMENT "API reference and guide")
  add_custom_target(tav_reference ALL DEPENDS ${_tav_reference}/html/index.html ${_tav_reference}/guide/integration.md)
  install(DIRECTORY ${_tav_reference}/html/ DESTINATION share/doc/tavsdk/reference)
  install(FILES ${_tav_reference}/tavsdk.tag DESTINATION share/doc/tavsdk/reference)
  install(DIRECTORY ${_tav_reference}/guide/ DESTINATION share/doc/tavsdk)
else()
  message(STATUS "doxygen not found: the API reference is not built or installed (scripts/install-deps.sh)")
endif()
