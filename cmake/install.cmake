# Install rules for what the desktop needs besides the two executables (whose
# install(TARGETS) rules sit with their targets): the desktop entry, the
# hicolor icons and the manual pages.
include(GNUInstallDirs)

set(KOBUNE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# Debian wants manual pages compressed, and without a time stamp in the gzip
# header so that a rebuild gives the same bytes.
function(kobune_man_page page)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND gzip -9nc ${KOBUNE_PACKAGING_DIR}/${page} > ${out}
    DEPENDS ${KOBUNE_PACKAGING_DIR}/${page}
    VERBATIM)
  add_custom_target(man_${page} ALL DEPENDS ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

kobune_man_page(lzh.1)

if(KOBUNE_BUILD_GUI)
  kobune_man_page(kobune.1)
  install(FILES ${KOBUNE_PACKAGING_DIR}/kobune.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/kobune.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  file(GLOB KOBUNE_ICON_SIZES LIST_DIRECTORIES true RELATIVE ${KOBUNE_PACKAGING_DIR}/icons
       ${KOBUNE_PACKAGING_DIR}/icons/*x*)
  foreach(size ${KOBUNE_ICON_SIZES})
    install(FILES ${KOBUNE_PACKAGING_DIR}/icons/${size}/kobune.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
  endforeach()
endif()
