# LOW archive benchmarks: GetArchiveInfo on 65,535 entries and GetFile on
# every entry of 10,000, each against its unavoidable part (low_workloads.h).
# Built with everything else, never run by ctest.
set(low_bench_core
  ${CMAKE_CURRENT_LIST_DIR}/low_workloads.cpp)

if(WIN32)
  add_executable(low_bench ${CMAKE_CURRENT_LIST_DIR}/low_plain.cpp ${low_bench_core})
  target_compile_definitions(low_bench PRIVATE SPI_VANRIK_PATH="$<TARGET_FILE_NAME:vanrik>")
else()
  find_package(benchmark REQUIRED)
  add_executable(low_bench ${CMAKE_CURRENT_LIST_DIR}/low_benchmark.cpp ${low_bench_core})
  target_link_libraries(low_bench PRIVATE benchmark::benchmark)
  target_compile_definitions(low_bench PRIVATE SPI_VANRIK_PATH="$<TARGET_FILE:vanrik>")
endif()
target_link_libraries(low_bench PRIVATE spi_host spi_authoring)
add_dependencies(low_bench vanrik)

# The walker at each level against its portable walk (low_levels.cpp): a
# plain program on every target, linking the walker itself.
add_executable(low_levels ${CMAKE_CURRENT_LIST_DIR}/low_levels.cpp)
target_link_libraries(low_levels PRIVATE vanrik_format spi_authoring)
