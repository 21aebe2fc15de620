# The KOBUNE program: every source of the program's folders goes into one
# static library (so that tests link the routines), plus a small executable.
file(GLOB_RECURSE KOBUNE_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/app/*.cpp ${PROJECT_SOURCE_DIR}/app/*.h
  ${PROJECT_SOURCE_DIR}/archive/*.cpp ${PROJECT_SOURCE_DIR}/archive/*.h
  ${PROJECT_SOURCE_DIR}/run/*.cpp ${PROJECT_SOURCE_DIR}/run/*.h
  ${PROJECT_SOURCE_DIR}/compress/*.cpp ${PROJECT_SOURCE_DIR}/compress/*.h
  ${PROJECT_SOURCE_DIR}/platform/*.cpp ${PROJECT_SOURCE_DIR}/platform/*.h)
list(REMOVE_ITEM KOBUNE_SOURCES ${PROJECT_SOURCE_DIR}/app/main.cpp)

add_library(kobune_core STATIC ${KOBUNE_SOURCES} ${PROJECT_SOURCE_DIR}/resources/kobune.qrc)
target_include_directories(kobune_core PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(kobune_core PUBLIC
  KOBUNE_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  KOBUNE_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  KOBUNE_VERSION_PATCH=${PROJECT_VERSION_PATCH})
target_link_libraries(kobune_core PUBLIC Qt6::Widgets Qt6::Network PkgConfig::GIO lzhlib)
kobune_warnings(kobune_core)

add_executable(kobune ${PROJECT_SOURCE_DIR}/app/main.cpp)
target_link_libraries(kobune PRIVATE kobune_core)
kobune_warnings(kobune)
install(TARGETS kobune RUNTIME DESTINATION bin)
