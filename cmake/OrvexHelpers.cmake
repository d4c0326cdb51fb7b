# Units are static libraries. Classes register themselves from static initialisers,
# so every consumer links a unit whole (WHOLE_ARCHIVE): the linker must never drop
# an object file only because nothing names a symbol in it.
function(orvex_link_units target)
  foreach(unit ${ARGN})
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${unit}>")
  endforeach()
endfunction()

# A unit library from every source file of its folder and its linux/ folder.
function(orvex_add_unit name)
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/linux/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
