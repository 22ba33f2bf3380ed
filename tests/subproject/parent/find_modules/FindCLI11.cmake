include("${CMAKE_CURRENT_LIST_DIR}/refuse.cmake")
