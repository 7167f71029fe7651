# spi on many files, whole runs of the program (spi_batch.cpp). Native; it
# runs spi.exe of a Windows build under Wine when asked. Built with
# everything else, never run by ctest.
if(NOT WIN32)
  add_executable(spi_batch ${CMAKE_CURRENT_LIST_DIR}/spi_batch.cpp)
  target_link_libraries(spi_batch PRIVATE spi_authoring)
  target_include_directories(spi_batch PRIVATE ${PROJECT_SOURCE_DIR})
  add_dependencies(spi_batch spi)
endif()
