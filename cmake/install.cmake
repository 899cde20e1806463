# Installation: the programs, the library with its public headers, a CMake
# package (find_package(quorvell CONFIG), target quorvell::quorvell), a
# pkg-config file, the Python module (python/CMakeLists.txt installs it), and a
# Debian package through CPack.
include(CMakePackageConfigHelpers)

set(QUORVELL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quorvell)

install(TARGETS quorvell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quorvell)
if(TARGET quorvell-kit)
    install(TARGETS quorvell-kit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quorvell)
endif()
install(TARGETS quorvell_library EXPORT quorvellTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT quorvell
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT quorvell
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quorvell
)
install(FILES
    ${CMAKE_CURRENT_SOURCE_DIR}/include/quorvell/quorvell.h
    ${CMAKE_CURRENT_BINARY_DIR}/include/quorvell/version.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorvell COMPONENT quorvell
)
install(EXPORT quorvellTargets
    NAMESPACE quorvell::
    DESTINATION ${QUORVELL_CMAKE_DIR}
    COMPONENT quorvell
)
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/quorvellConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/quorvellConfig.cmake
    INSTALL_DESTINATION ${QUORVELL_CMAKE_DIR}
)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/quorvellConfigVersion.cmake
    COMPATIBILITY SameMajorVersion
)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/quorvellConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/quorvellConfigVersion.cmake
    DESTINATION ${QUORVELL_CMAKE_DIR}
    COMPONENT quorvell
)

# pkg-config: the paths are made relative to the file's own place, so the
# package can be moved (a Debian package, a temporary prefix).
file(RELATIVE_PATH QUORVELL_PC_TO_PREFIX
    ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/quorvell.pc.in ${CMAKE_CURRENT_BINARY_DIR}/quorvell.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quorvell.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT quorvell)

if(PROJECT_IS_TOP_LEVEL)
    set(CPACK_PACKAGE_NAME quorvell)
    set(CPACK_PACKAGE_VENDOR "quorvell developers")
    set(CPACK_PACKAGE_CONTACT "quorvell developers <quorvell@users.noreply.github.com>")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION devel)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # The Python module's interpreter (python/CMakeLists.txt), recommended only:
    # the program and the library need no Python.
    if(QUORVELL_PYTHON_DEBIAN_RECOMMENDS)
        set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${QUORVELL_PYTHON_DEBIAN_RECOMMENDS}")
    endif()
    set(CPACK_STRIP_FILES ON)
    include(CPack)
endif()
