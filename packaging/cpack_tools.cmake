# Read by cpack before it makes the package: the tools the Debian generator calls, each named
# with the command that installs it, in place of CPack's own message that names neither.
# A file that cannot be run is no tool.
cmake_policy(SET CMP0109 NEW)
foreach(pair IN ITEMS "file:file" "dpkg-shlibdeps:dpkg-dev" "dpkg:dpkg")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 tool)
  list(GET pair 1 package)
  find_program(VESSARO_PACKAGE_TOOL_${tool} ${tool})
  if(NOT VESSARO_PACKAGE_TOOL_${tool})
    message(FATAL_ERROR
      "The Debian package cannot be made: the tool `${tool}` is missing. Install it with "
      "`sudo apt-get install ${package}`, or everything the package needs with "
      "`scripts/install-deps.sh --package`.")
  endif()
endforeach()
