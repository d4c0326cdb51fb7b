# Units are static libraries. Classes register themselves from static initialisers,
# so every consumer links a unit whole (WHOLE_ARCHIVE): the linker must never drop
# an object file only because nothing names a symbol in it.
# A unit that has no code yet has no target and is skipped.
function(orvex_link_units target)
  foreach(unit ${ARGN})
    if(TARGET ${unit})
      target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${unit}>")
    endif()
  endforeach()
endfunction()

# A unit library from every source file of its folder tree. A unit that has grown
# groups its files by concern in sub-folders, each with its own linux/ part;
# headers are included by their base name, so every folder of the tree is an
# include folder.
function(orvex_add_unit name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(h ${headers})
    get_filename_component(d ${h} DIRECTORY)
    list(APPEND dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  if(NOT sources)
    return()  # a unit that has no code yet has no target yet
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${dirs})
endfunction()

# A unit above the foundation: its own sources, and the headers (not the link
# items) of the units below it. Programs link every unit whole-archive
# themselves, each once (orvex_link_units), so a unit never links another.
function(orvex_add_upper_unit name)
  orvex_add_unit(${name})
  if(NOT TARGET ${name})
    return()
  endif()
  foreach(lower ${ARGN})
    if(TARGET ${lower})
      target_include_directories(${name} PUBLIC $<TARGET_PROPERTY:${lower},INTERFACE_INCLUDE_DIRECTORIES>)
      add_dependencies(${name} ${lower})
    endif()
  endforeach()
  target_link_libraries(${name} PUBLIC Threads::Threads)
endfunction()

# A native plug-in: a MODULE library that the program loads at run time (dlopen) as
# "<name>.so". It links no unit: the foundation, UI-service and app-manager code it
# calls is the loading program's own, which therefore links with ENABLE_EXPORTS (the
# program `orvex` and the test programs that load plug-ins). It sees the units'
# headers and exports nothing but its entry points: "init", or the names EXPORTS
# lists. The binary interface is this build's: a plug-in is built with the same
# compiler and headers as the program that loads it.
#   orvex_add_plugin(<target> SOURCES <file>... [OUTPUT_NAME <name>] [EXPORTS <symbol>...])
function(orvex_add_plugin target)
  cmake_parse_arguments(PLUGIN "" "OUTPUT_NAME" "SOURCES;EXPORTS" ${ARGN})
  if(NOT PLUGIN_EXPORTS)
    set(PLUGIN_EXPORTS init)
  endif()
  if(NOT PLUGIN_OUTPUT_NAME)
    set(PLUGIN_OUTPUT_NAME ${target})
  endif()
  add_library(${target} MODULE ${PLUGIN_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${PLUGIN_OUTPUT_NAME}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  foreach(unit fennic baseui orvex-ipc appmanager)
    if(TARGET ${unit})
      target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${unit},INTERFACE_INCLUDE_DIRECTORIES>)
      add_dependencies(${target} ${unit})
    endif()
  endforeach()
  # Only the entry points leave the module; everything else stays its own.
  list(JOIN PLUGIN_EXPORTS "; " exported)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
  file(WRITE ${script} "{\n  global: ${exported};\n  local: *;\n};\n")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
