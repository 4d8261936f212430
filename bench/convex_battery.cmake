# The battery of random convex problems with known optima and the battery of
# other kinds (convex_battery.hpp):
# the problems, one solve and the judgement, a library of their own that
# needs neither Google Benchmark nor the benchmark option, so that the tests
# run cases of it too. The bench program convex_battery runs it in full.
if(NOT TARGET convex_battery_problems)
  add_library(convex_battery_problems STATIC ${CMAKE_CURRENT_LIST_DIR}/convex_battery_problems.cpp
                                            ${CMAKE_CURRENT_LIST_DIR}/other_battery_problems.cpp)
  target_link_libraries(convex_battery_problems PUBLIC numlib)
endif()
