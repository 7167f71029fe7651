# GRA benchmarks: GetPicture from memory on small pictures and on 1024, 2048
# and 4096 pixels square pictures of realistic content, against allocating and filling a block of
# the same size and (natively) against libpng (gra_workloads.h). Built with
# everything else, never run by ctest.
set(gra_bench_core
  ${CMAKE_CURRENT_LIST_DIR}/gra_workloads.cpp)

if(WIN32)
  add_executable(gra_bench ${CMAKE_CURRENT_LIST_DIR}/gra_plain.cpp ${gra_bench_core})
  target_compile_definitions(gra_bench PRIVATE SPI_OSTREL_PATH="$<TARGET_FILE_NAME:ostrel>")
else()
  find_package(benchmark REQUIRED)
  find_package(PNG REQUIRED)
  add_executable(gra_bench ${CMAKE_CURRENT_LIST_DIR}/gra_benchmark.cpp ${gra_bench_core})
  target_link_libraries(gra_bench PRIVATE benchmark::benchmark PNG::PNG)
  target_compile_definitions(gra_bench PRIVATE SPI_OSTREL_PATH="$<TARGET_FILE:ostrel>")
endif()
target_link_libraries(gra_bench PRIVATE spi_host spi_authoring)
add_dependencies(gra_bench ostrel)
