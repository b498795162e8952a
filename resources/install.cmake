# `cmake --install <build>` puts the program, its launcher, icons and store
# metadata under CMAKE_INSTALL_PREFIX (default /usr/local). The manual is
# installed by docs/ into share/vidarno, where the about window looks for it.
include(GNUInstallDirs)

install(TARGETS vidarno RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_CURRENT_LIST_DIR}/vidarno.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Store metadata is named after its component id.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/vidarno.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME io.github.vidarno.Vidarno.metainfo.xml)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/vidarno.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
file(GLOB vidarno_icon_sizes LIST_DIRECTORIES true CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/icons/hicolor/*)
foreach(dir ${vidarno_icon_sizes})
  if(EXISTS ${dir}/apps/vidarno.png)
    get_filename_component(size ${dir} NAME)
    install(FILES ${dir}/apps/vidarno.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
  endif()
endforeach()
