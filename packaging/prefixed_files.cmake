# Run by `cmake --install`: makes the files whose text names the prefix chosen at install time
# (`--prefix` may differ from the configured one) in WORK_DIR, then installs them with
# file(INSTALL), which honours DESTDIR and lists them in install_manifest.txt.
#
# Needs SOURCE_DIR (the repository), WORK_DIR (a scratch folder in the build tree, removed again
# at the end, so that an install run by root leaves nothing in the build tree that the owner of
# the build cannot remove) and NODE (the system's node, empty or *-NOTFOUND when there is none).
set(prefix "${CMAKE_INSTALL_PREFIX}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# The desktop entry starts the installed program by its full path: a prefix such as ~/.local
# need not have its bin folder on the PATH of the session.
set(VESSARO_EXEC "${prefix}/bin/vessaro")
configure_file("${SOURCE_DIR}/resources/linux/vessaro.desktop.in" "${WORK_DIR}/vessaro.desktop"
               @ONLY)
file(INSTALL DESTINATION "${prefix}/share/applications" TYPE FILE
     FILES "${WORK_DIR}/vessaro.desktop")

# The runtime is the system's own node, reached through a link. As Debian policy asks, the link
# is relative when it stays within one top-level folder (/usr/share to /usr/bin) and absolute
# across them.
if(NODE)
  set(link_dir "${prefix}/share/vessaro/node/bin")
  string(REGEX MATCH "^/[^/]+" node_top "${NODE}")
  string(REGEX MATCH "^/[^/]+" link_top "${link_dir}")
  if(node_top STREQUAL link_top)
    file(RELATIVE_PATH target "${link_dir}" "${NODE}")
  else()
    set(target "${NODE}")
  endif()
  file(CREATE_LINK "${target}" "${WORK_DIR}/node" SYMBOLIC)
  file(INSTALL DESTINATION "${link_dir}" TYPE FILE FILES "${WORK_DIR}/node")
else()
  message(WARNING "No node runtime was found when configuring: the installed show services will "
                  "not start until share/vessaro/node/bin/node leads to one.")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
