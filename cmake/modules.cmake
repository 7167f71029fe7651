# spi_add_module(NAME SOURCES ... EXPORTS ...)
#
# A plug-in module: on Windows a DLL named NAME.spi or NAME.sph whose export
# table is exactly EXPORTS, undecorated (NAME.def); natively NAME.so exporting
# the same names and nothing else.
function(spi_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;EXPORTS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE spi_common)
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX "${SPI_MODULE_SUFFIX}")
  if(WIN32)
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${name}.def)
    list(JOIN ARG_EXPORTS "\n    " lines)
    file(WRITE ${def} "LIBRARY ${name}${SPI_MODULE_SUFFIX}\nEXPORTS\n    ${lines}\n")
    target_sources(${name} PRIVATE ${def})
    # Product name, version and copyright for the file's properties.
    set(SPI_RC_NAME ${name})
    set(SPI_RC_DESCRIPTION "${name} plug-in")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc @ONLY)
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
    # Undecorated names in the .def bind to the stdcall symbols (name@N).
    target_link_options(${name} PRIVATE -Wl,--enable-stdcall-fixup -Wl,--no-insert-timestamp)
    # Release modules carry no symbols: a third of the size.
    target_link_options(${name} PRIVATE $<$<CONFIG:Release>:-s>)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  else()
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
    list(JOIN ARG_EXPORTS "; " names)
    file(WRITE ${map} "{\n  global: ${names};\n  local: *;\n};\n")
    target_link_options(${name} PRIVATE -Wl,--version-script=${map})
    if(NOT SPI_SANITIZE)  # sanitizer runtimes come from the program that loads the module
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
endfunction()
