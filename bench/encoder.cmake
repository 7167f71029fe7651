# The GRA encoder on generated pictures of different character: sizes against
# the raw pixels and against an 8-bit palette PNG (libpng, default level), and
# the encoder's speed. Native only; built with everything else, never run by ctest.
if(NOT WIN32)
  find_package(PNG REQUIRED)
  add_executable(encoder_report ${CMAKE_CURRENT_LIST_DIR}/encoder_report.cpp)
  target_link_libraries(encoder_report PRIVATE spi_authoring PNG::PNG)
  target_include_directories(encoder_report PRIVATE ${PROJECT_SOURCE_DIR})
endif()
