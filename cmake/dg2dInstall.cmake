include(CMakePackageConfigHelpers)

# Installed programs find the installed library beside them, wherever the
# prefix is and without LD_LIBRARY_PATH; build-tree programs keep the build's
# own run path.
set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

install(TARGETS dg2d EXPORT dg2dTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dg2d)
install(FILES ${PROJECT_SOURCE_DIR}/dg2d.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dg2d)
# The public headers: everything dg2d.h reaches. Headers under internal/ (test
# hooks, blit jobs and kernels, file helpers) stay in the source tree.
foreach(folder IN LISTS DG2D_LAYERS)
  file(GLOB headers ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  if(headers)
    install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dg2d/${folder})
  endif()
endforeach()

install(EXPORT dg2dTargets NAMESPACE dg2d:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/dg2d)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/dg2dConfig.cmake.in
  ${PROJECT_BINARY_DIR}/dg2dConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/dg2d)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/dg2dConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/dg2dConfig.cmake ${PROJECT_BINARY_DIR}/dg2dConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/dg2d)

configure_file(${PROJECT_SOURCE_DIR}/cmake/dg2d.pc.in ${PROJECT_BINARY_DIR}/dg2d.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dg2d.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
