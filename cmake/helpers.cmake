find_package(Python3 REQUIRED COMPONENTS Interpreter)

# velkan_icon(<out.ico path> <RRGGBB> <mark>): an icon generated at build time.
function(velkan_icon out colour mark)
  add_custom_command(OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen/make_icon.py ${out} ${colour} ${mark}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen/make_icon.py
    VERBATIM)
endfunction()

# velkan_dist(<target>): the target's output goes to dist/.
function(velkan_dist target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${DIST_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${DIST_DIR})
endfunction()

# velkan_tool(<target>): a Windows test tool, built into tools-bin/ of the cross build.
function(velkan_tool target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TOOLS_DIR})
endfunction()
