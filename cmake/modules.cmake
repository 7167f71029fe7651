# Code that is built into a module: the module targets and the static
# libraries they link (spi_common, ostrel_format, vanrik_format). The unit
# tests link the same libraries, so they test these very objects.
#
# No C++ exceptions and no run-time type information. Nothing in a module
# throws (no exception may cross an export), but with exceptions on, a
# function whose locals have destructors carries a cleanup in case a call
# throws, and its unwind entry names __gxx_personality_v0. That one reference
# drew libstdc++'s exception support (whose terminate handler brings the
# demangler, and that mingw's printf), libgcc_eh's unwinder, and emulated TLS
# with winpthreads into every Windows module: 115 KB of each 64-bit module and
# 145 KB of each 32-bit one. A module that needs them again (operator new, a
# std::vector, a throw) fails the size test in tests/exports.
#
# One section per function and object, for --gc-sections in the links that
# take only part of this code: the Windows modules, and the desktop's image
# loader, which takes the decoder without the input source and so without
# the platform library (desktop/).
set(SPI_MODULE_COMPILE_OPTIONS -fno-exceptions -fno-rtti -ffunction-sections -fdata-sections)
if(WIN32)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    # 32-bit Windows unwinds along the frame chain, never from tables: .eh_frame
    # would serve only libgcc's unwinder, which a module without exceptions no
    # longer has. The 64-bit modules keep their .pdata/.xdata, which Windows
    # needs to unwind through a module frame (a host's exception raised in its
    # progress callback, a debugger's stack walk).
    list(APPEND SPI_MODULE_COMPILE_OPTIONS -fno-asynchronous-unwind-tables)
  endif()
  # GCC for Windows cannot align the stack beyond 16 bytes for its own spills:
  # a 256- or 512-bit register saved there with an aligned move would fault.
  # The assembler makes every such move an unaligned one, as fast on every
  # processor that has those registers.
  list(APPEND SPI_MODULE_COMPILE_OPTIONS -Wa,-muse-unaligned-vector-move)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # The Windows modules have no C run-time start-up (see spi_add_module): a
  # global that needs a constructor would never be constructed, and an
  # exit-time destructor never registered as written. GCC has no such warning;
  # the sanitize build (clang) refuses both.
  list(APPEND SPI_MODULE_COMPILE_OPTIONS -Werror=global-constructors -Werror=exit-time-destructors)
endif()

# spi_module_code(TARGET ...): marks targets as code built into a module.
function(spi_module_code)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE ${SPI_MODULE_COMPILE_OPTIONS})
  endforeach()
endfunction()

# spi_fast_paths(TARGET SOURCES ... SSE2 ... SSSE3 ...)
#
# The fast paths of a format library, with SPI_FAST_PATHS on only: SOURCES
# compiled as they are (plain C++, or functions that carry their level on
# their definitions), and the files of each level compiled whole for that
# level's instructions (on x86 only). A function of a level runs only after
# the processor was found to have it.
function(spi_fast_paths target)
  cmake_parse_arguments(ARG "" "" "SOURCES;SSE2;SSSE3" ${ARGN})
  if(NOT SPI_FAST_PATHS)
    return()
  endif()
  target_sources(${target} PRIVATE ${ARG_SOURCES})
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86_64|AMD64|amd64)$")
    target_sources(${target} PRIVATE ${ARG_SSE2} ${ARG_SSSE3})
    set_source_files_properties(${ARG_SSE2} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -msse2)
    set_source_files_properties(${ARG_SSSE3} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -mssse3)
  endif()
endfunction()

# spi_add_module(NAME SOURCES ... EXPORTS ...)
#
# A plug-in module: on Windows a DLL named NAME.spi or NAME.sph whose export
# table is exactly EXPORTS, undecorated (NAME.def); natively NAME.so exporting
# the same names and nothing else.
function(spi_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;EXPORTS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE spi_common)
  spi_module_code(${name})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX "${SPI_MODULE_SUFFIX}")
  # The version in the module's identity string ("ostrel 1.0 ..."): the
  # project's, major and minor, as the version resource and spi --version
  # give it in full.
  target_compile_definitions(${name} PRIVATE
    SPI_IDENTITY_VERSION="${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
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
    # No C run-time start-up code (dllcrt2.o and what it draws from libmingw32:
    # pseudo-relocation, TLS callbacks, the atexit table, __main) and no entry
    # point at all: entry address 0 is the PE format's "this DLL has none", so
    # the loader runs nothing of the module's on load, on thread start or on
    # unload. The module needs nothing set up: it keeps no globals that need
    # constructing (the clang build refuses them).
    target_link_options(${name} PRIVATE -nostartfiles -Wl,--entry=0)
    # No C run-time at all: the module brings its own memcpy, memmove, memset
    # and strlen (common/module_runtime.c) and imports KERNEL32.dll alone, the
    # one DLL that every loader of Windows modules provides. Of the default
    # libraries only kernel32's import library and libgcc's helpers
    # (__udivdi3, ___chkstk_ms), linked in, remain.
    target_link_libraries(${name} PRIVATE spi_module_runtime)
    target_link_options(${name} PRIVATE -nodefaultlibs)
    # Last on the line, after the format libraries that the caller links once
    # this function has returned: deferred to the end of the caller's folder
    # (the deferred call's arguments are read when it runs, hence the EVAL).
    cmake_language(EVAL CODE "cmake_language(DEFER CALL target_link_libraries [[${name}]] PRIVATE kernel32 gcc)")
    # Without the start-up code nobody would apply pseudo-relocations, so data
    # must never be auto-imported: a reference to a DLL's variable without
    # dllimport fails the link instead.
    target_link_options(${name} PRIVATE -Wl,--disable-auto-import)
    # Only what the exports reach.
    target_link_options(${name} PRIVATE -Wl,--gc-sections)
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
