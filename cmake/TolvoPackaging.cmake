# The Debian package for Linux desks (cpack -G DEB in a build folder;
# scripts/package-deb builds and checks it): the two programs, the desktop
# entry and its icon, with the shared libraries they link declared as
# dependencies by dpkg-shlibdeps, and libcurl, which they open by name.
#
# Installed under /usr/bin the program cannot replace itself, so this build
# carries no release public key: the desktop then reports that none is
# configured, and Linux desks update through new packages.

# The build number is the program's own running build, so the package, the
# Windows version resources and the update check never disagree.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/update/target.h _tolvo_build_line
     REGEX "kRunningBuild = [0-9]+;")
string(REGEX MATCH "kRunningBuild = ([0-9]+)" _tolvo_build_match "${_tolvo_build_line}")
set(TOLVO_BUILD_NUMBER "${CMAKE_MATCH_1}")
if(NOT TOLVO_BUILD_NUMBER)
  message(FATAL_ERROR "cannot read the build number from src/update/target.h")
endif()
set(TOLVO_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${TOLVO_BUILD_NUMBER}")

if(WIN32)
  # Both programs carry a version resource of 5.0.<build>.0; the MSI's
  # ProductVersion is the same number (scripts/package-windows).
  enable_language(RC)
  set(TOLVO_RC_VERSION "${TOLVO_PACKAGE_VERSION}.0")
  string(REPLACE "." "," TOLVO_RC_VERSION_COMMAS "${TOLVO_RC_VERSION}")
  foreach(_prog IN ITEMS "tolvo|Tolvo-v5.exe|Tolvo v5 meter-reading desktop"
                         "tolvoctl|tolvoctl.exe|Tolvo v5 support command line")
    string(REPLACE "|" ";" _prog "${_prog}")
    list(GET _prog 0 TOLVO_RC_NAME)
    list(GET _prog 1 TOLVO_RC_FILE)
    list(GET _prog 2 TOLVO_RC_DESCRIPTION)
    if(TARGET ${TOLVO_RC_NAME})
      set(_rc ${PROJECT_BINARY_DIR}/packaging/${TOLVO_RC_NAME}-version.rc)
      configure_file(${PROJECT_SOURCE_DIR}/packaging/version.rc.in ${_rc} @ONLY)
      target_sources(${TOLVO_RC_NAME} PRIVATE ${_rc})
    endif()
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/packaging/version.txt "${TOLVO_PACKAGE_VERSION}\n")
endif()

if(NOT WIN32)
  include(GNUInstallDirs)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/tolvo-v5.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME tolvo)
  set(CPACK_PACKAGE_VERSION ${TOLVO_PACKAGE_VERSION})
  set(CPACK_PACKAGE_VENDOR "Tolvo v5")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Meter-reading review and simulated posting ledger")
  set(CPACK_PACKAGE_CONTACT "Tolvo v5 maintainers <tolvo@localhost>")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # libcurl is opened by name on the first network request (src/net), so
  # dpkg-shlibdeps cannot see it: the package names it itself, at the oldest
  # version the client accepts.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
  set(CPACK_DEBIAN_FILE_NAME "tolvo_${TOLVO_PACKAGE_VERSION}_amd64.deb")
  include(CPack)
endif()
