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
