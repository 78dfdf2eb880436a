# vessaro_layer(<target> SEES <folders...> LINKS <layers...>): a layer's library compiles against
# a view of the source tree that holds only the folders it may include (links under views/ in
# the build tree), and links only the layers below it, so an include that runs across or back up
# fails to build (tests/tools/layer_build_test.py shows it on a tiny tree). The include check
# (tests/tools/include_graph_check.py) stays as the finer second check: the seam's headers, not
# platform/posix, and the parts' public headers only.
function(vessaro_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "SEES;LINKS")
  add_library(${target} STATIC)
  set(view ${CMAKE_CURRENT_BINARY_DIR}/views/${target})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(folder IN LISTS LAYER_SEES)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${view})
  target_link_libraries(${target} PUBLIC ${LAYER_LINKS})
endfunction()
