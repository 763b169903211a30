# Helpers shared by the subsystem folders.
#
# kqt_subsystem(NAME DEPS...): builds kqt_NAME from every NAME/*.cpp and one
# program from every NAME/programs/*.cpp, each linking kqt_NAME. A folder
# with no sources yet defines an empty interface library so that dependants
# still configure.
function(kqt_subsystem name)
  file(GLOB lib_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(lib_sources)
    add_library(kqt_${name} STATIC ${lib_sources})
    target_include_directories(kqt_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(kqt_${name} PUBLIC ${ARGN})
  else()
    add_library(kqt_${name} INTERFACE)
    target_include_directories(kqt_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(kqt_${name} INTERFACE ${ARGN})
  endif()
  file(GLOB programs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/programs/*.cpp)
  foreach(src ${programs})
    get_filename_component(prog ${src} NAME_WE)
    add_executable(${prog} ${src})
    target_link_libraries(${prog} PRIVATE kqt_${name})
    set_target_properties(${prog} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
    set_property(GLOBAL APPEND PROPERTY KQT_PROGRAMS ${prog})
  endforeach()
endfunction()

# Everything, for benchmarks and fuzz targets that span subsystems.
function(kqt_all_target)
  add_library(kqt_all INTERFACE)
  foreach(sub util pfile ptool tools convert image standalone grammar)
    if(TARGET kqt_${sub})
      target_link_libraries(kqt_all INTERFACE kqt_${sub})
    endif()
  endforeach()
endfunction()
