# CPack: a Debian package of everything `cmake --install` puts in place.
#   cmake --build build && (cd build && cpack -G DEB)
set(CPACK_PACKAGE_NAME kobune)
set(CPACK_PACKAGE_VENDOR "KOBUNE developers")
set(CPACK_PACKAGE_CONTACT "KOBUNE developers <kobune@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "LZH (LHA) archive utility with Shift_JIS names")
set(CPACK_PACKAGE_DESCRIPTION
    "KOBUNE lists the entries of an LZH archive, opens an entry with the program\n"
    "the desktop associates with it and writes a changed file back into the\n"
    "archive. It also compresses files into LZH archives. Names are kept in\n"
    "Shift_JIS, so archives round-trip with Windows tools. The package also\n"
    "holds lzh, a command-line archiver on the same library.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (dpkg-dev) finds the shared libraries with their versions;
# without it, the libraries of Debian 12 are named by hand.
find_program(KOBUNE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KOBUNE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Opened at run time for the legacy methods, so dpkg-shlibdeps cannot see it.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "liblhasa0")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libstdc++6, liblhasa0, libglib2.0-0, libqt6core6, libqt6gui6, libqt6widgets6, libqt6network6")
endif()
# The X11 platform plugin ships with libqt6gui6; the Japanese button texts of
# the message boxes come from Qt's translations; the About dialog asks for a
# Mincho face.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-translations-l10n, fonts-ipafont-mincho, fonts-ipafont-gothic")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "lhasa")

# kobune-lha is offered as /usr/bin/lha through the alternatives system.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/packaging/postinst;${PROJECT_SOURCE_DIR}/packaging/prerm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_GENERATOR DEB)
include(CPack)
