# Install rules for what the desktop needs besides the two executables (whose
# install(TARGETS) rules sit with their targets): the desktop entry, the
# hicolor icons, the file managers' menu entries, the manual pages and the package's copyright and changelog.
# Every folder comes from GNUInstallDirs, so that --prefix and the
# CMAKE_INSTALL_*DIR variables move them.

set(KOBUNE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# Debian wants manual pages and changelogs compressed, and without a time
# stamp in the gzip header so that a rebuild gives the same bytes. Each
# compressed file is also made along with the program it belongs to, so
# that building only that program leaves its files for the install step.
function(kobune_gzip_file source name program destination)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
    COMMAND gzip -9nc ${source} > ${out}
    DEPENDS ${source}
    VERBATIM)
  add_custom_target(gzip_${name} ALL DEPENDS ${out})
  add_dependencies(${program} gzip_${name})
  install(FILES ${out} DESTINATION ${destination})
endfunction()

# Debian's package name, which the documentation folder carries.
set(KOBUNE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kobune)

kobune_gzip_file(${KOBUNE_PACKAGING_DIR}/lzh.1 lzh.1 lzh ${CMAKE_INSTALL_MANDIR}/man1)
kobune_gzip_file(${KOBUNE_PACKAGING_DIR}/kobune-lha.1 kobune-lha.1 kobune-lha ${CMAKE_INSTALL_MANDIR}/man1)
kobune_gzip_file(${KOBUNE_PACKAGING_DIR}/changelog changelog lzh ${KOBUNE_DOC_DIR})
install(FILES ${KOBUNE_PACKAGING_DIR}/copyright DESTINATION ${KOBUNE_DOC_DIR})

if(KOBUNE_BUILD_GUI)
  kobune_gzip_file(${KOBUNE_PACKAGING_DIR}/kobune.1 kobune.1 kobune ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${KOBUNE_PACKAGING_DIR}/kobune.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/kobune.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  file(GLOB KOBUNE_ICON_SIZES LIST_DIRECTORIES true RELATIVE ${KOBUNE_PACKAGING_DIR}/icons
       ${KOBUNE_PACKAGING_DIR}/icons/*x*)
  # The file managers' context-menu entries, each where its file manager
  # reads them; every one runs kobune --compress or --extract.
  set(fm ${KOBUNE_PACKAGING_DIR}/file-managers)
  install(PROGRAMS ${fm}/thunar/kobune.tap DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/thunar-archive-plugin)
  install(FILES ${fm}/dolphin/kobune-compress.desktop ${fm}/dolphin/kobune-extract.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus)
  install(FILES ${fm}/nemo/kobune-compress.nemo_action ${fm}/nemo/kobune-extract-here.nemo_action
                ${fm}/nemo/kobune-extract-to.nemo_action
          DESTINATION ${CMAKE_INSTALL_DATADIR}/nemo/actions)
  install(FILES ${fm}/nautilus/kobune.py DESTINATION ${CMAKE_INSTALL_DATADIR}/nautilus-python/extensions)
  install(FILES ${fm}/caja/kobune-compress.desktop ${fm}/caja/kobune-extract-here.desktop
                ${fm}/caja/kobune-extract-to.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/file-manager/actions)
  foreach(size ${KOBUNE_ICON_SIZES})
    install(FILES ${KOBUNE_PACKAGING_DIR}/icons/${size}/kobune.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
  endforeach()
endif()
