# Lays out what the program needs beside bin/vessaro in the build tree's stage folder, so the
# program runs without installing. What `cmake --install` lays out is described in packaging/.
#
#   cmake -DSOURCE_DIR=<repository> -DPREFIX=<where to lay out> -DEXEC=<bin/vessaro as it
#         will be run> [-DNODE=<the system's node>] -P stage_layout.cmake
#
# lib/vessaro/vessaro-keys  the key sender, built there by its own target (src/keys/)
# share/vessaro/          the resource folder: app/, help/, MenuBarIcon.svg, node/bin/node
# share/applications/     vessaro.desktop
# share/icons/hicolor/scalable/apps/vessaro.svg
foreach(required SOURCE_DIR PREFIX EXEC)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "stage_layout.cmake needs -D${required}=...")
  endif()
endforeach()

set(resources ${SOURCE_DIR}/resources)
set(share ${PREFIX}/share)
set(resource_dir ${share}/vessaro)
file(MAKE_DIRECTORY ${resource_dir})

# The show services and the help pages come from other parts of the repository; lay out
# whatever is there, so a missing part shows when the program starts them.
foreach(folder app help)
  if(IS_DIRECTORY ${resources}/${folder})
    file(COPY ${resources}/${folder} DESTINATION ${resource_dir})
  endif()
endforeach()
file(COPY ${resources}/MenuBarIcon.svg DESTINATION ${resource_dir})

# The runtime is the system's own node, reached through a link.
if(NODE)
  file(MAKE_DIRECTORY ${resource_dir}/node/bin)
  file(CREATE_LINK ${NODE} ${resource_dir}/node/bin/node SYMBOLIC)
else()
  message(WARNING "No node runtime was found: the show services will not start.")
endif()

set(VESSARO_EXEC ${EXEC})
configure_file(${resources}/linux/vessaro.desktop.in ${share}/applications/vessaro.desktop @ONLY)
file(COPY ${resources}/linux/vessaro.svg DESTINATION ${share}/icons/hicolor/scalable/apps)
# The tray's symbolic icon, which desktops that draw the tray themselves recolour for their panel.
file(COPY ${resources}/linux/vessaro-symbolic.svg DESTINATION ${share}/icons/hicolor/symbolic/apps)
